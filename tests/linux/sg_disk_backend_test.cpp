/*
 * Exercises the SCSI pass-through disk backend without a real disk: opening a missing path and a
 * plain file, opening selectors that its drive table cannot serve, and the static Outcome that
 * turns an SG_IO ioctl errno plus three status values into an optional DiskError. Open errors are
 * checked by substring, so the tests pin the device name and the cause but not the rest of the
 * wording. Outcome is driven by a table in which an empty optional means a completed request,
 * while a failure is checked both as a DiskError value and as its describe() text.
 */
#include "os/linux/sg_disk_backend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace raid::os::linux_os {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

TEST(SgDiskBackend, OpenErrorsNameTheDeviceAndTheCause) {
    // A path that does not exist: the error must carry the path and the system's text for the open
    // failure.
    const auto missing = SgDiskBackend::OpenPath("/dev/no-such-enclosure-disk");
    EXPECT_FALSE(missing.ok());
    EXPECT_THAT(missing.error, AllOf(HasSubstr("/dev/no-such-enclosure-disk"),
                                     HasSubstr("No such file or directory")));

    // A regular file opens, but it is not a pass-through device, so the refusal must come from the
    // device check and still name the path.
    const auto file = std::filesystem::temp_directory_path() / "raid-console-not-a-disk";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const auto plain = SgDiskBackend::OpenPath(file.string());
    EXPECT_FALSE(plain.ok());
    EXPECT_THAT(plain.error, AllOf(HasSubstr(file.string()), HasSubstr("no SCSI pass-through")));
    std::filesystem::remove(file);
}

TEST(SgDiskBackend, SelectorsOutsideTheDriveTableAndLettersAreRefused) {
    // The drive table holds one entry, so only physical drive 0 could map to it; drive 3 lies
    // outside it, and a volume letter is refused as well, each error naming the selector as the
    // user wrote it.
    SgDiskBackend backend({"/dev/null"});
    EXPECT_THAT(backend.Open(device::PhysicalDrive(3)).error, HasSubstr("physical drive 3"));
    EXPECT_THAT(backend.Open(device::Volume('E')).error, HasSubstr("volume E:"));
}

// What an SG_IO request came to, from the ioctl's errno and the header's status bytes.
TEST(SgDiskBackend, RequestOutcomeKeepsTheCause) {
    struct Case {
        int ioctl_errno;
        std::uint8_t scsi_status;
        std::uint16_t host_status;
        std::uint16_t driver_status;
        // Empty when the request completed.
        std::optional<device::DiskError> expected;
        const char* described;  // for a failure
    };
    // From the cases: a nonzero errno wins and yields a system error_code; otherwise the host
    // status is looked at before the driver status, and codes the backend does not know become
    // "the request was not delivered". describe() gives the cause, then either the system message
    // or each nonzero status in the order SCSI, host, driver, as two-digit hex. For example, {0,
    // 0x02, 0x0E, 0x08} lists all three, with the SCSI one labelled "(check condition)".
    const Case cases[] = {
        {0, 0, 0, 0, std::nullopt, ""},
        // A check condition with sense data is a completed request.
        {0, 0x02, 0, 0x08, std::nullopt, ""},
        {EIO, 0, 0, 0,
         device::DiskError("the system refused the SG_IO request",
                           std::make_error_code(std::errc::io_error)),
         "the system refused the SG_IO request, Input/output error"},
        {ENODEV, 0, 0, 0,
         device::DiskError("the system refused the SG_IO request",
                           std::make_error_code(std::errc::no_such_device)),
         "the system refused the SG_IO request, No such device"},
        {0, 0, 0x03, 0, device::DiskError("the device did not answer in time", {}, 0, 0x03, 0),
         "the device did not answer in time, host status 0x03"},
        {0, 0x02, 0x0E, 0x08,
         device::DiskError("the connection to the device was interrupted", {}, 0x02, 0x0E, 0x08),
         "the connection to the device was interrupted, SCSI status 0x02 (check condition), "
         "host status 0x0E, driver status 0x08"},
        // The host status names the cause before the driver status does.
        {0, 0, 0x01, 0x06, device::DiskError("no connection to the device", {}, 0, 0x01, 0x06),
         "no connection to the device, host status 0x01, driver status 0x06"},
        {0, 0, 0, 0x06, device::DiskError("the request timed out in the driver", {}, 0, 0, 0x06),
         "the request timed out in the driver, driver status 0x06"},
        // Suggestion bits beside sense data still fail; unknown codes are given as numbers.
        {0, 0, 0, 0x28, device::DiskError("the request was not delivered", {}, 0, 0, 0x28),
         "the request was not delivered, driver status 0x28"},
        {0, 0, 0x42, 0, device::DiskError("the request was not delivered", {}, 0, 0x42, 0),
         "the request was not delivered, host status 0x42"},
    };
    for (const Case& c : cases) {
        // Labels any failure with errno/SCSI/host/driver. int{} makes the uint8_t print as a
        // number and not as a character.
        SCOPED_TRACE(testing::Message() << c.ioctl_errno << "/" << int{c.scsi_status} << "/"
                                        << c.host_status << "/" << c.driver_status);
        const auto outcome =
            SgDiskBackend::Outcome(c.ioctl_errno, c.scsi_status, c.host_status, c.driver_status);
        // Compares the whole optional, so two DiskErrors are equal only when their cause, code and
        // status fields all match.
        EXPECT_EQ(outcome, c.expected);
        // describe() is only defined for a failure, so it is checked only when one came back.
        if (outcome) {
            EXPECT_EQ(outcome->describe(), c.described);
        }
    }
}

}  // namespace
}  // namespace raid::os::linux_os
