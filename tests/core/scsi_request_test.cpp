/*
 * Checks how device requests are built and addressed. It covers 10-byte READ(10) and INQUIRY
 * command blocks with their transfer lengths and timeouts, the Windows device path of a disk
 * selector, and the pass-through buffer in 32- and 64-bit layouts. It also checks how the command
 * target is picked from upgrade, probing and current-device state. Each test builds values
 * directly and compares exact bytes or results.
 */
#include "device/scsi_request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/command_target.hpp"
#include "device/disk_selector.hpp"
#include "os/windows/pass_through_layout.hpp"

namespace raid {
namespace {

using device::ScsiRequest;
using ::testing::ElementsAre;

TEST(ScsiRequest, Read10OfOneSectorAtTheSeparator) {
    // One 512-byte sector. The LBA fills bytes 2 to 5, most significant first, and the sector
    // count goes in byte 8.
    constexpr ScsiRequest request = ScsiRequest::Read10(0x5FFF, 1);
    EXPECT_THAT(request.cdb(), ElementsAre(0x28, 0, 0, 0, 0x5F, 0xFF, 0, 0, 0x01, 0));
    EXPECT_EQ(request.transfer_length(), 512u);
    EXPECT_EQ(request.timeout_seconds(), 3000u);
    EXPECT_EQ(request.lba(), 0x5FFFu);
}

TEST(ScsiRequest, Read10CarriesTheWholeLbaMostSignificantFirst) {
    // 255 sectors give 255 * 512 = 130,560 bytes to transfer.
    constexpr ScsiRequest request = ScsiRequest::Read10(0x12345678, 255);
    EXPECT_THAT(request.cdb(), ElementsAre(0x28, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0xFF, 0));
    EXPECT_EQ(request.transfer_length(), 255u * 512u);
}

TEST(ScsiRequest, InquiryIsATenByteCdbAskingFor36Bytes) {
    constexpr ScsiRequest request = ScsiRequest::Inquiry();
    // 0x24 in byte 4 is the 36-byte allocation length that transfer_length reports.
    EXPECT_THAT(request.cdb(), ElementsAre(0x12, 0, 0, 0, 0x24, 0, 0, 0, 0, 0));
    EXPECT_EQ(request.transfer_length(), 36u);
    EXPECT_EQ(request.timeout_seconds(), 200u);
}

TEST(DiskSelector, PhysicalDrivesBelowCAndVolumesFromC) {
    // Selectors below 'C' are physical drive numbers printed in decimal, so 0x42 becomes 66. 'C'
    // and above are volume letters.
    EXPECT_EQ(device::WindowsDevicePath(device::DiskSelector{0}), R"(\\.\PhysicalDrive0)");
    EXPECT_EQ(device::WindowsDevicePath(device::DiskSelector{0x42}), R"(\\.\PhysicalDrive66)");
    EXPECT_EQ(device::WindowsDevicePath(device::DiskSelector{'C'}), R"(\\.\C:)");
    EXPECT_EQ(device::WindowsDevicePath(device::Volume('Z')), R"(\\.\Z:)");
}

// The exact buffer handed to IOCTL_SCSI_PASS_THROUGH_DIRECT, byte for byte.
TEST(PassThroughLayout, ThirtyTwoBitBufferForARead) {
    using os::windows::BuildPassThroughDirect;
    // The data address 0x11223344 is stored as a 4-byte little-endian pointer. expected starts
    // zeroed, so every byte after the head must be zero as well.
    const auto buffer = BuildPassThroughDirect(os::windows::kPassThroughLayout32,
                                               ScsiRequest::Read10(0x5FFF, 1), 0x11223344);
    os::windows::PassThroughBuffer expected{};
    const std::uint8_t head[] = {44,   0,    0,    0,    1,    0,    10, 24, 1, 0,
                                 0,    0,    0x00, 0x02, 0,    0,  // DataTransferLength 512
                                 0xB8, 0x0B, 0,    0,              // TimeOutValue 3000
                                 0x44, 0x33, 0x22, 0x11,           // DataBuffer
                                 48,   0,    0,    0,              // SenseInfoOffset
                                 0x28, 0,    0,    0,    0x5F, 0xFF, 0,  0,  1, 0};
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(buffer, expected);
}

TEST(PassThroughLayout, SixtyFourBitBufferForAnInquiry) {
    using os::windows::BuildPassThroughDirect;
    // In this layout the pointer takes eight little-endian bytes after four alignment bytes, and
    // SenseInfoOffset becomes 56.
    const auto buffer = BuildPassThroughDirect(os::windows::kPassThroughLayout64,
                                               ScsiRequest::Inquiry(), 0x0000'7FF0'1122'3344);
    os::windows::PassThroughBuffer expected{};
    const std::uint8_t head[] = {56,   0,    0,    0,    1,    0,    10, 24, 1, 0,
                                 0,    0,    36,   0,    0,    0,            // DataTransferLength
                                 200,  0,    0,    0,                        // TimeOutValue
                                 0,    0,    0,    0,                        // alignment
                                 0x44, 0x33, 0x22, 0x11, 0xF0, 0x7F, 0,  0,  // DataBuffer
                                 56,   0,    0,    0,                        // SenseInfoOffset
                                 0x12, 0,    0,    0,    0x24, 0,    0,  0,  0, 0};
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(buffer, expected);
}

TEST(CommandTarget, UpgradeThenProbingThenCurrentDevice) {
    const std::uint32_t list[] = {0x41, 0x43};
    device::TargetState state{.device_list = list};
    // With no probe and no upgrade, current device 0 picks list entry 0x41, drive 1. Index 1 picks
    // 0x43, drive 3.
    EXPECT_EQ(device::SelectCommandTarget(state), device::PhysicalDrive(1));
    state.current_device = 1;
    EXPECT_EQ(device::SelectCommandTarget(state), device::PhysicalDrive(3));
    // Probing takes precedence over the current device: drive_being_probed 0x47 gives drive 7.
    state.probing = true;
    state.drive_being_probed = 0x47;
    EXPECT_EQ(device::SelectCommandTarget(state), device::PhysicalDrive(7));
    // An upgrade that addresses a target takes precedence over probing. Target 0 gives drive 1,
    // and 0x100 gives no target at all.
    state.upgrade_addresses_target = true;
    state.upgrade_target = 0;
    EXPECT_EQ(device::SelectCommandTarget(state), device::PhysicalDrive(1));
    state.upgrade_target = 0x100;
    EXPECT_EQ(device::SelectCommandTarget(state), std::nullopt);
}

}  // namespace
}  // namespace raid
