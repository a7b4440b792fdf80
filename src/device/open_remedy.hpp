#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace raid::device {

// What the user can do about a disk that would not open, chosen by the system's error: empty
// when there is nothing better to say than the error itself.
std::string_view OpenRemedy(const std::error_code& cause);

// "cannot open /dev/sdb: Permission denied: run as root or add the user to group disk": what a
// backend reports for an open the system refused.
std::string DescribeOpenFailure(std::string_view path, const std::error_code& cause);

// "/dev/sdb: in use by another console": what a backend reports for an open that did not get
// the disk's lock in time.
std::string DescribeDiskInUse(std::string_view device);

}  // namespace raid::device
