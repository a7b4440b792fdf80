#pragma once

#include <string>

namespace raid::console {

// The folder of the day logs: `asked` when given; else on Windows the program's own folder
// (`program_folder`, when known), elsewhere events::DefaultLogDirectory().
std::string ChooseLogFolder(const std::string& asked, const std::string& program_folder);

// Creates `folder` and its parents. False and "cannot create the log folder DIR: why" when it
// cannot.
bool CreateLogFolder(const std::string& folder, std::string& error);

}  // namespace raid::console
