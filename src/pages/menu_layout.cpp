/*
 * Maps a menu-set byte to side-menu slots. Images whose bit is set are packed into consecutive
 * slots in kMenuImages order. Every other image is hidden.
 */
#include "pages/menu_layout.hpp"

namespace raid::pages {

bool MenuLayout::ApplyMenuSet(std::uint8_t flags) {
    // `last_applied_` starts at kNoMenuSet (-1), which no byte equals, so the first call always
    // lays out.
    if (last_applied_ == flags) {
        return false;
    }
    int next_slot = 0;
    for (std::size_t image = 0; image < kMenuImages.size(); ++image) {
        // For example, a set with the Status, Firmware and About bits gives Image_Sts slot 0,
        // Image_FWUpg slot 1 and Image_About slot 2. About comes last in table order even though
        // it is page 4.
        slots_[image] = (flags & kMenuImages[image].bit) != 0 ? next_slot++ : kHidden;
    }
    last_applied_ = flags;
    return true;
}

}  // namespace raid::pages
