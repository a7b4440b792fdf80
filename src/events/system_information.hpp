#pragma once

#include <string>
#include <vector>

#include "platform/system_properties.hpp"

namespace raid::events {

// The host's system-information block: five lines naming the motherboard, the system name and
// the IP addresses between two rules. Each line begins with its own line feed, which stays part
// of the line: the mail sends each line as one body line, and a lone line feed inside a line goes
// out unchanged. A query that fails leaves its label followed by empty text. Built once while the
// main window is created; notification and test mail carry it, and a double click on the status
// bar shows it.
std::vector<std::string> BuildSystemInfoBlock(platform::SystemProperties& properties);

// The block as one text for a message box: the lines concatenated as they are. The line feed at
// the front of every line already puts each on a line of its own, so no separator is added (one
// would leave an empty line between every two); the text opens with the first line's line feed,
// an empty first line above the top rule.
std::string JoinSystemInfo(const std::vector<std::string>& lines);

}  // namespace raid::events
