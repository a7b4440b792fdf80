// Flash read, erase and program against the simulated enclosure's flash: data round trips, the
// retry and failure reports, the progress counter, and the checks made before touching a disk.
#include "firmware/flash_access.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/recording_messages.hpp"
#include "support/sim_rig.hpp"

namespace raid::firmware {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr std::uint8_t kEnclosureDrive = 1;

using testing::RecordingMessages;

// The user interface as the flash operations see it: counts the message processing that
// precedes every try, and on one chosen call gives the enclosure new faults, so that a fault
// begins with a chosen try.
class TryPump final : public platform::MessagePump {
  public:
    explicit TryPump(sim::SimulatedDisks& disks) : disks_(disks) {}
    void ProcessPending() override {
        if (++calls == faults_from_call) {
            ASSERT_TRUE(disks_.SetFaults(kEnclosureDrive, faults));
        }
    }

    std::uint64_t calls = 0;
    std::uint64_t faults_from_call = 0;
    sim::Faults faults;

  private:
    sim::SimulatedDisks& disks_;
};

enum class Op { kRead, kErase, kWrite };

class FlashAccessTest : public ::testing::Test {
  protected:
    // Runs one operation over `length` bytes from `start` of the enclosure. Reads keep their
    // bytes in read_; writes program pattern bytes.
    bool Run(Op op, std::uint32_t start, std::uint32_t length) {
        switch (op) {
            case Op::kRead:
                read_.assign(length, 0);
                return flash_.ReadSPI(device::PhysicalDrive(kEnclosureDrive), start, read_);
            case Op::kErase:
                return flash_.EraseSPI(target_, start, length);
            case Op::kWrite:
                return flash_.WriteSPI(target_, start, Pattern(length));
        }
        return false;
    }

    static std::vector<std::uint8_t> Pattern(std::size_t length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        return bytes;
    }

    std::vector<std::uint8_t> Flash(std::uint32_t from, std::uint32_t length) const {
        const auto bytes = rig_.disks.enclosure(kEnclosureDrive)->flash().bytes().subspan(from);
        return {bytes.begin(), bytes.begin() + length};
    }

    void SetFaults(const sim::Faults& faults) {
        ASSERT_TRUE(rig_.disks.SetFaults(kEnclosureDrive, faults));
    }

