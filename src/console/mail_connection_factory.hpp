#pragma once

#include <memory>

#include "platform/mail_connection.hpp"

namespace raid::console {

// A closed connection to a mail server, of this system's kind: OpenSSL-secured sockets on
// Linux, Winsock on Windows.
std::unique_ptr<platform::MailConnection> MakeMailConnection();

}  // namespace raid::console
