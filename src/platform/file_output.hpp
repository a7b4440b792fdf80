#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace raid::platform {

// Every file the programs write goes through here.
//
// A regular file, or one that does not exist yet, appears under its name only complete: the
// bytes go to a temporary file beside it (same directory, so the same filesystem), which is
// forced to the disk and renamed over the target by Commit; without a Commit the temporary
// file is removed and the target stays as it was. A symbolic link is followed: the file it
// leads to is replaced, the link stays. A character device, a FIFO or one of the process's
// standard streams (/dev/stdout, /dev/fd/N and the like) is written directly, since renaming
// over it would replace the device node or the stream with a regular file. A directory, a
// block device, a socket or anything else is refused.
//
// Descriptors are opened close-on-exec, so none leaks into a program started meanwhile.
class FileOutput {
  public:
    // Who may read the file that is put in place.
    enum class Access {
        kShared,   // as the file it replaces, or as any new file after the user's umask
        kPrivate,  // its owner only (mode 0600), from its creation on: it holds secrets
    };

    // Opens `path` for writing. On failure returns nullptr and sets `error` to the cause
    // ("it is a directory", the system's text, ...); the caller names the file and the purpose.
    static std::unique_ptr<FileOutput> Open(const std::filesystem::path& path, std::string& error,
                                            Access access = Access::kShared);

    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // Appends the bytes. On failure returns false and sets `error` to the cause.
    bool Write(std::span<const std::uint8_t> bytes, std::string& error);
    bool Write(std::string_view text, std::string& error);

    // Puts the file in place: forced to the disk and renamed over the target, or, when written
    // directly, closed. After a failure the target is as it was (a temporary file is removed).
    bool Commit(std::string& error);

    // True when the target is written directly, without a temporary file.
    bool direct() const { return temporary_.empty(); }
    // The file that is replaced: the target of a symbolic link, else the path as given.
    const std::filesystem::path& target() const { return target_; }
    // The temporary file; empty when written directly.
    const std::filesystem::path& temporary() const { return temporary_; }

  private:
    FileOutput(std::filesystem::path target, std::filesystem::path temporary, int descriptor)
        : target_(std::move(target)), temporary_(std::move(temporary)), descriptor_(descriptor) {}

    bool WriteBytes(const void* data, std::size_t size, std::string& error);
    void Close();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int descriptor_;
    bool committed_ = false;
};

}  // namespace raid::platform
