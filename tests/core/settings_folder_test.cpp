// Where the settings are kept when no folder is given.
#include "console/settings_folder.hpp"

#include <gtest/gtest.h>

namespace raid::console {
namespace {

TEST(SettingsFolder, TheFolderGivenElseTheSystemsForRootElseTheUsers) {
    const struct {
        std::string asked;
        SettingsEnvironment environment;
        std::string folder;
    } cases[] = {
        {"/srv/conf", {true, "/x", "/home/ann"}, "/srv/conf"},
        {"", {true, "/x", "/home/ann"}, "/etc/raid-console"},
        {"", {false, "/x/config", "/home/ann"}, "/x/config/raid-console"},
        {"", {false, "", "/home/ann"}, "/home/ann/.config/raid-console"},
        {"", {false, "", ""}, ""},  // nowhere to look: the caller asks for --config
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseSettingsFolder(c.asked, c.environment), c.folder) << c.folder;
    }
#ifndef _WIN32
    EXPECT_EQ(DefaultMailFolder("/etc/raid-console"), "/etc/raid-console");
#else
    const std::string system = DefaultMailFolder("");
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.back(), '\\');
#endif
}

}  // namespace
}  // namespace raid::console
