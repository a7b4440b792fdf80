// What discovery says about each disk when it finds no enclosure: the cause and what to do.
#include "discovery/discovery_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>

namespace raid::discovery {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// An outcome for a disk whose open failed with the given errno. The generic category makes the
// expected text come from the same message table the report uses.
discovery::DiskOutcome OpenFailed(int error) {
    discovery::DiskOutcome outcome;
    outcome.drive = 1;
    outcome.disk = {"/dev/sdb", "", device::DiskBus::kUsb};
    outcome.verdict = discovery::DiskVerdict::kOpenFailed;
    outcome.open_cause = std::error_code(error, std::generic_category());
    return outcome;
}

// An outcome for a disk on /dev/sdc. Only the finding, the result and the identity bytes vary, and
// the verdict is left as constructed.
discovery::DiskOutcome Probed(discovery::ProbeFinding finding, device::CommandResult result,
                              std::array<std::uint8_t, 2> identity = {}) {
    discovery::DiskOutcome outcome;
    outcome.drive = 2;
    outcome.disk = {"/dev/sdc", "", device::DiskBus::kUsb};
    outcome.identification.finding = finding;
    outcome.identification.result = result;
    outcome.identification.identity = identity;
    return outcome;
}

TEST(DiscoveryReport, EveryDiskSaysWhatHappenedAndWhatToDo) {
    discovery::DiskOutcome skipped;
    skipped.disk = {"/dev/sda", "", device::DiskBus::kSata};
    skipped.verdict = discovery::DiskVerdict::kSkipped;
    // Clearing the disk description makes the line name the disk by its physical drive number
    // instead of a path.
    discovery::DiskOutcome unlisted =
        Probed(discovery::ProbeFinding::kNoReply, device::CommandResult::kNoReply);
    unlisted.drive = 4;
    unlisted.disk = {};

    // An open error: the system's own text for it, then what to do.
#ifdef _WIN32
    const std::string permission = ": run the console as administrator";
#else
    const std::string permission = ": run as root or add the user to group disk";
#endif
    // Each line is the system text for the errno followed by a remedy. EACCES and EPERM share the
    // platform's permission remedy, and EIO gets none, so its line ends at the system text.
    const struct {
        int error;
        std::string remedy;
    } open_cases[] = {
        {EACCES, permission},
        {EPERM, permission},
        {ENOENT, ": the disk is not there: is the enclosure plugged in and switched on?"},
        {EBUSY, ": the disk is in use by another program: close that program and try again"},
        {EIO, ""},
    };
    for (const auto& c : open_cases) {
        const discovery::DiskOutcome outcome = OpenFailed(c.error);
        // std::span(&outcome, 1) hands over a single outcome without building a container.
        EXPECT_THAT(discovery::WhyNothingFound(std::span(&outcome, 1)),
                    ElementsAre("/dev/sdb: cannot be opened: " +
                                std::generic_category().message(c.error) + c.remedy));
    }

    // For a probe the line gives the result code in hex with its meaning. For the identity rule it
    // also quotes the two firmware bytes that failed.
    const struct {
        discovery::DiskOutcome outcome;
        const char* line;
    } cases[] = {
        {Probed(discovery::ProbeFinding::kNoReply, device::CommandResult::kNoReply),
         "/dev/sdc: no answer to the enclosure probe (0xF2 no valid reply in time): not an "
         "enclosure, or one that has stopped answering; if it is the enclosure, switch the "
         "enclosure off and on again, reconnect it and try again"},
        {Probed(discovery::ProbeFinding::kUnknownMarkers, device::CommandResult::kNoReply),
         "/dev/sdc: the reply sector carries an enclosure reply marker, but never a valid marker "
         "pair: the bridge does not answer as it should; switch the enclosure off and on again, "
         "reconnect it and try again"},
        {Probed(discovery::ProbeFinding::kIdentityRule, device::CommandResult::kDone, {0x50, 0x00}),
         "/dev/sdc: answered the enclosure probe, but its firmware field (bytes 4-5: 0x50 0x00) "
         "marks a plain bridge, not a RAID enclosure"},
        {skipped,
         "/dev/sda: not probed: attached through SATA, and the enclosure is a USB disk "
         "(--probe-all probes every disk)"},
        {unlisted,
         "physical drive 4: no answer to the enclosure probe (0xF2 no valid reply in time): not "
         "an enclosure, or one that has stopped answering; if it is the enclosure, switch the "
         "enclosure off and on again, reconnect it and try again"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(discovery::WhyNothingFound(std::span(&c.outcome, 1)), ElementsAre(c.line));
    }
}

// The skipped disk comes first in the input, yet the probed one is reported first.
TEST(DiscoveryReport, DisksThatWereTriedComeBeforeThoseSkipped) {
    discovery::DiskOutcome skipped;
    skipped.disk = {"/dev/sda", "", device::DiskBus::kSata};
    skipped.verdict = discovery::DiskVerdict::kSkipped;
    discovery::DiskOutcome silent =
        Probed(discovery::ProbeFinding::kNoReply, device::CommandResult::kNoReply);
    silent.drive = 1;
    const std::array<discovery::DiskOutcome, 2> disks{skipped, silent};
    EXPECT_THAT(discovery::WhyNothingFound(disks),
                ElementsAre(StartsWith("/dev/sdc: no answer"), StartsWith("/dev/sda: not probed")));
}

// An empty span has no disk to explain, so a single line says that the system listed none.
TEST(DiscoveryReport, NoDiskAtAllIsSaidToo) {
    EXPECT_THAT(discovery::WhyNothingFound({}),
                ElementsAre("the system lists no disk at all: is the enclosure plugged in and "
                            "switched on?"));
}

}  // namespace
}  // namespace raid::discovery
