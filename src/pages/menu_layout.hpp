#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/menu_sets.hpp"

namespace raid::pages {

// The pages of the main window, by page index.
enum class Page : int {
    kStatus = 0,
    kSchedule = 1,
    kFirmware = 2,
    kEmail = 3,
    kAbout = 4,
    kSmart = 5
};
inline constexpr std::size_t kPageCount = 6;

// One image of the side menu: its name, its bit in a menu set and the page it shows.
struct MenuImage {
    std::string_view name;
    std::uint8_t bit;
    Page page;
};

// The side menu images in slot order: a menu set lays out the images whose bits it has, the
// first one in the first slot.
inline constexpr std::array<MenuImage, kPageCount> kMenuImages{{
    {"Image_Sts", device::kMenuBitStatus, Page::kStatus},
    {"Image_Setup", device::kMenuBitSchedule, Page::kSchedule},
    {"Image_FWUpg", device::kMenuBitFirmware, Page::kFirmware},
    {"Image_Email", device::kMenuBitEmail, Page::kEmail},
    {"Image_SMART", device::kMenuBitSmart, Page::kSmart},
    {"Image_About", device::kMenuBitAbout, Page::kAbout},
}};

// The menu set the console starts with, before an enclosure is chosen: every page.
inline constexpr std::uint8_t kStartMenuSet = device::kMenuSetWithSchedule;
// No menu set has been applied yet.
inline constexpr int kNoMenuSet = -1;

// Where each side menu image stands: shown in a slot (0 the first), or hidden.
class MenuLayout {
  public:
    static constexpr int kHidden = -1;

    // Lays out the images of `flags`; a set equal to the last one applied moves nothing.
    // Returns true when the layout changed.
    bool ApplyMenuSet(std::uint8_t flags);

    // The slot of image i (in kMenuImages order), or kHidden.
    int slot(std::size_t image) const { return slots_.at(image); }
    int last_applied() const { return last_applied_; }

  private:
    std::array<int, kPageCount> slots_{kHidden, kHidden, kHidden, kHidden, kHidden, kHidden};
    int last_applied_ = kNoMenuSet;
};

}  // namespace raid::pages