    testing::SimRig rig_;
    RecordingMessages messages_;
    TryPump pump_{rig_.disks};
    std::atomic<std::uint32_t> progress_{0};
    FlashAccess flash_{rig_.transport, rig_.channel, pump_, messages_, progress_};
    UpgradeDisk target_{1, 0, device::PhysicalDrive(kEnclosureDrive)};
    std::vector<std::uint8_t> read_;
};

TEST_F(FlashAccessTest, ReadReturnsTheFlashBytes) {
    // Across the 64 KiB boundary, where the block number needs its high byte.
    ASSERT_TRUE(Run(Op::kRead, 0xFF00, 0x200));
    EXPECT_EQ(read_, Flash(0xFF00, 0x200));
    EXPECT_EQ(progress_, 4u);
    EXPECT_THAT(messages_.Panel(kErrorPanel), IsEmpty());
    EXPECT_EQ(rig_.disks.open_handles(), 0u);
}

TEST_F(FlashAccessTest, PartialLastBlockStaysInsideTheCallersBuffer) {
    // 200 bytes take two whole blocks; the 56 bytes after the buffer must stay as they were.
    std::vector<std::uint8_t> buffer(256, 0xA5);
    ASSERT_TRUE(
        flash_.ReadSPI(device::PhysicalDrive(kEnclosureDrive), 0x80, std::span(buffer).first(200)));
    EXPECT_THAT(std::vector(buffer.begin(), buffer.begin() + 200),
                ElementsAreArray(Flash(0x80, 200)));
    EXPECT_TRUE(std::all_of(buffer.begin() + 200, buffer.end(), [](auto b) { return b == 0xA5; }));
    EXPECT_EQ(progress_, 2u);
}

TEST_F(FlashAccessTest, EraseWriteAndReadBackRoundTrip) {
    const std::vector<std::uint8_t> before = Flash(0, 0x5000);
    // A start inside a sector still erases that sector from its first byte.
    ASSERT_TRUE(flash_.EraseSPI(target_, 0x2010, 0x1000));
    // 300 bytes: the last block is programmed with 0xFF beyond the source.
    const std::vector<std::uint8_t> data = Pattern(300);
    ASSERT_TRUE(flash_.WriteSPI(target_, 0x2000, data));
    ASSERT_TRUE(Run(Op::kRead, 0x2000, 0x2000));

    std::vector<std::uint8_t> expected(0x2000, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin());
    EXPECT_EQ(read_, expected);
    EXPECT_EQ(Flash(0x2000, 0x2000), expected);
    // The sectors either side are untouched.
    EXPECT_EQ(Flash(0, 0x2000), std::vector(before.begin(), before.begin() + 0x2000));
    EXPECT_EQ(Flash(0x4000, 0x1000), std::vector(before.begin() + 0x4000, before.end()));
    EXPECT_EQ(progress_, 2u + 3u + 64u);
    EXPECT_THAT(messages_.Panel(kErrorPanel), IsEmpty());
    EXPECT_EQ(rig_.disks.open_handles(), 0u);
}

TEST_F(FlashAccessTest, NothingToDoStillOpensTheDisk) {
    for (const Op op : {Op::kRead, Op::kErase, Op::kWrite}) {
        SCOPED_TRACE(static_cast<int>(op));
        SetFaults({});
        rig_.disks.ClearRecord();
        EXPECT_TRUE(Run(op, 0x1000, 0));
        EXPECT_THAT(rig_.disks.requests(), IsEmpty());
        EXPECT_EQ(rig_.disks.open_handles(), 0u);

        // The open is made even for an empty range, and its failure is reported.
        messages_.shown.clear();
        sim::Faults unopenable;
        unopenable.open_fails = true;
        SetFaults(unopenable);
        EXPECT_FALSE(Run(op, 0x1000, 0));
        EXPECT_FALSE(Run(op, 0x1000, 0x1000));
        EXPECT_THAT(messages_.shown, ElementsAre(RecordingMessages::Shown{"Invalid Drive", ""},
                                                 RecordingMessages::Shown{"Invalid Drive", ""}));
        // The fixed text in the box; the open error, naming the disk and the cause, beside it.
        EXPECT_EQ(flash_.failure(), "physical drive 1 cannot be opened: injected open failure");
    }
    EXPECT_THAT(messages_.Panel(kErrorPanel),
                AllOf(SizeIs(6), Each("physical drive 1 cannot be opened: injected open failure")));
    EXPECT_EQ(progress_, 0u);
}

struct PreconditionCase {
    UpgradeDisk target;
    const char* panel;
    const char* message;
};

std::string PreconditionCaseName(const ::testing::TestParamInfo<PreconditionCase>& info) {
    return "Enclosures" + std::to_string(info.param.target.enclosure_count) + "Target" +
           std::to_string(info.param.target.upgrade_target);
}

class FlashPreconditionTest : public FlashAccessTest,
                              public ::testing::WithParamInterface<PreconditionCase> {};

TEST_P(FlashPreconditionTest, EraseAndWriteRefuseWithoutTouchingAnyDisk) {
    target_ = GetParam().target;
    for (const Op op : {Op::kErase, Op::kWrite}) {
        messages_ = {};
        EXPECT_FALSE(Run(op, 0, 0x1000));
        EXPECT_THAT(messages_.Panel(kErrorPanel), ElementsAre(GetParam().panel));
        EXPECT_THAT(messages_.shown,
                    ElementsAre(RecordingMessages::Shown{GetParam().message, "Message"}));
    }
    EXPECT_THAT(rig_.disks.requests(), IsEmpty());
    EXPECT_EQ(pump_.calls, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashPreconditionTest,
    ::testing::Values(
        // The empty device list is reported first, whatever the target.
        PreconditionCase{
            {0, 0, device::PhysicalDrive(1)}, "Device not found!!!", "No Device found !"},
        PreconditionCase{{2, kNoUpgradeTarget, device::PhysicalDrive(1)},
                         "No Upgrade Mode!!!",
                         "No Upgrade Mode !"},
        PreconditionCase{
            {2, 2, device::PhysicalDrive(1)}, "No Upgrade Mode!!!", "No Upgrade Mode !"}),
    PreconditionCaseName);

// One unit of a range fails its first tries: the failing reads start with that unit's first
// try, so the failed tries cost one sector read each.
struct RetryCase {
    Op op;
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t failing_unit;  // counted from 0
    const char* retry_prefix;    // the retry text up to the count
    const char* address;
};

// Test names from the case, not from its bytes: those hold addresses that change every run.
std::string RetryCaseName(const ::testing::TestParamInfo<RetryCase>& info) {
    const char* op = info.param.op == Op::kRead    ? "Read"
                     : info.param.op == Op::kWrite ? "Write"
                                                   : "Erase";
    return std::string(op) + "At" + info.param.address;
}

class FlashRetryTest : public FlashAccessTest, public ::testing::WithParamInterface<RetryCase> {
  protected:
    void FailTries(std::uint64_t tries) {
        pump_.faults_from_call = GetParam().failing_unit + 1;
        pump_.faults.fail_reads_from = 1;
        pump_.faults.fail_reads_count = tries;
    }
    std::string RetryText(int n) const {
        return GetParam().retry_prefix + std::to_string(n) +
               " times, Address = " + GetParam().address;
    }
    std::uint32_t Units() const {
        const std::uint32_t unit = GetParam().op == Op::kErase ? 4096 : 128;
        return GetParam().length / unit;
    }
};

TEST_P(FlashRetryTest, TwoFailedTriesAreReportedAndTheOperationGoesOn) {
    FailTries(2);
    EXPECT_TRUE(Run(GetParam().op, GetParam().start, GetParam().length));
    EXPECT_THAT(messages_.Panel(kErrorPanel), ElementsAre(RetryText(1), RetryText(2)));
    EXPECT_EQ(progress_, Units());
    EXPECT_EQ(pump_.calls, Units() + 2);
    if (GetParam().op == Op::kRead) {
        EXPECT_EQ(read_, Flash(GetParam().start, GetParam().length));
    }
}

TEST_P(FlashRetryTest, NineFailedTriesEndTheOperation) {
    FailTries(1000);
    EXPECT_FALSE(Run(GetParam().op, GetParam().start, GetParam().length));
    std::vector<std::string> expected;
    for (int n = 1; n <= 9; ++n) {
        expected.push_back(RetryText(n));
    }
    const std::string name = GetParam().op == Op::kRead    ? "ReadSPI"
                             : GetParam().op == Op::kWrite ? "WriteSPI"
                                                           : "EraseSPI";
    expected.push_back(name + " fail, Address = " + GetParam().address);
    EXPECT_EQ(messages_.Panel(kErrorPanel), expected);
    // The failure names the block and the disk's own error behind the failed command.
    EXPECT_THAT(flash_.failure(),
                AllOf(StartsWith("block 0x" + std::string(GetParam().address) + ": 0xF"),
                      HasSubstr(": reading sector 0x"),
                      EndsWith("injected read failure, Input/output error")));
    // The cause goes beside the failure text in the error panel.
    EXPECT_THAT(messages_.details, ElementsAre(std::pair(kErrorPanel, flash_.failure())));
    // Only the units before count, and nothing is tried after the ninth failure.
    EXPECT_EQ(progress_, GetParam().failing_unit);
    EXPECT_EQ(pump_.calls, GetParam().failing_unit + 9);
    EXPECT_EQ(rig_.disks.open_handles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashRetryTest,
    ::testing::Values(RetryCase{Op::kRead, 0x0000, 0x200, 1, "ReadSPI fail ", "0080"},
                      // Five digits above 0xFFFF; no blank before the program retry count.
                      RetryCase{Op::kWrite, 0xFF80, 0x200, 1, "WriteSPI fail", "10000"},
                      RetryCase{Op::kErase, 0x7D000, 0x3000, 2, "EraseSPI fail ", "7F000"}),
    RetryCaseName);

// The controller says done (status 0x00) but sends no flash bytes: the unit is not read. Such
// replies are retried like any failed try, and nine of them end the read.
TEST_F(FlashAccessTest, ReplyWithoutDataIsAFailedTry) {
    struct Case {
        std::uint64_t replies_without_data;
        bool read;
        std::vector<std::string> panel;
    };
    const std::vector<std::string> nine = [] {
        std::vector<std::string> texts;
        for (int n = 1; n <= 9; ++n) {
            texts.push_back("ReadSPI fail " + std::to_string(n) + " times, Address = 0100");
        }
        texts.emplace_back("ReadSPI fail, Address = 0100");
        return texts;
    }();
    const Case cases[] = {
        {2, true, {"ReadSPI fail 1 times, Address = 0100", "ReadSPI fail 2 times, Address = 0100"}},
        {1000, false, nine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies_without_data);
        SetFaults({});
        messages_ = {};
        progress_ = 0;
        pump_.calls = 0;
        // From the first try of the third unit on.
        pump_.faults_from_call = 3;
        pump_.faults = {};
        pump_.faults.flash_no_data_from = 1;
        pump_.faults.flash_no_data_count = c.replies_without_data;
        read_.assign(0x200, 0);
        // Earlier units left their bytes in the channel's block: none of them may stand in.
        const bool read = flash_.ReadSPI(device::PhysicalDrive(kEnclosureDrive), 0, read_);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(messages_.Panel(kErrorPanel), c.panel);
        if (c.read) {
            EXPECT_EQ(read_, Flash(0, 0x200));
            EXPECT_EQ(progress_, 4u);
        } else {
            EXPECT_EQ(progress_, 2u);
        }
    }
}

// A stop request ends a read before its next try, with no failure text; units done count.
TEST_F(FlashAccessTest, StopRequestEndsTheReadBeforeTheNextTry) {
    std::atomic<bool> stop{false};
    class StoppingPump final : public platform::MessagePump {
      public:
        explicit StoppingPump(std::atomic<bool>& stop) : stop_(stop) {}
        void ProcessPending() override {
            if (++calls == 3) {
                stop_ = true;
            }
        }
        int calls = 0;

      private:
        std::atomic<bool>& stop_;
    } pump(stop);
    FlashAccess flash(rig_.transport, rig_.channel, pump, messages_, progress_);
    read_.assign(0x400, 0);
    EXPECT_FALSE(flash.ReadSPI(device::PhysicalDrive(kEnclosureDrive), 0, read_, &stop));
    EXPECT_EQ(progress_, 2u);
    EXPECT_THAT(messages_.Panel(kErrorPanel), IsEmpty());
    EXPECT_EQ(rig_.disks.open_handles(), 0u);

    // Without a stop request the same read runs to its end.
    stop = false;
    pump.calls = 100;
    progress_ = 0;
    EXPECT_TRUE(flash.ReadSPI(device::PhysicalDrive(kEnclosureDrive), 0, read_, &stop));
    EXPECT_EQ(progress_, 8u);
}

}  // namespace
}  // namespace raid::firmware
