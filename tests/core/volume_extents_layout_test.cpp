// The output buffer of the volume extents query, as Windows fills it.
#include "os/windows/volume_extents_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace raid::os::windows {
namespace {

VolumeExtentsBuffer Filled(std::uint32_t count, std::uint32_t disk, std::uint64_t start,
                           std::uint64_t length) {
    VolumeExtentsBuffer buffer{};
    buffer.fill(0xEE);  // padding and anything past the fields must not matter
    auto put = [&buffer](std::size_t offset, std::uint64_t value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            buffer[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(0, count, 4);
    put(8, disk, 4);
    put(16, start, 8);
    put(24, length, 8);
    return buffer;
}

TEST(VolumeExtentsLayout, FirstExtentIsReadFromItsLittleEndianFields) {
    const auto extent =
        ParseVolumeDiskExtents(Filled(1, 3, 0x0000'0001'0010'0000, 0x0000'01D1'C0BE'6000));
    ASSERT_TRUE(extent.has_value());
    EXPECT_EQ(extent->disk_number, 3);
    EXPECT_EQ(extent->starting_offset, 0x0000'0001'0010'0000u);
    EXPECT_EQ(extent->length, 0x0000'01D1'C0BE'6000u);

    ASSERT_TRUE(ParseVolumeDiskExtents(Filled(1, 255, 0, 1)).has_value());
    EXPECT_EQ(ParseVolumeDiskExtents(Filled(1, 255, 0, 1))->disk_number, 255);
}

TEST(VolumeExtentsLayout, NoExtentWhenNoneIsNamedOrTheDiskNumberDoesNotFitAByte) {
    EXPECT_FALSE(ParseVolumeDiskExtents(Filled(0, 1, 0, 1)).has_value());
    // 256 would become drive 0 if cut to its low byte.
    EXPECT_FALSE(ParseVolumeDiskExtents(Filled(1, 256, 0, 1)).has_value());
    EXPECT_FALSE(ParseVolumeDiskExtents(Filled(1, 0x0100'0001, 0, 1)).has_value());
}

}  // namespace
}  // namespace raid::os::windows
