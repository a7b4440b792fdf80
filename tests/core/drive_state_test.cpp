/*
 * Checks how a drive's state is read: from the drive-flags byte inside a status record, from the
 * same byte passed directly, and from the per-port state codes that DecodeDriveStatus writes into
 * a record. The flags table shows HDD1 in the low nibble and HDD2 in the high nibble. The code
 * table is run over every pair of ports, so each port is shown to decode independently of the
 * other.
 */
#include "model/drive_state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "model/status_decoder.hpp"

namespace raid::model {
namespace {

// driveFlags byte -> state of HDD1 and HDD2.
struct FlagsCase {
    std::uint8_t drive_flags;
    DriveState first;
    DriveState second;
};

// Worked example: 0x0F sets all four low bits, so HDD1 takes the first state in the order absent,
// in service, failed, inserted, which is absent. The empty high nibble leaves HDD2 unknown.
constexpr std::array<FlagsCase, 17> kFlagsCases{{
    // Never decoded.
    {0x00, DriveState::kUnknown, DriveState::kUnknown},
    // One bit per drive, as decoding sets them: each drive reads its own nibble only.
    {0x22, DriveState::kInService, DriveState::kInService},
    {0x12, DriveState::kInService, DriveState::kInserted},
    {0x42, DriveState::kInService, DriveState::kAbsent},
    {0x82, DriveState::kInService, DriveState::kFailed},
    {0x21, DriveState::kInserted, DriveState::kInService},
    {0x24, DriveState::kAbsent, DriveState::kInService},
    {0x28, DriveState::kFailed, DriveState::kInService},
    {0x44, DriveState::kAbsent, DriveState::kAbsent},
    {0x88, DriveState::kFailed, DriveState::kFailed},
    {0x11, DriveState::kInserted, DriveState::kInserted},
    {0x02, DriveState::kInService, DriveState::kUnknown},
    {0x20, DriveState::kUnknown, DriveState::kInService},
    // More than one bit of a drive: absent, in service, failed, inserted, first set wins.
    {0x0F, DriveState::kAbsent, DriveState::kUnknown},
    {0xB0, DriveState::kUnknown, DriveState::kInService},
    {0x09, DriveState::kFailed, DriveState::kUnknown},
    {0x06, DriveState::kAbsent, DriveState::kUnknown},
}};

TEST(DriveState, FromDriveFlags) {
    for (const FlagsCase& c : kFlagsCases) {
        StatusSector record{};
        record[status::kDriveFlags] = c.drive_flags;
        // Both overloads must agree: this one reads the flags byte out of an otherwise zeroed
        // record, and the next pair takes the byte itself.
        EXPECT_EQ(DriveStateOf(record, 0), c.first) << "driveFlags " << int{c.drive_flags};
        EXPECT_EQ(DriveStateOf(record, 1), c.second) << "driveFlags " << int{c.drive_flags};
        EXPECT_EQ(DriveStateOf(c.drive_flags, 0), c.first);
        EXPECT_EQ(DriveStateOf(c.drive_flags, 1), c.second);
    }
}

// State code of the drive-status answer -> state after decoding, on either port.
struct CodeCase {
    std::uint8_t state_code;
    DriveState state;
};

// Two named codes map to in service and two to failed; the three unnamed codes in this table all
// decode to absent.
constexpr std::array<CodeCase, 8> kCodeCases{{
    {kStateInService, DriveState::kInService},
    {kStateRebuildTarget, DriveState::kInService},
    {kStateInserted, DriveState::kInserted},
    {kStateFailed, DriveState::kFailed},
    {kStateRebuildFailed, DriveState::kFailed},
    {2, DriveState::kAbsent},
    {0x0F, DriveState::kAbsent},
    {0xFF, DriveState::kAbsent},
}};

TEST(DriveState, FromDecodedStateCodes) {
    for (const CodeCase& first : kCodeCases) {
        for (const CodeCase& second : kCodeCases) {
            Answer answer{};
            // Only each port's state byte is set, and everything else in the answer stays zero, so
            // the state code alone decides the result.
            answer[answer::kPortBlocks[0] + answer::kPortState] = first.state_code;
            answer[answer::kPortBlocks[1] + answer::kPortState] = second.state_code;
            // A fresh zeroed device and record on every round means nothing carries over between
            // the 64 pairs.
            DeviceRuntime device{};
            StatusSector record{};
            DecodeDriveStatus(answer, device, record);
            EXPECT_EQ(DriveStateOf(record, 0), first.state)
                << "codes " << int{first.state_code} << ", " << int{second.state_code};
            EXPECT_EQ(DriveStateOf(record, 1), second.state)
                << "codes " << int{first.state_code} << ", " << int{second.state_code};
        }
    }
}

// Unknown is not down, like in service and inserted.
TEST(DriveState, DownMeansFailedOrAbsent) {
    EXPECT_TRUE(IsDown(DriveState::kFailed));
    EXPECT_TRUE(IsDown(DriveState::kAbsent));
    EXPECT_FALSE(IsDown(DriveState::kInService));
    EXPECT_FALSE(IsDown(DriveState::kInserted));
    EXPECT_FALSE(IsDown(DriveState::kUnknown));
}

}  // namespace
}  // namespace raid::model
