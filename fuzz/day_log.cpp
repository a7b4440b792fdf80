// A saved event log, or any file picked in the log viewer: its text split into lines. The lines
// written back (each ended by CR LF, as a day log is saved) must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "events/day_log_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = raid::events::SplitLogLines(text);
    std::string saved;
    for (const std::string& line : lines) {
        if (line.find('\n') != std::string::npos) {
            __builtin_trap();
        }
        saved += line;
        saved += "\r\n";
    }
    if (raid::events::SplitLogLines(saved) != lines) {
        __builtin_trap();
    }
    return 0;
}
