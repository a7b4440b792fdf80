#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/mail_connection.hpp"

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace raid::os::linux_os {

// A mail connection over a TCP socket (TCP_NODELAY, non-blocking, every wait bounded by
// poll), secured by OpenSSL when asked: at once (implicit TLS) or after STARTTLS. The server's
// certificate is verified against OpenSSL's default trust store (SSL_CERT_FILE and
// SSL_CERT_DIR point it elsewhere), and its name or IP address must match the host asked for;
// names are also sent as SNI. TLS 1.2 at least.
class TlsMailConnection final : public platform::MailConnection {
  public:
    TlsMailConnection();
    ~TlsMailConnection() override;
    TlsMailConnection(const TlsMailConnection&) = delete;
    TlsMailConnection& operator=(const TlsMailConnection&) = delete;

    void Open(const platform::MailEndpoint& endpoint) override;
    void Write(std::string_view bytes) override;
    std::string ReadLine(Deadline deadline) override;
    void StartTls() override;
    void Close() noexcept override;
    bool IsOpen() const override { return fd_ >= 0; }
    std::string LocalHostName() override;

  private:
    struct TlsDeleter {
        void operator()(SSL* ssl) const;
        void operator()(SSL_CTX* context) const;
    };

    std::string Where() const;
    [[noreturn]] void FailSystem(std::string_view what, int error) const;
    [[noreturn]] void FailTimeout() const;
    [[noreturn]] void FailTls(std::string_view what, int error) const;
    Deadline NextDeadline() const;
    // Waits until the socket is ready for `events` (poll flags) or `deadline` passes.
    void WaitFor(short events, Deadline deadline) const;
    void ConnectSocket(Deadline deadline);
    void Handshake(Deadline deadline);
    // Waits as OpenSSL asks after a call that returned `result`; false when it is not a wait.
    bool WaitForTls(int result, Deadline deadline);
    std::size_t Receive(char* buffer, std::size_t size, Deadline deadline);

    platform::MailEndpoint endpoint_;
    int fd_ = -1;
    std::unique_ptr<SSL_CTX, TlsDeleter> context_;
    std::unique_ptr<SSL, TlsDeleter> ssl_;
    platform::MailLineBuffer received_;  // bytes read past the last line handed out
};

}  // namespace raid::os::linux_os
