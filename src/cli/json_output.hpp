#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace raid::cli {

// raidctl's JSON text. Enclosure texts go in as UTF-8 (model::Latin1ToUtf8); should a byte
// that is not UTF-8 still get through, it is printed as U+FFFD instead of ending the program.
inline std::string DumpJson(const nlohmann::json& value, int indent = -1) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace raid::cli
