// A trace file handed in for a replay: read whole, or refused with the file and the line. A trace
// that reads must hold its steps in the order of their sequence numbers, and a refusal must say
// where.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "device/trace_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const raid::device::TraceReading reading = raid::device::ParseTrace(text, "fuzz.jsonl");
    if (!reading.trace) {
        if (reading.error.rfind("fuzz.jsonl", 0) != 0) {
            __builtin_trap();
        }
        return 0;
    }
    std::uint64_t previous = 0;
    bool first = true;
    for (const raid::device::TraceStep& step : reading.trace->steps) {
        const std::uint64_t seq = std::visit([](const auto& s) { return s.seq; }, step);
        if (!first && seq <= previous) {
            __builtin_trap();
        }
        previous = seq;
        first = false;
    }
    return 0;
}
