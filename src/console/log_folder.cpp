#include "console/log_folder.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace raid::console {

std::string ChooseLogFolder(const std::string& asked, const std::string& fallback) {
    return asked.empty() ? fallback : asked;
}

bool CreateLogFolder(const std::string& folder, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = fmt::format("cannot create the log folder {}: {}", folder, code.message());
        return false;
    }
    return true;
}

}  // namespace raid::console
