#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace raid::pages {

// The program's name, and the version the console shows in its title, its about page and its
// event log.
inline constexpr std::string_view kProgramName = "RAID GUI";
inline constexpr std::string_view kVersionText = "v0.50.11-5a";

// The window title and the name the event log starts its blocks with: name, blank, version.
inline constexpr auto kProgramTitleChars = [] {
    std::array<char, kProgramName.size() + 1 + kVersionText.size()> title{};
    auto* out = std::copy(kProgramName.begin(), kProgramName.end(), title.begin());
    *out++ = ' ';
    std::copy(kVersionText.begin(), kVersionText.end(), out);
    return title;
}();
inline constexpr std::string_view kProgramTitle{kProgramTitleChars.data(),
                                                kProgramTitleChars.size()};
static_assert(kProgramTitle.starts_with(kProgramName) && kProgramTitle.ends_with(kVersionText));

// The about page's line under the title.
inline constexpr std::string_view kAboutText = "RAID Management Sofeware";

}  // namespace raid::pages
