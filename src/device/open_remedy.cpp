/*
 * Maps the system error of a failed disk open to advice for the user, and builds the messages that
 * backends report for refused and busy opens. The advice for permission errors depends on the
 * platform the code is built for.
 */
#include "device/open_remedy.hpp"

#include <array>

#include <fmt/format.h>

namespace raid::device {

namespace {

#ifdef _WIN32
constexpr std::string_view kPermissionRemedy = "run the console as administrator";
#else
constexpr std::string_view kPermissionRemedy = "run as root or add the user to group disk";
#endif
constexpr std::string_view kMissingRemedy =
    "the disk is not there: is the enclosure plugged in and switched on?";
constexpr std::string_view kBusyRemedy =
    "the disk is in use by another program: close that program and try again";

struct Remedy {
    std::errc error;
    std::string_view remedy;
};

// Several errors share one remedy, and unlisted errors get none. device_or_resource_busy is
// kDiskInUse, the error of an open that did not get the lock.
constexpr std::array<Remedy, 6> kRemedies{{
    {std::errc::permission_denied, kPermissionRemedy},
    {std::errc::operation_not_permitted, kPermissionRemedy},
    {std::errc::no_such_file_or_directory, kMissingRemedy},
    {std::errc::no_such_device_or_address, kMissingRemedy},
    {std::errc::no_such_device, kMissingRemedy},
    {std::errc::device_or_resource_busy, kBusyRemedy},
}};

}  // namespace

std::string_view OpenRemedy(const std::error_code& cause) {
    // An empty error code has nothing to match, so it gets no remedy.
    if (!cause) {
        return {};
    }
    for (const Remedy& entry : kRemedies) {
        // Compares against the portable errc condition, so a system-category code such as EACCES
        // on Linux matches permission_denied.
        if (cause == entry.error) {
            return entry.remedy;
        }
    }
    return {};
}

std::string DescribeOpenFailure(std::string_view path, const std::error_code& cause) {
    const std::string_view remedy = OpenRemedy(cause);
    // The ": " separator is added only when there is a remedy. An unlisted error therefore ends
    // the text with the system's message alone.
    return fmt::format("cannot open {}: {}{}{}", path, cause.message(), remedy.empty() ? "" : ": ",
                       remedy);
}

std::string DescribeDiskInUse(std::string_view device) {
    return fmt::format("{}: in use by another console", device);
}

}  // namespace raid::device
