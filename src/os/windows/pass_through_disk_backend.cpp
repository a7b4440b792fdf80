/*
 * Opens disks with CreateFileA and sends SCSI requests as IOCTL_SCSI_PASS_THROUGH_DIRECT, holding
 * a per-drive lock while a physical drive is open. Open first reserves the drive in locked_ under
 * mutex_, waiting on released_ until no entry has that drive number. OpenLocked then takes the
 * session's named mutex, opens the device and records the handle and mutex in the reserved entry.
 * Close and every failing step go through Unlock, which releases the named mutex, drops the entry
 * and wakes the waiters. The static_asserts tie the hand-built request layout to the platform
 * header.
 */
#include "os/windows/pass_through_disk_backend.hpp"

#include <windows.h>
// ntddscsi.h needs the types of windows.h.
#include <ntddscsi.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "device/open_remedy.hpp"
#include "os/windows/pass_through_layout.hpp"

namespace raid::os::windows {

namespace {

constexpr const PassThroughLayout& kLayout = NativePassThroughLayout();
// The layout picked for this process's pointer width must match SCSI_PASS_THROUGH_DIRECT field by
// field, and the sense area must fit inside the buffer; otherwise the build fails.
static_assert(kLayout.structure_size == sizeof(SCSI_PASS_THROUGH_DIRECT));
static_assert(kLayout.data_buffer_offset == offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer));
static_assert(kLayout.sense_info_offset_field ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset));
static_assert(kLayout.cdb_offset == offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb));
static_assert(pass_through::kDataTransferLengthOffset ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength));
static_assert(pass_through::kTimeOutValueOffset ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue));
static_assert(pass_through::kDataInOffset == offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn));
static_assert(pass_through::kIoctlScsiPassThroughDirect == IOCTL_SCSI_PASS_THROUGH_DIRECT);
static_assert(kLayout.sense_area_offset + pass_through::kSenseInfoLength <=
              pass_through::kBufferSize);

// Asks the system for the message text of code and trims trailing newlines, spaces and periods so
// it can sit inside a sentence. When FormatMessageA finds nothing, n is 0 and the text falls back
// to "error N".
std::string SystemErrorText(DWORD code) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof(text), nullptr);
    std::string result(text, n);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return result.empty() ? fmt::format("error {}", code) : result;
}

// The open errors that have a remedy, as their portable conditions; others stay system errors.
struct OpenErrorCondition {
    DWORD code;
    std::errc condition;
};
constexpr std::array<OpenErrorCondition, 6> kOpenErrorConditions{{
    {ERROR_ACCESS_DENIED, std::errc::permission_denied},
    {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_DEV_NOT_EXIST, std::errc::no_such_device},
    {ERROR_NOT_READY, std::errc::no_such_device},
    {ERROR_SHARING_VIOLATION, std::errc::device_or_resource_busy},
}};

// Maps the listed codes to portable conditions and leaves any other code as a system_category
// error with its raw value. For example, both ERROR_DEV_NOT_EXIST and ERROR_NOT_READY become
// no_such_device.
std::error_code SystemErrorCause(DWORD code) {
    for (const OpenErrorCondition& entry : kOpenErrorConditions) {
        if (entry.code == code) {
            return std::make_error_code(entry.condition);
        }
    }
    return {static_cast<int>(code), std::system_category()};
}

// Where the lock of physical drive N is: one named mutex per drive for the whole session.
constexpr std::string_view kDriveLockPrefix = "Local\\RaidConsoleDiskLock.PhysicalDrive";

// Opens the device itself, without a lock.
device::OpenResult OpenDevice(device::DiskSelector selector) {
    const std::string path = device::WindowsDevicePath(selector);
    // Read and write access, with read and write sharing, so other handles on the same device are
    // not refused for sharing.
    HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const std::error_code cause = SystemErrorCause(code);
        const std::string_view remedy = device::OpenRemedy(cause);
        // When there is a remedy, it follows after a second colon: "cannot open PATH: TEXT:
        // REMEDY".
        return {device::kInvalidDisk,
                fmt::format("cannot open {}: {}{}{}", path, SystemErrorText(code),
                            remedy.empty() ? "" : ": ", remedy),
                cause};
    }
    // The HANDLE travels as a DiskHandle, and Execute and Close cast it back.
    return {reinterpret_cast<device::DiskHandle>(handle), {}};
}

}  // namespace

device::OpenResult PassThroughDiskBackend::Open(device::DiskSelector selector,
                                                std::chrono::milliseconds lock_wait) {
    // The deadline is fixed on entry, so the wait on the local table and the wait on the named
    // mutex share one lock_wait budget.
    const auto deadline = std::chrono::steady_clock::now() + lock_wait;
    // Volumes skip both the table and the named mutex.
    if (selector.is_volume()) {
        return OpenDevice(selector);
    }
    {
        // First the drives this backend has open: the named mutex would let a thread that
        // owns it in again.
        std::unique_lock guard(mutex_);
        const auto free = [&] {
            return std::none_of(locked_.begin(), locked_.end(), [&](const LockedDrive& locked) {
                return locked.drive == selector.value;
            });
        };
        // wait_until checks free again after each notify from Unlock. If the deadline passes while
        // this backend still holds the drive, the open fails as disk in use.
        if (!released_.wait_until(guard, deadline, free)) {
            return {device::kInvalidDisk,
                    device::DescribeDiskInUse(device::WindowsDevicePath(selector)),
                    std::make_error_code(device::kDiskInUse)};
        }
        // A placeholder with no handle and no mutex reserves the drive. Any later Open of it from
        // this backend, even on the same thread, then waits above instead of entering the named
        // mutex again.
        locked_.push_back({selector.value, device::kInvalidDisk, nullptr});
    }
    return OpenLocked(selector, deadline);
}

