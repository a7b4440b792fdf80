#include "platform/linux/sg_disk_backend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace raid::platform::linux_os {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

TEST(SgDiskBackend, OpenErrorsNameTheDeviceAndTheCause) {
    const auto missing = SgDiskBackend::OpenPath("/dev/no-such-enclosure-disk");
    EXPECT_FALSE(missing.ok());
    EXPECT_THAT(missing.error, AllOf(HasSubstr("/dev/no-such-enclosure-disk"),
                                     HasSubstr("No such file or directory")));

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
    SgDiskBackend backend({"/dev/null"});
    EXPECT_THAT(backend.Open(device::PhysicalDrive(3)).error, HasSubstr("physical drive 3"));
    EXPECT_THAT(backend.Open(device::Volume('E')).error, HasSubstr("volume E:"));
}

}  // namespace
}  // namespace raid::platform::linux_os
