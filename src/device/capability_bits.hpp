#pragma once

#include <cstdint>

namespace raid::device {

// What an enclosure offers, as discovery finds it and the console keeps it per enclosure.
// Bit 0: the buzzer can be controlled. Bit 1: schedule backup. Bit 7: the capability query was
// answered, which is what tells that the enclosure takes a user-defined backup period; the
// query's answer adds its own bits beside it.
inline constexpr std::uint8_t kFeatureBuzzer = 0x01;
inline constexpr std::uint8_t kFeatureSchedule = 0x02;
inline constexpr std::uint8_t kFeatureUserPeriod = 0x80;

}  // namespace raid::device
