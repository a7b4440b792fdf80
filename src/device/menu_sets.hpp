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

// Page sets that an enclosure's pages are shown with: the schedule page only for an enclosure
// with schedule backup; the e-mail page for every enclosure, as mail is sent for every one of
// them over the one set of mail settings.
inline constexpr std::uint8_t kMenuSetWithSchedule = kMenuBitStatus | kMenuBitSchedule |
                                                     kMenuBitFirmware | kMenuBitEmail |
                                                     kMenuBitSmart | kMenuBitAbout;
inline constexpr std::uint8_t kMenuSetPlain =
    kMenuBitStatus | kMenuBitFirmware | kMenuBitEmail | kMenuBitSmart | kMenuBitAbout;
static_assert(kMenuSetWithSchedule == 0x3F);
static_assert(kMenuSetPlain == 0x3D);

}  // namespace raid::device
