/*
 * Renders a DiskError as one comma-separated line: the backend's words, then the system error's
 * message, then each nonzero status byte. The SCSI status is named when it is a known code.
 */
#include "device/disk_error.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace raid::device {

namespace {

// The SCSI status codes a disk may end a request with.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 7> kScsiStatusNames{{
    {0x02, "check condition"},
    {0x04, "condition met"},
    {0x08, "busy"},
    {0x18, "reservation conflict"},
    {0x22, "command terminated"},
    {0x28, "task set full"},
    {0x40, "task aborted"},
}};

// A known code gets its name, and any other prints as hex alone. For example, 0x08 gives "SCSI
// status 0x08 (busy)" and 0x30 gives "SCSI status 0x30".
std::string ScsiStatusText(std::uint8_t status) {
    for (const auto& [code, name] : kScsiStatusNames) {
        if (code == status) {
            return fmt::format("SCSI status 0x{:02X} ({})", status, name);
        }
    }
    return fmt::format("SCSI status 0x{:02X}", status);
}

}  // namespace

std::string DiskError::describe() const {
    std::vector<std::string> parts;
    if (!what.empty()) {
        parts.push_back(what);
    }
    if (os_error) {
        parts.push_back(os_error.message());
    }
    // A status byte of zero counts as unset and is left out, so a zero SCSI status never appears
    // in the text.
    if (scsi_status != 0) {
        parts.push_back(ScsiStatusText(scsi_status));
    }
    if (host_status != 0) {
        parts.push_back(fmt::format("host status 0x{:02X}", host_status));
    }
    if (driver_status != 0) {
        parts.push_back(fmt::format("driver status 0x{:02X}", driver_status));
    }
    // Only reached when every field is empty or zero, as in a default-constructed DiskError.
    if (parts.empty()) {
        return "the request failed for a reason the system did not give";
    }
    return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace raid::device
