/*
 * Picks the folder for the day logs and creates it, reporting a failure as a message instead of
 * throwing.
 */
#include "console/log_folder.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "events/log_directory.hpp"

namespace raid::console {

std::string ChooseLogFolder(const std::string& asked, const std::string& program_folder) {
    if (!asked.empty()) {
        return asked;
    }
#ifdef _WIN32
    // The day logs sit beside the program.
    if (!program_folder.empty()) {
        return program_folder;
    }
#else
    // Outside Windows the program folder is never used, so the default directory is chosen
    // whenever nothing was asked for.
    static_cast<void>(program_folder);
#endif
    return events::DefaultLogDirectory();
}

bool CreateLogFolder(const std::string& folder, std::string& error) {
    std::error_code code;
    // This overload reports failure through `code` instead of throwing; a folder that already
    // exists counts as success.
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = fmt::format("cannot create the log folder {}: {}", folder, code.message());
        return false;
    }
    return true;
}

}  // namespace raid::console
