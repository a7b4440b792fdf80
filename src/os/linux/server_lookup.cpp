/*
 * Resolves a mail endpoint's host and port to stream addresses with getaddrinfo, in work handed to
 * RunWaited along with the endpoint and deadline. The result goes into a shared ServerLookup,
 * which holds the status, errno and the address list, freed through AddressesFree.
 */
#include "os/linux/server_lookup.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "platform/waited_call.hpp"

namespace raid::os::linux_os {

void AddressesFree::operator()(addrinfo* addresses) const {
    freeaddrinfo(addresses);
}

std::shared_ptr<const ServerLookup> LookUpServer(const platform::MailEndpoint& endpoint,
                                                 platform::MailConnection::Deadline deadline) {
    return platform::RunWaited<ServerLookup>(
        endpoint, deadline,
        [host = endpoint.host, port = std::to_string(endpoint.port)](ServerLookup& lookup) {
            addrinfo hints{};
            // AF_UNSPEC asks for both IPv4 and IPv6 results; SOCK_STREAM limits them to stream
            // entries.
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            lookup.status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            // errno is read straight after the call, where an EAI_SYSTEM status leaves its cause.
            lookup.system_error = errno;
            // Ownership passes to `found`, so freeaddrinfo runs when the lookup is released; on
            // failure the pointer stays null.
            lookup.found.reset(found);
        });
}

}  // namespace raid::os::linux_os
