// The firmware upgrade against the simulated enclosure: the backup taken first, the three steps
// with their sizes and texts, the type check, and a fault at every step ending without success.
#include "firmware/firmware_upgrade.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "device/command_codes.hpp"
#include "firmware/upgrade_plan.hpp"
#include "firmware/upgrade_texts.hpp"
#include "support/firmware_images.hpp"
#include "support/recording_messages.hpp"
#include "support/sim_rig.hpp"

namespace raid::firmware {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Drive number of the simulated enclosure; every lookup, open, fault and unplug in this file goes
// through it.
constexpr std::uint8_t kEnclosureDrive = 1;
// Start of the success box text; the fault cases check that no shown box begins a success report.
constexpr std::string_view kCompletedStart = "Firmware Upgrade 3/3 completed!";
// Expected in the failure box exactly when the report says the flash was touched, and absent
// otherwise.
constexpr std::string_view kDoNotPowerOff = "Do not power off the enclosure";

// The progress panel and the upgrading state as a window would show them, in one log. A hook
// runs when a step begins, so a fault can start with a chosen step.
class RecordingView final : public UpgradeView {
  public:
    // Logs "enter" even when it refuses, so a run that finds the state already taken leaves just
    // "enter" in the log and keeps the flag as it was.
    bool EnterUpgrading() override {
        log.push_back("enter");
        if (upgrading) {
            return false;
        }
        upgrading = true;
        return true;
    }
    void SetUpgradeTarget(std::uint32_t position) override {
        log.push_back("target " + std::to_string(position));
    }
    // Clears the flag so a later Run in the same test can enter again; the fault cases check it is
    // false at the end.
    void LeaveUpgrading() override {
        log.push_back("leave");
        upgrading = false;
    }
    // Logs the panel's label, caption and maximum, then treats the step as begun, so a hook on a
    // step opened here fires as well.
    void ShowProgress(UpgradeStep step, std::uint32_t maximum) override {
        const upgrade_text::StepTexts texts = upgrade_text::TextsOf(step);
        log.push_back(fmt::format("show {} / {} / {}", texts.label, texts.caption, maximum));
        Begin(step);
    }
    // The two end steps log a plain word; the others log their caption, which gives the "Process 2
    // / 3" entries and the "failed" that the fault cases expect before "leave".
    void StepBegun(UpgradeStep step) override {
        const std::string_view caption = upgrade_text::TextsOf(step).caption;
        log.push_back(step == UpgradeStep::kDone     ? "done"
                      : step == UpgradeStep::kFailed ? "failed"
                                                     : std::string(caption));
        Begin(step);
    }
    // Positions are kept apart from the log, so tests can compare the progress counts by
    // themselves.
    void SetProgressPosition(std::uint32_t position) override { positions.push_back(position); }
    void HideProgress() override { log.push_back("hide"); }

    bool upgrading = false;
    std::vector<std::string> log;
    std::vector<std::uint32_t> positions;
    // Runs when this step begins.
    UpgradeStep hook_step = UpgradeStep::kBackup;
    // Left empty in most tests; `Begin` then does nothing.
    std::function<void()> hook;

  private:
    // Fires on every beginning of `hook_step`, whichever of the two view calls reports it.
    void Begin(UpgradeStep step) {
        if (hook && step == hook_step) {
            hook();
        }
    }
};

class FirmwareUpgradeTest : public ::testing::Test {
  protected:
    // Parameterised names contain '/', for example suite "Steps/StepFaultTest", which would
    // otherwise make a nested folder; after the replace it is
    // "upgrade-Steps-StepFaultTest.SilentDuringBackup". Leftovers are removed so the checks that
    // no backup exists start true.
    FirmwareUpgradeTest() {
        // A folder of this test's own: ctest runs the others beside it, each in its process.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string folder = fmt::format("upgrade-{}.{}", test->test_suite_name(), test->name());
        std::replace(folder.begin(), folder.end(), '/', '-');
        backup_ = std::filesystem::path(::testing::TempDir()) / folder / "backup.bin";
        std::filesystem::remove_all(backup_.parent_path());
    }
    ~FirmwareUpgradeTest() override { std::filesystem::remove_all(backup_.parent_path()); }

