// The Windows inventory on the machine the tests run on: every Windows system, and wine,
// has a fixed C: volume.
#include "os/windows/windows_storage_inventory.hpp"

#include <gtest/gtest.h>

namespace raid::os::windows {
namespace {

// One bit per drive letter counted from A: 'C' - 'A' = 2, so the C: bit is 1 << 2 = 4.
constexpr std::uint32_t kBitC = 1u << ('C' - 'A');

// C: is in the mask, reports as fixed, can be opened, and is named with its colon.
TEST(WindowsStorageInventory, TheSystemVolumeIsListedTypedAndOpened) {
    WindowsStorageInventory inventory;
    EXPECT_NE(inventory.LogicalDriveMask() & kBitC, 0u);
    EXPECT_EQ(inventory.DriveType('C'), device::kDriveTypeFixed);
    EXPECT_TRUE(inventory.QueryVolume('C').opened);
    EXPECT_EQ(inventory.VolumeName('C'), "C:");
}

TEST(WindowsStorageInventory, WhatIsNoVolumeOrDriveIsNotOpened) {
    WindowsStorageInventory inventory;
    char missing = 0;
    // Searches from Z down to D for the first letter whose mask bit is clear.
    for (char letter = 'Z'; letter > 'C' && missing == 0; --letter) {
        if ((inventory.LogicalDriveMask() & (1u << (letter - 'A'))) == 0) {
            missing = letter;
        }
    }
    ASSERT_NE(missing, 0) << "every letter is in use";
    EXPECT_FALSE(inventory.QueryVolume(missing).opened) << missing;
    // A lowercase letter, a digit and NUL are all refused: 'c' is not opened even though C:
    // exists, so letters are case-sensitive here.
    for (const char not_a_letter : {'c', '1', '\0'}) {
        EXPECT_FALSE(inventory.QueryVolume(not_a_letter).opened);
        EXPECT_EQ(inventory.DriveType(not_a_letter), device::kDriveTypeUnknown);
        EXPECT_EQ(inventory.VolumeName(not_a_letter), "");
    }
    // Asking for physical disk 10 gives no value.
    EXPECT_FALSE(inventory.PhysicalDisk(10).has_value());
}

}  // namespace
}  // namespace raid::os::windows
