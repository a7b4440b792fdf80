/*
 * Resolves a mail endpoint's host and port to TCP addresses inside a wait run by
 * platform::RunWaited, which hands back a shared, read-only ServerLookup. The work function
 * brackets getaddrinfo with its own WSAStartup and WSACleanup, and leaves the result code in
 * status and the address list in found, whose deleter AddressesFree gives it back through
 * freeaddrinfo.
 */
#include "os/windows/server_lookup.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <string>

#include "platform/waited_call.hpp"

namespace raid::os::windows {

namespace {

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

}  // namespace

void AddressesFree::operator()(addrinfo* addresses) const {
    freeaddrinfo(addresses);
}

std::shared_ptr<const ServerLookup> LookUpServer(const platform::MailEndpoint& endpoint,
                                                 platform::MailConnection::Deadline deadline) {
    // Host and port are captured by value, the port as decimal text (587 becomes "587"), so the
    // work function keeps its own copies.
    return platform::RunWaited<ServerLookup>(
        endpoint, deadline,
        [host = endpoint.host, port = std::to_string(endpoint.port)](ServerLookup& lookup) {
            // Winsock stays started for this thread even when the connection that asked is
            // gone before the look-up ends.
            WSADATA data{};
            const int started = WSAStartup(kWinsockVersion, &data);
            if (started != 0) {
                // WSAStartup's own error code stands in status, and found stays empty.
                lookup.status = started;
                return;
            }
            addrinfo hints{};
            // AF_UNSPEC lets both IPv4 and IPv6 addresses come back, while the socket type and
            // protocol keep only TCP entries.
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            addrinfo* found = nullptr;
            lookup.status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            lookup.found.reset(found);
            WSACleanup();
        });
}

}  // namespace raid::os::windows
