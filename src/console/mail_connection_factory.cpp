/*
 * Returns a new, unopened connection to a mail server for this platform (Winsock on Windows, TLS
 * elsewhere), owned by the caller.
 */
#include "console/mail_connection_factory.hpp"

#ifdef _WIN32
#include "os/windows/winsock_mail_connection.hpp"
#else
#include "os/linux/tls_mail_connection.hpp"
#endif

namespace raid::console {

std::unique_ptr<platform::MailConnection> MakeMailConnection() {
#ifdef _WIN32
    return std::make_unique<os::windows::WinsockMailConnection>();
#else
    return std::make_unique<os::linux_os::TlsMailConnection>();
#endif
}

}  // namespace raid::console
