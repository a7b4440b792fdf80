// A scenario file of the simulated enclosure, as `--sim FILE` reads it: refused with a
// ScenarioError, or a scenario.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "sim/scenario.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const raid::sim::Scenario scenario = raid::sim::ParseScenario(text, "fuzz.json");
        (void)scenario;
    } catch (const raid::sim::ScenarioError&) {
    }
    return 0;
}
