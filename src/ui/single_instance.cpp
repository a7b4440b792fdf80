/*
 * Lets only one console run at a time. On Windows it creates a named mutex owned by the caller and
 * gives up if that name already existed; elsewhere it takes a QLockFile in the runtime folder, or
 * the temp folder when there is none. Acquire returns an object whose destruction gives the hold
 * back, or nullptr when the hold can't be taken.
 */
#include "ui/single_instance.hpp"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>
#endif

namespace raid::ui {

namespace {

#ifdef _WIN32
constexpr char kMutexName[] = "QELTA_GUI";

class NamedMutex final : public SingleInstance {
  public:
    explicit NamedMutex(HANDLE mutex) : mutex_(mutex) {}
    // Ownership is released before the handle is closed, when the console ends.
    ~NamedMutex() override {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }

  private:
    HANDLE mutex_;
};
#else
constexpr char kLockName[] = "raid-console.lock";

class LockFile final : public SingleInstance {
  public:
    // The lock is held as long as this object lives; QLockFile unlocks when it is destroyed.
    explicit LockFile(std::unique_ptr<QLockFile> lock) : lock_(std::move(lock)) {}

  private:
    std::unique_ptr<QLockFile> lock_;
};
#endif

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::Acquire() {
#ifdef _WIN32
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kMutexName);
    if (mutex == nullptr) {
        return nullptr;
    }
    // Creating a mutex that already exists still returns a handle; the error code marks the second
    // console, and its handle is closed before it leaves.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<NamedMutex>(mutex);
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        // With no runtime folder, the lock goes into the temp folder.
        folder = QDir::tempPath();
    }
    QDir().mkpath(folder);
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(kLockName));
    // A lock left by a console that crashed is taken over: the lock file names its process.
    lock->setStaleLockTime(0);
    // A timeout of 0 tries once and returns at once instead of waiting for the other console.
    if (!lock->tryLock(0)) {
        return nullptr;
    }
    return std::make_unique<LockFile>(std::move(lock));
#endif
}

}  // namespace raid::ui
