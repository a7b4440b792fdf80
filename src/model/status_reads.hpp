#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "device/command_codes.hpp"
#include "device/command_result.hpp"

namespace raid::model {

// The controller commands whose answers fill an enclosure's status record.
enum class StatusRead : std::uint8_t { kControllerInfo, kDriveStatus, kRebuildStatus };
inline constexpr std::size_t kStatusReadKinds = 3;

struct StatusReadCommand {
    StatusRead read;
    std::uint8_t code;
    const char* action;  // what the console was doing, for messages: "reading the drive status"
};
inline constexpr std::array<StatusReadCommand, kStatusReadKinds> kStatusReadCommands{{
    {StatusRead::kControllerInfo, device::kCmdReadInfo, "reading the controller information"},
    {StatusRead::kDriveStatus, device::kCmdReadStatus, "reading the drive status"},
    {StatusRead::kRebuildStatus, device::kCmdReadProgress, "reading the rebuild status"},
}};

// The result of the last attempt at each status read of one enclosure, kept by discovery and
// the refresh. A read that failed leaves the fields it fills without a current value; a read
// not attempted leaves them as they were.
class StatusReads {
  public:
    // `cause` is the failing result in words, with the disk's error behind a failed read.
    constexpr void Record(StatusRead read, device::CommandResult result, std::string cause = {}) {
        last_[Index(read)] = result;
        causes_[Index(read)] = device::Succeeded(result) ? std::string() : std::move(cause);
    }
    // The failing result of the read's last attempt; nullopt when it succeeded or was not made.
    constexpr std::optional<device::CommandResult> Failure(StatusRead read) const {
        const auto& last = last_[Index(read)];
        if (last && !device::Succeeded(*last)) {
            return last;
        }
        return std::nullopt;
    }
    constexpr bool Failed(StatusRead read) const { return Failure(read).has_value(); }
    // Why the read's last attempt failed, in words; the result alone when no cause was given.
    std::string Cause(StatusRead read) const {
        const auto failure = Failure(read);
        if (!failure) {
            return {};
        }
        const std::string& cause = causes_[Index(read)];
        return cause.empty() ? device::DescribeResult(*failure) : cause;
    }
    constexpr bool AnyFailed() const {
        for (const StatusReadCommand& command : kStatusReadCommands) {
            if (Failed(command.read)) {
                return true;
            }
        }
        return false;
    }
    constexpr bool Succeeded(StatusRead read) const {
        const auto& last = last_[Index(read)];
        return last && device::Succeeded(*last);
    }

    friend bool operator==(const StatusReads&, const StatusReads&) = default;

  private:
    static constexpr std::size_t Index(StatusRead read) { return static_cast<std::size_t>(read); }
    std::array<std::optional<device::CommandResult>, kStatusReadKinds> last_{};
    std::array<std::string, kStatusReadKinds> causes_{};
};

}  // namespace raid::model
