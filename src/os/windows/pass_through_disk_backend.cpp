#include "os/windows/pass_through_disk_backend.hpp"

#include <windows.h>
// ntddscsi.h needs the types of windows.h.
#include <ntddscsi.h>

#include <array>
#include <cstddef>
#include <system_error>

#include <fmt/format.h>

#include "device/open_remedy.hpp"
#include "os/windows/pass_through_layout.hpp"

namespace raid::os::windows {

namespace {

constexpr const PassThroughLayout& kLayout = NativePassThroughLayout();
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

std::error_code SystemErrorCause(DWORD code) {
    for (const OpenErrorCondition& entry : kOpenErrorConditions) {
        if (entry.code == code) {
            return std::make_error_code(entry.condition);
        }
    }
    return {static_cast<int>(code), std::system_category()};
}

}  // namespace

device::OpenResult PassThroughDiskBackend::Open(device::DiskSelector selector) {
    const std::string path = device::WindowsDevicePath(selector);
    HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const std::error_code cause = SystemErrorCause(code);
        const std::string_view remedy = device::OpenRemedy(cause);
        return {device::kInvalidDisk,
                fmt::format("cannot open {}: {}{}{}", path, SystemErrorText(code),
                            remedy.empty() ? "" : ": ", remedy),
                cause};
    }
    return {reinterpret_cast<device::DiskHandle>(handle), {}};
}

std::optional<device::DiskError> PassThroughDiskBackend::Execute(device::DiskHandle handle,
                                                                 const device::ScsiRequest& request,
                                                                 std::span<std::uint8_t> data) {
    if (data.size() < request.transfer_length()) {
        return device::DiskError("the buffer cannot hold the answer");
    }
    PassThroughBuffer buffer = BuildPassThroughDirect(
        kLayout, request,
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data.data())));
    DWORD returned = 0;
    if (DeviceIoControl(reinterpret_cast<HANDLE>(handle), IOCTL_SCSI_PASS_THROUGH_DIRECT,
                        buffer.data(), static_cast<DWORD>(buffer.size()), buffer.data(),
                        static_cast<DWORD>(buffer.size()), &returned, nullptr) != FALSE) {
        return std::nullopt;
    }
    const DWORD code = GetLastError();
    return device::DiskError(
        fmt::format("the system refused the pass-through request (error {})", code),
        SystemErrorCause(code), buffer[pass_through::kScsiStatusOffset]);
}

void PassThroughDiskBackend::Close(device::DiskHandle handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace raid::os::windows
