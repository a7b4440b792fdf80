// The reply sector as read from the disk: whether it carries a valid marker pair, or any known
// marker at all.
#include <cstddef>
#include <cstdint>

#include "device/command_reply.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    raid::fuzz::FuzzInput input(data, size);
    const auto sector = input.Block<raid::device::reply::kSize>();
    const auto pair = raid::device::MatchMarkerPair(sector);
    const bool known = raid::device::CarriesKnownMarker(sector);
    if (pair && (!known || *pair >= raid::device::kMarkerPairs.size())) {
        __builtin_trap();  // a valid pair is made of known markers
    }
    return 0;
}