device::OpenResult PassThroughDiskBackend::OpenLocked(
    device::DiskSelector selector, std::chrono::steady_clock::time_point deadline) {
    const std::string path = device::WindowsDevicePath(selector);
    // For example, drive 3 gives "Local\RaidConsoleDiskLock.PhysicalDrive3". Every console in the
    // session builds the same name for the same drive.
    const std::string name = fmt::format("{}{}", kDriveLockPrefix, selector.value);
    // CreateMutexA opens the mutex if another console already made it. FALSE asks for no initial
    // ownership, so ownership comes only from the wait below.
    HANDLE lock = CreateMutexA(nullptr, FALSE, name.c_str());
    if (lock == nullptr) {
        const DWORD code = GetLastError();
        // Each failure path removes the placeholder through Unlock, which also wakes threads
        // waiting for this drive.
        Unlock(selector.value, nullptr);
        return {device::kInvalidDisk,
                fmt::format("cannot lock {} for this console: {}", path, SystemErrorText(code)),
                SystemErrorCause(code)};
    }
    // The time left, clamped at zero and rounded up to whole milliseconds. For example, 1.2 ms
    // left waits 2 ms, and a deadline already past waits 0 ms, which only tests the mutex.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(
        deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
    // A mutex abandoned by a console that ended while holding it is ours all the same.
    const DWORD waited = WaitForSingleObject(lock, static_cast<DWORD>(left.count()));
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        // Only WAIT_FAILED leaves a meaningful GetLastError; a timeout keeps code at 0 and is
        // reported as disk in use below.
        const DWORD code = waited == WAIT_FAILED ? GetLastError() : 0;
        CloseHandle(lock);
        Unlock(selector.value, nullptr);
        if (waited == WAIT_TIMEOUT) {
            return {device::kInvalidDisk, device::DescribeDiskInUse(path),
                    std::make_error_code(device::kDiskInUse)};
        }
        return {device::kInvalidDisk,
                fmt::format("cannot lock {} for this console: {}", path, SystemErrorText(code)),
                SystemErrorCause(code)};
    }
    device::OpenResult open = OpenDevice(selector);
    if (!open.ok()) {
        // The device did not open, so the mutex that was just acquired is released and closed
        // before the placeholder goes.
        ReleaseMutex(lock);
        CloseHandle(lock);
        Unlock(selector.value, nullptr);
        return open;
    }
    const std::lock_guard guard(mutex_);
    // mutex_ was not held while the drive was opened, so the placeholder is found again by drive
    // number and filled in.
    for (LockedDrive& locked : locked_) {
        if (locked.drive == selector.value) {
            locked.handle = open.handle;
            locked.mutex = lock;
        }
    }
    return open;
}

// Releases and closes the named mutex when one is given (nullptr when none was acquired), erases
// every entry for drive under mutex_, then wakes all threads waiting in Open so they check again.
void PassThroughDiskBackend::Unlock(std::uint8_t drive, void* mutex) {
    if (mutex != nullptr) {
        ReleaseMutex(static_cast<HANDLE>(mutex));
        CloseHandle(static_cast<HANDLE>(mutex));
    }
    {
        const std::lock_guard guard(mutex_);
        std::erase_if(locked_,
                      [drive](const LockedDrive& locked) { return locked.drive == drive; });
    }
    released_.notify_all();
}

std::optional<device::DiskError> PassThroughDiskBackend::Execute(device::DiskHandle handle,
                                                                 const device::ScsiRequest& request,
                                                                 std::span<std::uint8_t> data) {
    // The device may write up to transfer_length bytes straight into data, so a shorter buffer is
    // refused before anything is sent.
    if (data.size() < request.transfer_length()) {
        return device::DiskError("the buffer cannot hold the answer");
    }
    // The address of data goes into the request as an integer, and the device moves data to that
    // memory directly during DeviceIoControl.
    PassThroughBuffer buffer = BuildPassThroughDirect(
        kLayout, request,
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data.data())));
    DWORD returned = 0;
    // The same buffer serves as input and output, so after the call it holds the fields the system
    // filled in.
    if (DeviceIoControl(reinterpret_cast<HANDLE>(handle), IOCTL_SCSI_PASS_THROUGH_DIRECT,
                        buffer.data(), static_cast<DWORD>(buffer.size()), buffer.data(),
                        static_cast<DWORD>(buffer.size()), &returned, nullptr) != FALSE) {
        return std::nullopt;
    }
    const DWORD code = GetLastError();
    // The SCSI status byte read from the returned buffer goes along with the system error.
    return device::DiskError(
        fmt::format("the system refused the pass-through request (error {})", code),
        SystemErrorCause(code), buffer[pass_through::kScsiStatusOffset]);
}

void PassThroughDiskBackend::Close(device::DiskHandle handle) {
    // The handle is closed first, and the lookup then finds the drive entry for it, if there is
    // one. Volume handles have no entry, so nothing more happens for them.
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    std::optional<LockedDrive> closed;
    {
        const std::lock_guard guard(mutex_);
        for (const LockedDrive& locked : locked_) {
            if (locked.handle == handle) {
                closed = locked;
            }
        }
    }
    if (closed) {
        // Unlock runs after the guard has gone out of scope, because Unlock takes mutex_ itself.
        Unlock(closed->drive, closed->mutex);
    }
}

}  // namespace raid::os::windows
