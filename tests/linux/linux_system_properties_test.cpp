// The host's system properties on Linux, from a fake DMI tree and stand-in host sources.
#include "os/linux/linux_system_properties.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace raid::os::linux_os {
namespace {

namespace fs = std::filesystem;
using Family = InterfaceAddress::Family;

// The class name that address queries use, shared by the tests below.
constexpr std::string_view kAdapterClass = "Win32_NetworkAdapterConfiguration";

// A root directory holding /sys/class/dmi/id.
class FakeRoot {
  public:
    // mkdtemp rewrites the trailing XXXXXX in place inside pattern's buffer, so pattern holds the
    // real directory name afterwards. A failure is only recorded by EXPECT_NE and does not stop
    // the constructor.
    FakeRoot() {
        std::string pattern = (fs::temp_directory_path() / "raid-dmi-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr) << "cannot make a temporary directory";
        root_ = pattern;
        // Creates the whole nested DMI path under the new root, so WriteDmi can write its files
        // straight into it.
        fs::create_directories(root_ / "sys/class/dmi/id");
    }
    // Removes the root together with every file WriteDmi wrote.
    ~FakeRoot() { fs::remove_all(root_); }

    const fs::path& root() const { return root_; }
    void WriteDmi(const std::string& name, const std::string& text) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any query reads it. No newline is added; tests put in their own trailing
        // whitespace.
        std::ofstream(root_ / "sys/class/dmi/id" / name) << text;
    }

  private:
    fs::path root_;
};

// Both lambdas capture copies by value, so the returned sources stay valid after the arguments are
// gone. The first gives the host name, the second the address list.
HostSources Sources(std::string host_name, std::vector<InterfaceAddress> addresses) {
    return {[host_name] { return host_name; }, [addresses] { return addresses; }};
}

// The values carry a trailing space and newline, which the queries must trim ("Ltd. \n" becomes
// "Ltd."). An unknown property gives empty text, and class names are matched case-sensitively, so
// the lowercase class also gives empty text.
TEST(LinuxSystemProperties, BoardAndHostNameFromTheirSources) {
    FakeRoot tree;
    tree.WriteDmi("board_vendor", "Gigabyte Technology Co., Ltd. \n");
    tree.WriteDmi("board_name", "B450M DS3H\n");
    LinuxSystemProperties properties(tree.root(), Sources("office-pc\n", {}));

    EXPECT_EQ(properties.QuerySystemProperty("Win32_BaseBoard", "Manufacturer"),
              "Gigabyte Technology Co., Ltd.");
    EXPECT_EQ(properties.QuerySystemProperty("Win32_BaseBoard", "Product"), "B450M DS3H");
    EXPECT_EQ(properties.QuerySystemProperty("Win32_Bus", "SystemName"), "office-pc");
    EXPECT_EQ(properties.QuerySystemProperty("Win32_BaseBoard", "SerialNumber"), "");
    EXPECT_EQ(properties.QuerySystemProperty("win32_baseboard", "Product"), "");
    EXPECT_EQ(properties.QuerySystemProperty(kAdapterClass, "IPAddress"), "") << "no interfaces";
}

TEST(LinuxSystemProperties, MissingFilesGiveEmptyText) {
    // A root that does not exist and an empty host name: every query answers with empty text
    // rather than failing.
    LinuxSystemProperties properties("/no/such/root", Sources("", {}));
    EXPECT_EQ(properties.QuerySystemProperty("Win32_BaseBoard", "Manufacturer"), "");
    EXPECT_EQ(properties.QuerySystemProperty("Win32_BaseBoard", "Product"), "");
    EXPECT_EQ(properties.QuerySystemProperty("Win32_Bus", "SystemName"), "");
}

// Each entry reads: name, loopback flag, up flag, family, address. The first interface that is up
// and not loopback, in list order, is wlan0 (eth0 is down). Its IPv4 addresses come first in their
// order, then its IPv6 ones, all joined by ", ". eth1 is live too, but it is not the first, so it
// is left out.
TEST(LinuxSystemProperties, AddressesOfTheFirstLiveInterfaceIpv4First) {
    struct Case {
        const char* what;
        std::vector<InterfaceAddress> entries;
        std::string expected;
    };
    const Case cases[] = {
        {"loopback and down interfaces are skipped; IPv4 comes before IPv6",
         {{"lo", true, true, Family::kIpv4, "127.0.0.1"},
          {"eth0", false, false, Family::kIpv4, "10.0.0.5"},
          {"wlan0", false, true, Family::kIpv6, "fe80::1"},
          {"lo", true, true, Family::kIpv6, "::1"},
          {"wlan0", false, true, Family::kIpv4, "192.168.1.20"},
          {"eth1", false, true, Family::kIpv4, "172.16.0.2"},
          {"wlan0", false, true, Family::kIpv6, "2001:db8::20"},
          {"wlan0", false, true, Family::kIpv4, "192.168.1.21"}},
         "192.168.1.20, 192.168.1.21, fe80::1, 2001:db8::20"},
        {"an interface with IPv6 addresses only",
         {{"eth0", false, true, Family::kIpv6, "fe80::2"}},
         "fe80::2"},
        {"only loopback and down interfaces",
         {{"lo", true, true, Family::kIpv4, "127.0.0.1"},
          {"eth0", false, false, Family::kIpv4, "10.0.0.5"}},
         ""},
    };
    // Each case builds a fresh object over a missing root, so only the address source affects the
    // answer.
    for (const Case& c : cases) {
        LinuxSystemProperties properties("/no/such/root", Sources("host", c.entries));
        EXPECT_EQ(properties.QuerySystemProperty(kAdapterClass, "IPAddress"), c.expected) << c.what;
    }
}

// The real sources run on any host; what they find depends on it, but they must not fail.
TEST(LinuxSystemProperties, SystemSourcesAnswer) {
    // Runs the real host-name and interface sources. Only the form of the results is checked,
    // since the values depend on the machine; an empty interface list passes.
    EXPECT_FALSE(ReadHostName().empty());
    for (const InterfaceAddress& entry : ListInterfaceAddresses()) {
        EXPECT_FALSE(entry.interface.empty());
        EXPECT_FALSE(entry.address.empty());
    }
}

}  // namespace
}  // namespace raid::os::linux_os
