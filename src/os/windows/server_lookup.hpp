#pragma once

#include <memory>

#include "platform/mail_connection.hpp"

struct addrinfo;

namespace raid::os::windows {

struct AddressesFree {
    void operator()(addrinfo* addresses) const;
};

// The addresses of a mail server as the name service gave them.
struct ServerLookup {
    int status = 0;  // getaddrinfo's result, a Winsock error code: 0 when found
    std::unique_ptr<addrinfo, AddressesFree> found;
};

// Looks the endpoint's host and port up so that the wait obeys the endpoint's time limit
// (`deadline`), its stop flag and its `while_waiting`, as every other wait of a connection does
// (platform::RunWaited).
std::shared_ptr<const ServerLookup> LookUpServer(const platform::MailEndpoint& endpoint,
                                                 platform::MailConnection::Deadline deadline);

}  // namespace raid::os::windows