    // Dereferences the rig's enclosure pointer for drive 1 without a check.
    const sim::ControllerModel& Controller() const {
        return *rig_.disks.enclosure(kEnclosureDrive);
    }
    // Copies the bytes, so a snapshot taken before a run still holds the old flash afterwards.
    std::vector<std::uint8_t> FlashNow() const {
        const auto bytes = Controller().flash().bytes();
        return {bytes.begin(), bytes.end()};
    }
    // An image for the simulated enclosure: its type code, `size` bytes.
    void LoadImage(std::uint32_t size, std::uint8_t type_code = 0x03) {
        auto bytes = testing::MakeFirmwareImage(0x13122500, {0x12, 0x34}, size);
        // Overwrites the type byte, so the upgrade's type check compares this code with the
        // enclosure type passed to Run (0x03 unless a test says otherwise).
        bytes[image::kTypeCodeOffset] = type_code;
        // The copy is kept before the bytes are moved into the file store, for comparison with the
        // flash after programming.
        image_bytes_ = bytes;
        files_.files["new.bin"] = {.bytes = std::move(bytes)};
        // A failed assertion here returns only from LoadImage. The messages are then reset so the
        // load's own output is not counted by the panel checks.
        ASSERT_TRUE(image_.Load(files_, "new.bin", std::nullopt, messages_));
        messages_ = {};
    }
    // Bridge type 0 makes a type mismatch refuse the upgrade, and 1 lets it go on. A lock wait of
    // zero makes a disk held elsewhere fail at once.
    UpgradeReport Run(device::BridgeType bridge_type = 0, std::uint8_t enclosure_type = 0x03,
                      std::chrono::milliseconds lock_wait = device::kDiskLockWait) {
        const UpgradeRequest request{
            .image = image_,
            .disk = {1, 0, device::PhysicalDrive(kEnclosureDrive)},
            .enclosure_type = enclosure_type,
            .bridge_type = bridge_type,
            .backup_file = backup_,
            .cancel = &cancel_,
            .confirm = confirm_,
            .lock_wait = lock_wait,
        };
        return upgrade_.Run(request);
    }
    // A missing backup file reads as an empty vector.
    std::vector<std::uint8_t> BackupFile() const {
        std::ifstream in(backup_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Puts faults on the enclosure when `step` begins.
    void FaultAt(UpgradeStep step, const sim::Faults& faults) {
        view_.hook_step = step;
        // The faults are copied into the hook, so the caller's value may go out of scope before
        // the step begins.
        view_.hook = [this, faults] { ASSERT_TRUE(rig_.disks.SetFaults(kEnclosureDrive, faults)); };
    }

    // Declaration order matters: flash_ and upgrade_ are built from the members above them. flash_
    // and upgrade_ share progress_.
    testing::SimRig rig_;
    testing::RecordingMessages messages_;
    RecordingView view_;
    std::atomic<std::uint32_t> progress_{0};
    FlashAccess flash_{rig_.transport, rig_.channel, rig_.pump, messages_, progress_};
    FirmwareUpgrade upgrade_{rig_.transport, flash_, progress_, messages_, view_};
    testing::MemoryImageFiles files_;
    FirmwareImage image_;
    std::vector<std::uint8_t> image_bytes_;
    // Passed by address, so setting it from a hook during a run is seen by that run.
    std::atomic<bool> cancel_{false};
    // Empty unless a test assigns it; the runs that leave it empty complete without a question.
    UpgradeQuestion confirm_;
    // Set in the constructor body, after all members above are built.
    std::filesystem::path backup_;
};

TEST_F(FirmwareUpgradeTest, SavesTheOldFlashThenErasesProgramsAndVerifies) {
    const std::vector<std::uint8_t> before = FlashNow();
    LoadImage(0x7F000);
    // The image is 0x7F000 bytes, which leaves the last 0x1000 bytes of the 0x80000 in use erased,
    // as the all-0xFF check expects.
    const UpgradeReport report = Run();

    EXPECT_EQ(report.outcome, UpgradeOutcome::kCompleted);
    EXPECT_TRUE(report.backup_saved);
    EXPECT_EQ(BackupFile(), before);
    const std::vector<std::uint8_t> after = FlashNow();
    EXPECT_TRUE(std::equal(image_bytes_.begin(), image_bytes_.end(), after.begin()));
    EXPECT_TRUE(
        std::all_of(after.begin() + 0x7F000, after.end(), [](auto b) { return b == 0xFF; }));

    // 128 sectors erased for the 0x80000 bytes in use, 4064 blocks programmed and read back.
    EXPECT_EQ(upgrade::ProgressMaximum(upgrade::UsedFlashSize(0x7F000)), 8350u);
    // The backup's count comes first, then the running totals after erase (128), after program
    // (128 + 4064) and after verify (128 + 2 × 4064).
    EXPECT_THAT(view_.positions,
                ElementsAre(upgrade::kBackupUnits, 128u, 128u + 4064u, 128u + 2 * 4064u));
    // One enter and one leave; the backup panel is hidden before the upgrade panel opens.
    EXPECT_THAT(view_.log, ElementsAre("enter", "target 0",
                                       "show Saving the current firmware... / Backup / 4096",
                                       "hide", "show Firmware Update... / Process 1 / 3 / 8350",
                                       "Process 2 / 3", "Process 3 / 3", "hide", "done", "leave"));
    // The type line comes first, then the backup path, then one line for each of the three steps.
    EXPECT_THAT(messages_.Panel(kErrorPanel),
                ElementsAre("SPI = 03, BIN = 03", "Firmware saved to " + backup_.string(),
                            "SPI Erase OK", "SPI Program OK", "SPI Verify OK"));
    // The completion box is the only one shown on success.
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text,
              "Firmware Upgrade 3/3 completed!\n\nPlease power off this device or the system,\n"
              "and power on it to enable the new firmware!");
    EXPECT_EQ(messages_.shown[0].caption, "Firmware Upgrade Message");
    // The disk is closed after the run, and no command reached the controller with a bad checksum.
    EXPECT_EQ(rig_.disks.open_handles(), 0u);
    EXPECT_EQ(Controller().stats().bad_checksums, 0u);
}

// Unlike the first test, where 128 sectors cover exactly the 0x80000 in use, a small image gets
// twice its used size erased.
TEST_F(FirmwareUpgradeTest, SmallImageErasesTwiceItsUsedFlash) {
    LoadImage(0xF000);
    ASSERT_EQ(Run().outcome, UpgradeOutcome::kCompleted);
    // 0x10000 in use, so 0x20000 erased: 32 sectors; 480 blocks each way.
    EXPECT_THAT(view_.positions, ElementsAre(upgrade::kBackupUnits, 32u, 32u + 480u, 32u + 960u));
}

TEST_F(FirmwareUpgradeTest, TypeCodeMismatchStopsOnlyMarkerPairZero) {
    const std::vector<std::uint8_t> before = FlashNow();
    LoadImage(0x4000, 0x07);
    // With bridge type 0 the 0x07 image is refused against enclosure type 0x03.
    const UpgradeReport refused = Run(0);
    EXPECT_EQ(refused.outcome, UpgradeOutcome::kWrongType);
    EXPECT_EQ(refused.message, "Incorrect Firmware Type! SPI = 03, BIN = 07");
    // The state is left before the box is shown, and nothing was read or written.
    EXPECT_THAT(view_.log, ElementsAre("enter", "target 0", "leave"));
    EXPECT_FALSE(std::filesystem::exists(backup_));
    EXPECT_EQ(FlashNow(), before);

    view_.log.clear();
    messages_ = {};
    // With bridge type 1 the same mismatch is only noted in the panel, and the upgrade completes.
    const UpgradeReport taken = Run(1);
    EXPECT_EQ(taken.outcome, UpgradeOutcome::kCompleted);
    EXPECT_THAT(messages_.Panel(kErrorPanel), ::testing::Contains("SPI = 03, BIN = 07"));
}

TEST_F(FirmwareUpgradeTest, NothingHappensWithoutAnImageOrWhileAnotherRuns) {
    const UpgradeReport none = Run();
    EXPECT_EQ(none.outcome, UpgradeOutcome::kNoImage);
    EXPECT_EQ(none.message, "Please Load Firmware File First ");
    // Without an image no target is set: the state is entered and left at once.
    EXPECT_THAT(view_.log, ElementsAre("enter", "leave"));

    LoadImage(0x4000);
    view_.log.clear();
    // Makes EnterUpgrading refuse, which must stop the run before any disk request or box.
    view_.upgrading = true;  // a second click while the first upgrade runs
    const std::uint64_t requests = rig_.disks.request_count();
    EXPECT_EQ(Run().outcome, UpgradeOutcome::kAlreadyRunning);
    EXPECT_THAT(view_.log, ElementsAre("enter"));
    EXPECT_THAT(messages_.shown, IsEmpty());
    EXPECT_EQ(rig_.disks.request_count(), requests);
}

TEST_F(FirmwareUpgradeTest, AskedAfterTheTypeCheckAndBeforeAnythingIsRead) {
    const std::vector<std::uint8_t> before = FlashNow();
    int asked = 0;
    bool answer = false;
    confirm_ = [&] {
        ++asked;
        return answer;
    };
    LoadImage(0x4000, 0x07);
    // A refused type ends the run before the question, so `asked` stays 0.
    EXPECT_EQ(Run(0).outcome, UpgradeOutcome::kWrongType);
    EXPECT_EQ(asked, 0);

    LoadImage(0x4000);
    view_.log.clear();
    const std::uint64_t requests = rig_.disks.request_count();
    // Declining ends the run before any disk request, with no box and no backup file.
    const UpgradeReport cancelled = Run();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(cancelled.outcome, UpgradeOutcome::kNotConfirmed);
    EXPECT_FALSE(cancelled.backup_saved);
    EXPECT_FALSE(cancelled.flash_touched);
    EXPECT_THAT(messages_.shown, IsEmpty());
    EXPECT_THAT(view_.log, ElementsAre("enter", "target 0", "leave"));
    EXPECT_EQ(rig_.disks.request_count(), requests);
    EXPECT_FALSE(std::filesystem::exists(backup_));
    EXPECT_EQ(FlashNow(), before);

    // Accepting the same question lets the next run complete; `asked` shows it was put once per
    // run.
    answer = true;
    EXPECT_EQ(Run().outcome, UpgradeOutcome::kCompleted);
    EXPECT_EQ(asked, 2);
}

// A fault that begins with one step: the outcome, the start of the box text, and whether the
// flash may have been changed.
struct StepFault {
    // Used as the instantiated test's name.
    const char* name;
    UpgradeStep step;  // the step the fault begins with
    sim::Faults faults;
    // When true the hook unplugs the enclosure and `faults` is unused.
    bool unplug;
    UpgradeOutcome outcome;
    // Only the start is compared, since the rest of the box can hold the backup path.
    const char* box_start;
};

// Forces a reply status on the named command only, so the steps before it run normally.
sim::Faults FailingCommand(std::uint8_t code) {
    sim::Faults faults;
    faults.forced_status = 0xC0;
    faults.forced_status_command = code;
    return faults;
}
// Silences the controller for every command from the step's start.
sim::Faults Silent() {
    sim::Faults faults;
    faults.silent = true;
    return faults;
}
// The huge count keeps every read from the first one on without data, for the whole step.
sim::Faults ReadsWithoutData() {
    sim::Faults faults;
    faults.flash_no_data_from = 1;
    faults.flash_no_data_count = 1'000'000;
    return faults;
}

// The controller answers that many flash commands, then goes silent, so the step fails partway
// through rather than on its first command.
sim::Faults SilentAfter(std::uint64_t commands) {
    sim::Faults faults;
    faults.silent_after_flash_commands = commands;
    return faults;
}
// Keeps the masked bits of the one byte at `address`. Set at erase, it is caught only when verify
// compares, as the ABitThatStaysSet row expects.
sim::Faults StuckBits(std::uint32_t address) {
    sim::Faults faults;
    faults.flash_stuck_bits = {.range = {address, 1}, .mask = 0xFF};
    return faults;
}
// Alters what is read back of one byte while the flash itself keeps the programmed byte.
sim::Faults AlteredReads(std::uint32_t address) {
    sim::Faults faults;
    faults.flash_altered_reads = {.range = {address, 1}, .mask = 0x10};
    return faults;
}
// Program fails for the unit holding `address`, so the units before it are written.
sim::Faults ProgramFailsAt(std::uint32_t address) {
    sim::Faults faults;
    faults.flash_program_fails.range = {address, 1};
    return faults;
}
// Erase fails for the sector holding `address`; with a start of 0 the sector at 0x2000 is the
// third.
sim::Faults EraseFailsAt(std::uint32_t address) {
    sim::Faults faults;
    faults.flash_erase_fails.range = {address, 1};
    return faults;
}

// Verify failures have two texts: "SPI Verify fail" when bytes differ, and "ReadSPI fail, Address
// = ..." when a read fails. For SilentAfter(20) in verify, 20 blocks of 128 bytes are read first,
// so the failure is at 0x0A00.
const StepFault kStepFaults[] = {
    {"SilentDuringBackup", UpgradeStep::kBackup, Silent(), false, UpgradeOutcome::kBackupFailed,
     "The firmware in the enclosure could not be read for its backup: ReadSPI fail, Address = "
     "0000"},
    {"UnpluggedDuringBackup",
     UpgradeStep::kBackup,
     {},
     true,
     UpgradeOutcome::kBackupFailed,
     "The firmware in the enclosure could not be read for its backup"},
    {"EraseRefused", UpgradeStep::kErase, FailingCommand(device::kCmdSpiErase), false,
     UpgradeOutcome::kEraseFailed, "SPI Erase Fail."},
    {"SilentDuringErase", UpgradeStep::kErase, Silent(), false, UpgradeOutcome::kEraseFailed,
     "SPI Erase Fail."},
    {"ProgramRefused", UpgradeStep::kProgram, FailingCommand(device::kCmdSpiProgram), false,
     UpgradeOutcome::kProgramFailed, "SPI Program Fail."},
    {"UnpluggedDuringProgram",
     UpgradeStep::kProgram,
     {},
     true,
     UpgradeOutcome::kProgramFailed,
     "SPI Program Fail."},
    {"SilentPartWayThroughTheBackup", UpgradeStep::kBackup, SilentAfter(1000), false,
     UpgradeOutcome::kBackupFailed, "The firmware in the enclosure could not be read"},
    {"ASectorThatWillNotErase", UpgradeStep::kErase, EraseFailsAt(0x2000), false,
     UpgradeOutcome::kEraseFailed, "SPI Erase Fail."},
    {"SilentPartWayThroughTheErase", UpgradeStep::kErase, SilentAfter(3), false,
     UpgradeOutcome::kEraseFailed, "SPI Erase Fail."},
    {"AUnitThatNeverPrograms", UpgradeStep::kProgram, ProgramFailsAt(0x1000), false,
     UpgradeOutcome::kProgramFailed, "SPI Program Fail."},
    {"SilentPartWayThroughTheProgram", UpgradeStep::kProgram, SilentAfter(20), false,
     UpgradeOutcome::kProgramFailed, "SPI Program Fail."},
    {"ABitThatStaysSet", UpgradeStep::kErase, StuckBits(0x1234), false,
     UpgradeOutcome::kVerifyFailed, "SPI Verify fail !!!"},
    {"ReadBackOfOtherBytes", UpgradeStep::kVerify, AlteredReads(0x2FFF), false,
     UpgradeOutcome::kVerifyFailed, "SPI Verify fail !!!"},
    {"SilentPartWayThroughTheVerify", UpgradeStep::kVerify, SilentAfter(20), false,
     UpgradeOutcome::kVerifyFailed, "ReadSPI fail, Address = 0A00"},
    {"VerifyReadsNoData", UpgradeStep::kVerify, ReadsWithoutData(), false,
     UpgradeOutcome::kVerifyFailed, "ReadSPI fail, Address = 0000"},
    {"SilentDuringVerify", UpgradeStep::kVerify, Silent(), false, UpgradeOutcome::kVerifyFailed,
     "ReadSPI fail, Address = 0000"},
};

// Each row of kStepFaults runs the same body against a fresh fixture.
class StepFaultTest : public FirmwareUpgradeTest,
                      public ::testing::WithParamInterface<StepFault> {};

TEST_P(StepFaultTest, EndsWithoutSuccessAndLeavesTheUpgradingState) {
    const StepFault& c = GetParam();
    const std::vector<std::uint8_t> before = FlashNow();
    LoadImage(0x3000);
    // Unplugging needs its own hook, since it changes the disk list rather than the enclosure's
    // faults.
    if (c.unplug) {
        view_.hook_step = c.step;
        view_.hook = [this] { ASSERT_TRUE(rig_.disks.SetPlugged(kEnclosureDrive, false)); };
    } else {
        FaultAt(c.step, c.faults);
    }
    const UpgradeReport report = Run();

    EXPECT_EQ(report.outcome, c.outcome);
    // A disk that went away may first get the flash operation's own "Invalid Drive" box.
    ASSERT_FALSE(messages_.shown.empty());
    for (const auto& shown : messages_.shown) {
        EXPECT_THAT(shown.text, Not(HasSubstr(kCompletedStart)));
    }
    // The last box is the report's own message; an earlier "Invalid Drive" box may precede it.
    const std::string& box = messages_.shown.back().text;
    EXPECT_EQ(box, report.message);
    EXPECT_THAT(box, StartsWith(c.box_start));
    // The size check keeps the three-entry slice in range before it is taken.
    ASSERT_GE(view_.log.size(), 3u);
    EXPECT_THAT(std::vector(view_.log.end() - 3, view_.log.end()),
                ElementsAre("hide", "failed", "leave"));
    EXPECT_FALSE(view_.upgrading);
    EXPECT_EQ(rig_.disks.open_handles(), 0u);
    // A difference is reported only when verify compared bytes, not when its read failed.
    if (report.outcome == UpgradeOutcome::kVerifyFailed && box.starts_with("SPI Verify fail")) {
        EXPECT_TRUE(report.first_difference.has_value());
    }
    // Once the flash is touched, the backup must hold the old flash, and the box must warn and
    // name the backup path.
    if (report.flash_touched) {
        // The old firmware is saved, and the box says not to power off and where it is.
        EXPECT_EQ(BackupFile(), before);
        EXPECT_THAT(box, HasSubstr(kDoNotPowerOff));
        EXPECT_THAT(box, HasSubstr(backup_.string()));
    } else {
        EXPECT_FALSE(std::filesystem::exists(backup_));
        EXPECT_THAT(box, Not(HasSubstr(kDoNotPowerOff)));
        EXPECT_THAT(box, HasSubstr("the enclosure is unchanged"));
        // An unplugged enclosure may not be readable, so the flash comparison is skipped.
        if (!c.unplug) {
            EXPECT_EQ(FlashNow(), before);
        }
    }
}

// Names come from the row's `name`, which also names the backup folder through the fixture's
// constructor.
INSTANTIATE_TEST_SUITE_P(Steps, StepFaultTest, ::testing::ValuesIn(kStepFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareUpgradeTest, AnEnclosureInUseByAnotherConsoleIsNotTouched) {
    const std::vector<std::uint8_t> before = FlashNow();
    LoadImage(0x3000);
    // Another console has the disk open: its lock stays taken until it closes the disk.
    const device::OpenResult other = rig_.disks.Open(device::PhysicalDrive(kEnclosureDrive));
    ASSERT_TRUE(other.ok());
    const std::uint64_t requests = rig_.disks.request_count();
    // A zero lock wait makes the run give up at once instead of waiting.
    const UpgradeReport report = Run(0, 0x03, std::chrono::milliseconds(0));
    rig_.disks.Close(other.handle);

    EXPECT_EQ(report.outcome, UpgradeOutcome::kNotHeld);
    EXPECT_THAT(report.message, HasSubstr("in use by another console"));
    EXPECT_THAT(report.message, HasSubstr("the enclosure is unchanged"));
    // No request reached the disk, so the enclosure's flash was never read.
    EXPECT_EQ(rig_.disks.request_count(), requests);
    EXPECT_FALSE(std::filesystem::exists(backup_));
    EXPECT_EQ(FlashNow(), before);
    EXPECT_FALSE(view_.upgrading);
}

TEST_F(FirmwareUpgradeTest, BackupThatCannotBeSavedOrIsCancelledLeavesTheFlashAlone) {
    const std::vector<std::uint8_t> before = FlashNow();
    LoadImage(0x3000);

    // The backup's name is taken by a folder.
    std::filesystem::create_directories(backup_);
    const UpgradeReport unsaved = Run();
    EXPECT_EQ(unsaved.outcome, UpgradeOutcome::kBackupFailed);
    EXPECT_THAT(unsaved.message, StartsWith("The backup of the enclosure's firmware could not be "
                                            "saved to " +
                                            backup_.string()));
    EXPECT_EQ(FlashNow(), before);
    // Removed so the second run can save and so the cancelled case can check that no backup is
    // left.
    std::filesystem::remove_all(backup_);

    messages_ = {};
    view_.hook_step = UpgradeStep::kBackup;
    // Cancelling when the backup begins must end the run before anything is erased or written.
    view_.hook = [this] { cancel_ = true; };
    const UpgradeReport cancelled = Run();
    EXPECT_EQ(cancelled.outcome, UpgradeOutcome::kBackupCancelled);
    EXPECT_THAT(cancelled.message, HasSubstr("Nothing was written"));
    EXPECT_FALSE(std::filesystem::exists(backup_));
    EXPECT_EQ(FlashNow(), before);
    EXPECT_FALSE(view_.upgrading);
}

}  // namespace
}  // namespace raid::firmware
