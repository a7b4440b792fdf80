#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_properties.hpp"

namespace raid::os::linux_os {

// One address of a network interface. Interfaces are listed once per address, in the order
// getifaddrs gives them; each entry carries its interface's state.
struct InterfaceAddress {
    enum class Family { kIpv4, kIpv6 };

    std::string interface;  // "eth0"
    bool loopback = false;
    bool up = false;
    Family family = Family::kIpv4;
    std::string address;  // "192.168.1.20", "fe80::1"
};

// The host name from gethostname; empty when it fails.
std::string ReadHostName();
// The IPv4 and IPv6 addresses of every interface, from getifaddrs; empty when it fails.
std::vector<InterfaceAddress> ListInterfaceAddresses();

// Where the answers that are not files come from: the system's calls unless a test stands in.
struct HostSources {
    std::function<std::string()> host_name = ReadHostName;
    std::function<std::vector<InterfaceAddress>()> interface_addresses = ListInterfaceAddresses;
};

// The host's system properties from Linux sources, for the management class and property pairs
// the console asks for:
//   Win32_BaseBoard Manufacturer                  /sys/class/dmi/id/board_vendor
//   Win32_BaseBoard Product                       /sys/class/dmi/id/board_name
//   Win32_Bus SystemName                          the host name
//   Win32_NetworkAdapterConfiguration IPAddress   the addresses of the first interface that is
//                                                 up, not a loopback and has IPv4 or IPv6
//                                                 addresses: IPv4 first, then IPv6, joined by
//                                                 ", " (like the first adapter configuration
//                                                 with addresses on Windows)
// Names match exactly; any other pair, and a source that cannot be read, gives empty text.
// Values lose trailing line ends and blanks. `root` stands in for "/" so that tests can use a
// tree of their own.
class LinuxSystemProperties final : public platform::SystemProperties {
  public:
    explicit LinuxSystemProperties(std::filesystem::path root = "/", HostSources sources = {});

    std::string QuerySystemProperty(std::string_view class_name,
                                    std::string_view property) override;

  private:
    std::filesystem::path root_;
    HostSources sources_;
};

}  // namespace raid::os::linux_os
