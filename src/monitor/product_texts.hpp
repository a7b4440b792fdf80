#pragma once

#include <string_view>

namespace raid::monitor {

// The version the console shows in its title, its about page and its event log.
inline constexpr std::string_view kVersionText = "v0.50.11-5a";
// The window title and the name the event log starts its blocks with.
inline constexpr std::string_view kProgramTitle = "RAID GUI v0.50.11-5a";
// The about page's line under the title.
inline constexpr std::string_view kAboutText = "RAID Management Sofeware";

}  // namespace raid::monitor
