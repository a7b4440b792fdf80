/*
 * Answers system property queries from Linux sources. QuerySystemProperty finds the class and
 * property pair in a fixed table and, depending on the table entry, reads the first line of a file
 * below the root, calls the host-name source, or picks the addresses of the first usable interface
 * from the address-list source. Each answer loses its trailing line ends and blanks. ReadHostName
 * and ListInterfaceAddresses are the default sources; HostSources can replace them, and a source
 * left empty gives empty text.
 */
#include "os/linux/linux_system_properties.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <utility>

namespace raid::os::linux_os {

namespace {

enum class Source { kFile, kHostName, kInterfaceAddresses };

struct PropertySource {
    std::string_view class_name;
    std::string_view property;
    Source source;
    std::string_view file;  // below the root, for Source::kFile
};

// Both names must match exactly, and the first matching entry wins. File paths are relative
// because operator/ with an absolute right side would replace root_ instead of going below it.
constexpr std::array<PropertySource, 4> kPropertySources = {{
    {"Win32_BaseBoard", "Manufacturer", Source::kFile, "sys/class/dmi/id/board_vendor"},
    {"Win32_BaseBoard", "Product", Source::kFile, "sys/class/dmi/id/board_name"},
    {"Win32_Bus", "SystemName", Source::kHostName, {}},
    {"Win32_NetworkAdapterConfiguration", "IPAddress", Source::kInterfaceAddresses, {}},
}};

constexpr std::string_view kAddressSeparator = ", ";
constexpr std::string_view kTrailingBlanks = "\n\r\t ";

std::string TrimTrailingBlanks(std::string text) {
    // For empty or all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // everything is erased; "Board \n" becomes "Board".
    text.erase(text.find_last_not_of(kTrailingBlanks) + 1);
    return text;
}

// The first line of a file; empty when it cannot be read.
std::string ReadFirstLine(const std::filesystem::path& path) {
    // A missing or unreadable file leaves the stream failed, so getline extracts nothing and the
    // line stays empty.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The addresses of the first interface that is up, not a loopback and has any: IPv4 first,
// then IPv6, each in listing order, joined by ", ".
std::string FirstInterfaceAddresses(const std::vector<InterfaceAddress>& entries) {
    const auto first = std::find_if(entries.begin(), entries.end(), [](const InterfaceAddress& e) {
        return e.up && !e.loopback && !e.address.empty();
    });
    if (first == entries.end()) {
        return {};
    }
    std::string joined;
    // Two passes over the whole list put IPv4 before IPv6 while keeping listing order within each
    // family.
    for (const auto family : {InterfaceAddress::Family::kIpv4, InterfaceAddress::Family::kIpv6}) {
        for (const InterfaceAddress& entry : entries) {
            if (entry.interface != first->interface || entry.family != family ||
                entry.address.empty()) {
                continue;
            }
            if (!joined.empty()) {
                joined += kAddressSeparator;
            }
            joined += entry.address;
        }
    }
    return joined;
}

}  // namespace

std::string ReadHostName() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    // Any nonzero return gives empty text rather than a partial name; the size passed keeps the
    // array's final zero byte out of the call's reach.
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();  // the last byte stays zero even when the name was cut short
}

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    std::vector<InterfaceAddress> entries;
    ifaddrs* list = nullptr;
    // On failure there is no list to free, so the empty vector is returned at once.
    if (getifaddrs(&list) != 0) {
        return entries;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Entries without an address are skipped before sa_family is read, which would otherwise
        // dereference null.
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        // INET6_ADDRSTRLEN is large enough for the text of either family.
        std::array<char, INET6_ADDRSTRLEN> text{};
        const void* address = nullptr;
        if (family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        } else if (family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        } else {
            continue;  // link-layer and other entries carry no IP address
        }
        if (inet_ntop(family, address, text.data(), text.size()) == nullptr) {
            continue;
        }
        // The interface flags are copied onto each address entry, so any entry can be judged by
        // itself.
        entries.push_back(
            {entry->ifa_name, (entry->ifa_flags & IFF_LOOPBACK) != 0,
             (entry->ifa_flags & IFF_UP) != 0,
             family == AF_INET ? InterfaceAddress::Family::kIpv4 : InterfaceAddress::Family::kIpv6,
             text.data()});
    }
    // The list is freed only after every name and address was copied into strings that the entries
    // own.
    freeifaddrs(list);
    return entries;
}

LinuxSystemProperties::LinuxSystemProperties(std::filesystem::path root, HostSources sources)
    : root_(std::move(root)), sources_(std::move(sources)) {}

std::string LinuxSystemProperties::QuerySystemProperty(std::string_view class_name,
                                                       std::string_view property) {
    const auto mapping = std::find_if(
        kPropertySources.begin(), kPropertySources.end(), [&](const PropertySource& p) {
            return p.class_name == class_name && p.property == property;
        });
    if (mapping == kPropertySources.end()) {
        return {};
    }
    switch (mapping->source) {
        case Source::kFile:
            return TrimTrailingBlanks(ReadFirstLine(root_ / mapping->file));
        case Source::kHostName:
            // An unset std::function is checked first, because calling it would throw
            // std::bad_function_call.
            return sources_.host_name ? TrimTrailingBlanks(sources_.host_name()) : std::string();
        case Source::kInterfaceAddresses:
            return sources_.interface_addresses
                       ? TrimTrailingBlanks(FirstInterfaceAddresses(sources_.interface_addresses()))
                       : std::string();
    }
    // Reached only when source holds a value outside the enumerators.
    return {};
}

}  // namespace raid::os::linux_os
