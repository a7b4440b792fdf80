#pragma once

#include <cstdint>

namespace raid::model {

// How loud an event log line is, as a syslog priority: a drive that fails is critical, an
// enclosure or drive that goes away (or a drive's SMART verdict of Error) an error, a SMART
// Warning a warning, any other change a notice, the blocks that describe the enclosures
// information. The journal and syslog take these numbers.
enum class LinePriority : std::uint8_t {
    kCritical = 2,
    kError = 3,
    kWarning = 4,
    kNotice = 5,
    kInfo = 6
};

}  // namespace raid::model
