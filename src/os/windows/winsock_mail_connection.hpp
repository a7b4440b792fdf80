#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mail_connection.hpp"

namespace raid::os::windows {

// A mail connection over a Winsock TCP socket (TCP_NODELAY, non-blocking, every wait bounded
// by select). Plain connections only for now: TLS, implicit or by STARTTLS, fails with a
// message that says so. The next step is TLS through the system's SChannel
// (InitializeSecurityContext over this socket), verified against the Windows certificate store.
class WinsockMailConnection final : public platform::MailConnection {
  public:
    WinsockMailConnection();
    ~WinsockMailConnection() override;
    WinsockMailConnection(const WinsockMailConnection&) = delete;
    WinsockMailConnection& operator=(const WinsockMailConnection&) = delete;

    void Open(const platform::MailEndpoint& endpoint) override;
    void Write(std::string_view bytes) override;
    std::string ReadLine(Deadline deadline) override;
    void StartTls() override;
    void Close() noexcept override;
    bool IsOpen() const override;
    std::string LocalHostName() override;

  private:
    std::string Where() const;
    [[noreturn]] void FailSystem(std::string_view what, int error) const;
    [[noreturn]] void FailTimeout() const;
    [[noreturn]] void FailNoTls() const;
    // Waits until the socket can be written (`for_write`) or read, or `deadline` passes.
    void WaitFor(bool for_write, Deadline deadline) const;

    platform::MailEndpoint endpoint_;
    std::uintptr_t socket_;  // a SOCKET; INVALID_SOCKET when closed
    bool started_ = false;   // WSAStartup succeeded
    int startup_error_ = 0;
    platform::MailLineBuffer received_;
};

}  // namespace raid::os::windows
