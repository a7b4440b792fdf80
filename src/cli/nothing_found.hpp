#pragma once

#include <span>
#include <string>

#include "cli/discovery_session.hpp"
#include "discovery/discovery.hpp"

namespace raid::cli {

// Why discovery found no enclosure, one line per drive on stderr.
void PrintWhyNothingFound(std::span<const discovery::DiskOutcome> disks);

// What `status` ends with when it found nothing to show: its exit status and the closing error
// line, which the caller prints (and puts into JSON).
struct NothingFoundReport {
    int exit_code = 0;
    std::string error;
};

// `status` found nothing to show. With a drive number or path asked for, says on stderr what
// happened on that disk (its own open error when it is not one that discovery listed);
// otherwise why no enclosure was found.
NothingFoundReport ExplainNothingFound(DiscoverySession& session, const std::string& device);

// What discovery made of physical drive `drive`, for the disk listing of `scan`.
std::string DiskResult(const DiscoverySession& session, std::uint8_t drive);

}  // namespace raid::cli
