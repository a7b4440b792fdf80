#pragma once

// The fewest sector reads a command can cost, worked out from the packet format by the tests'
// own wire encoder, so that a fault in the console's packet or sequence building shows against
// it.

#include <cstdint>

#include "support/wire_packet.hpp"

namespace raid::bench {

using sim::testing::Packet;

// Each poll reads the separator and then the reply sector.
inline constexpr std::uint64_t kReadsPerPoll = 2;
// A command measured here is answered at the first poll.
inline constexpr std::uint64_t kPollsPerCommand = 1;

// The packet sectors, a separator between equal neighbours among them, and the polls.
inline std::uint64_t CommandReads(const Packet& packet) {
    return sim::testing::Sectors(packet).size() + kPollsPerCommand * kReadsPerPoll;
}

}  // namespace raid::bench
