#pragma once

#include <string>
#include <vector>

namespace raid::console {

// The lines that describe this computer in notification mail: its board, name and address.
std::vector<std::string> HostInformation();

}  // namespace raid::console
