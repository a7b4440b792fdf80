#pragma once

#include <atomic>
#include <cstdint>

namespace raid::model {

// Bits of RequestFlags: the requests waiting for the request worker.
inline constexpr std::uint8_t kRequestStatusRefresh = 0x01;
inline constexpr std::uint8_t kRequestSettings = 0x02;
inline constexpr std::uint8_t kRequestSmartThresholds = 0x08;
inline constexpr std::uint8_t kRequestCycleArmed = 0x10;  // never served
inline constexpr std::uint8_t kRequestSmartData = 0x20;
// The bits the request worker serves.
inline constexpr std::uint8_t kRequestServed = 0x2F;
// Raised when a discovery that found enclosures has been published.
inline constexpr std::uint8_t kRequestsAfterDiscovery = 0x29;

using RequestFlags = std::atomic<std::uint8_t>;

}  // namespace raid::model
