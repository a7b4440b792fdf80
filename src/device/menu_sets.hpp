#pragma once

#include <cstdint>

namespace raid::device {

// The bits of a menu set: each one shows one page of the side menu.
inline constexpr std::uint8_t kMenuBitStatus = 0x01;
inline constexpr std::uint8_t kMenuBitSchedule = 0x02;
inline constexpr std::uint8_t kMenuBitFirmware = 0x04;
inline constexpr std::uint8_t kMenuBitEmail = 0x08;
inline constexpr std::uint8_t kMenuBitSmart = 0x10;
inline constexpr std::uint8_t kMenuBitAbout = 0x20;

// Page sets that an enclosure's pages are shown with: one with schedule backup shows its
// schedule page instead of the e-mail page.
inline constexpr std::uint8_t kMenuSetWithSchedule =
    kMenuBitStatus | kMenuBitSchedule | kMenuBitFirmware | kMenuBitSmart | kMenuBitAbout;
inline constexpr std::uint8_t kMenuSetPlain =
    kMenuBitStatus | kMenuBitFirmware | kMenuBitEmail | kMenuBitSmart | kMenuBitAbout;
static_assert(kMenuSetWithSchedule == 0x37);
static_assert(kMenuSetPlain == 0x3D);

}  // namespace raid::device
