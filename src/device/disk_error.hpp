#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace raid::device {

// Why the platform did not complete one pass-through request, as the backend saw it. Each
// backend fills what its platform reports: the system's error of a call that failed, the
// SCSI status byte, and the host adapter and driver status where the platform has them
// (Linux SG_IO). `what` says in words what the backend knows beyond the numbers.
struct DiskError {
    DiskError() = default;
    explicit DiskError(std::string words, std::error_code system_error = {}, std::uint8_t scsi = 0,
                       std::uint8_t host = 0, std::uint8_t driver = 0)
        : what(std::move(words)),
          os_error(system_error),
          scsi_status(scsi),
          host_status(host),
          driver_status(driver) {}

    std::string what;
    std::error_code os_error;
    std::uint8_t scsi_status = 0;
    std::uint8_t host_status = 0;
    std::uint8_t driver_status = 0;

    // "the device did not answer in time (host status 0x03)", "Input/output error", ...:
    // every field that is set, in words first, then the numbers.
    std::string describe() const;

    friend bool operator==(const DiskError&, const DiskError&) = default;
};

}  // namespace raid::device
