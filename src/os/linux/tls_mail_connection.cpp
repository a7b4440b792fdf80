/*
 * Connects to a mail server over TCP, optionally inside TLS, and writes bytes and reads lines
 * within deadlines. Open resolves the host with LookUpServer, tries each address with a
 * non-blocking connect, and runs the TLS handshake at once when implicit_tls is set; otherwise
 * StartTls runs it later and refuses if input is already buffered. Write and Receive use OpenSSL
 * while ssl_ is set and plain send/recv before that. Every wait goes through WaitFor, which polls
 * in slices, checks for a stop request and calls while_waiting. Close releases TLS state, the
 * socket and buffered input, and the destructor calls it.
 */
#include "os/linux/tls_mail_connection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <array>
#include <cerrno>
#include <system_error>

#include "os/linux/linux_system_properties.hpp"
#include "os/linux/server_lookup.hpp"

namespace raid::os::linux_os {

namespace {

// Size of each read ReadLine asks for; a longer line is gathered over several reads in received_.
constexpr std::size_t kReceiveChunk = 4096;
// What a server is greeted with when this computer has no name.
constexpr std::string_view kFallbackHostName = "localhost";

std::string SystemText(int error) {
    return std::generic_category().message(error);
}

// Every error OpenSSL queued on this thread, oldest first, joined by "; ".
std::string TakeTlsErrors() {
    // ERR_get_error removes the oldest code and returns 0 once the queue is empty, which ends the
    // loop and leaves the queue clear for the next call.
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        std::array<char, 256> buffer{};
        ERR_error_string_n(code, buffer.data(), buffer.size());
        text += (text.empty() ? "" : "; ") + std::string(buffer.data());
    }
    return text;
}

bool IsIpAddress(const std::string& host) {
    // One in6_addr is big enough for either family, so both parses share it; only the result is
    // used.
    in6_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Keeps a peer's closed socket from killing the process with SIGPIPE while OpenSSL writes
// (it writes with write(), which has no MSG_NOSIGNAL): the signal is blocked on this thread
// and one raised meanwhile is taken back.
class SigpipeBlock {
  public:
    // A SIGPIPE already pending before the block is remembered so that the destructor takes back
    // only one raised while blocked.
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            // A zero timeout makes sigtimedwait return at once, consuming the pending SIGPIPE
            // rather than letting it arrive when the old mask returns.
            const timespec no_wait{};
            sigtimedwait(&pipe_, nullptr, &no_wait);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool was_pending_ = false;
};

int MillisecondsUntil(platform::MailConnection::Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Gives 0 once the deadline has passed and caps at 2^30 so the int cast cannot overflow; 1500
    // ms left gives 1500.
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

}  // namespace

void TlsMailConnection::TlsDeleter::operator()(SSL* ssl) const {
    SSL_free(ssl);
}
void TlsMailConnection::TlsDeleter::operator()(SSL_CTX* context) const {
    SSL_CTX_free(context);
}

TlsMailConnection::TlsMailConnection() = default;

TlsMailConnection::~TlsMailConnection() {
    Close();
}

std::string TlsMailConnection::Where() const {
    return platform::EndpointText(endpoint_);
}

void TlsMailConnection::FailSystem(std::string_view what, int error) const {
    platform::ThrowConnectionError(endpoint_, what, SystemText(error));
}

void TlsMailConnection::FailTimeout() const {
    platform::ThrowNoAnswer(endpoint_);
}

void TlsMailConnection::FailTls(std::string_view what, int error) const {
    std::string cause = TakeTlsErrors();
    if (cause.empty()) {
        // errno is read here, so every caller sets errno to 0 before its OpenSSL call; without
        // that a stale value would be reported as the cause.
        cause = error == SSL_ERROR_SYSCALL && errno != 0 ? SystemText(errno)
                                                         : "the server closed the connection";
    }
    throw platform::MailConnectionError(fmt::format("{}: {}: {}", Where(), what, cause));
}

platform::MailConnection::Deadline TlsMailConnection::NextDeadline() const {
    // Each call gets a fresh limit of time_limit from now; Open shares one deadline across lookup,
    // connect and handshake.
    return std::chrono::steady_clock::now() + endpoint_.time_limit;
}

void TlsMailConnection::WaitFor(short events, Deadline deadline) const {
    const bool sliced = platform::WaitsInSlices(endpoint_);
    for (;;) {
        // Looked at before every slice, so a server that trickles bytes cannot hold it off.
        if (platform::StopAsked(endpoint_)) {
            platform::ThrowAbandoned(endpoint_);
        }
        pollfd entry{fd_, events, 0};
        const int left = MillisecondsUntil(deadline);
        // If the slice were 200 ms and 150 ms were left, min gives 150, which equals left, so a
        // quiet poll then fails with no answer.
        const int slice =
            sliced ? std::min(left, static_cast<int>(platform::kMailWaitSlice.count())) : left;
        const int ready = poll(&entry, 1, slice);
        if (ready > 0) {
            return;
        }
        if (ready < 0 && errno != EINTR) {
            FailSystem("cannot wait for the server", errno);
        }
        // Only a poll that ran to the deadline fails; a timed-out shorter slice or an EINTR just
        // loops.
        if (ready == 0 && slice == left) {
            FailTimeout();
        }
        if (endpoint_.while_waiting) {
            endpoint_.while_waiting();
        }
    }
}

void TlsMailConnection::Open(const platform::MailEndpoint& endpoint) {
    // Closing first releases any earlier socket and TLS state before endpoint_ is replaced.
    Close();
    endpoint_ = endpoint;
    const Deadline deadline = NextDeadline();
    ConnectSocket(deadline);
    if (endpoint_.implicit_tls) {
        Handshake(deadline);
    }
}

void TlsMailConnection::ConnectSocket(Deadline deadline) {
    const std::shared_ptr<const ServerLookup> lookup = LookUpServer(endpoint_, deadline);
    if (lookup->status != 0) {
        throw platform::MailConnectionError(
            fmt::format("{}: cannot find the mail server: {}", Where(),
                        lookup->status == EAI_SYSTEM ? SystemText(lookup->system_error)
                                                     : std::string(gai_strerror(lookup->status))));
    }
    // Starting from ECONNREFUSED gives a cause even when the lookup yields no address.
    int last_error = ECONNREFUSED;
    for (const addrinfo* address = lookup->found.get(); address != nullptr;
         address = address->ai_next) {
        // Non-blocking so connect and all later I/O are bounded by the deadline through WaitFor.
        fd_ = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            last_error = errno;
            continue;
        }
        int error = 0;
        if (connect(fd_, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            // EINPROGRESS means the connect goes on; a writable socket means it ended and SO_ERROR
            // tells how. A timeout or stop while waiting closes the socket before rethrowing.
            if (error == EINPROGRESS) {
                try {
                    WaitFor(POLLOUT, deadline);
                } catch (...) {
                    Close();
                    throw;
                }
                socklen_t length = sizeof error;
                if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
        }
        if (error == 0) {
            const int on = 1;
            // Short mail commands go out at once instead of being held back to be coalesced.
            if (setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
                const int cause = errno;
                Close();
                FailSystem("cannot set TCP_NODELAY", cause);
            }
            return;
        }
        // A failed address is closed and the next one tried; if none connects, the last error is
        // reported.
        last_error = error;
        Close();
    }
    FailSystem("cannot connect", last_error);
}

void TlsMailConnection::StartTls() {
    // Bytes buffered before the handshake arrived in the clear and would otherwise be read later
    // as if they had come over TLS.
    if (!received_.empty()) {
        // Anything sent before the handshake could be an attacker's reply to what follows.
        throw platform::MailConnectionError(
            fmt::format("{}: the server sent more than its STARTTLS answer before TLS started; "
                        "refusing the connection",
                        Where()));
    }
    Handshake(NextDeadline());
}

bool TlsMailConnection::WaitForTls(int result, Deadline deadline) {
    // OpenSSL may need the socket readable during a write or writable during a read; false means a
    // real error the caller must report.
    const int error = SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_WANT_READ) {
        WaitFor(POLLIN, deadline);
        return true;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
        WaitFor(POLLOUT, deadline);
        return true;
    }
    return false;
}

void TlsMailConnection::Handshake(Deadline deadline) {
    // A fresh context per handshake; the queue is cleared so FailTls reports only errors of this
    // setup.
    ERR_clear_error();
    context_.reset(SSL_CTX_new(TLS_client_method()));
    if (!context_) {
        FailTls("cannot set up TLS", SSL_ERROR_SSL);
    }
    SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
    if (SSL_CTX_set_default_verify_paths(context_.get()) != 1) {
        FailTls("cannot load the trusted certificates", SSL_ERROR_SSL);
    }
    // With SSL_VERIFY_PEER the handshake fails when the chain does not verify against the default
    // trusted certificates loaded above.
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    ssl_.reset(SSL_new(context_.get()));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1) {
        FailTls("cannot set up TLS", SSL_ERROR_SSL);
    }
    const bool is_address = IsIpAddress(endpoint_.host);
    // An IP literal is checked against the certificate's addresses and sent without SNI; a name is
    // checked as a host name and also sent as SNI.
    const bool named =
        is_address
            ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), endpoint_.host.c_str()) == 1
            : SSL_set1_host(ssl_.get(), endpoint_.host.c_str()) == 1 &&
                  SSL_set_tlsext_host_name(ssl_.get(), endpoint_.host.c_str()) == 1;
    if (!named) {
        FailTls("cannot ask TLS for this server name", SSL_ERROR_SSL);
    }
    // SSL_connect writes to the socket, so SIGPIPE stays blocked for the whole handshake.
    SigpipeBlock no_sigpipe;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int result = SSL_connect(ssl_.get());
        if (result == 1) {
            return;
        }
        if (WaitForTls(result, deadline)) {
            continue;
        }
        const long verified = SSL_get_verify_result(ssl_.get());
        // A failed certificate check is reported with its own reason, which says more than the
        // generic handshake error.
        if (verified != X509_V_OK) {
            throw platform::MailConnectionError(fmt::format(
                "{}: the server's certificate is not accepted: {}; check the server name, or "
                "install the certificate of the authority that signed it",
                Where(), X509_verify_cert_error_string(verified)));
        }
        FailTls("TLS handshake failed", SSL_get_error(ssl_.get(), result));
    }
}

void TlsMailConnection::Write(std::string_view bytes) {
    if (fd_ < 0) {
        throw platform::MailConnectionError(fmt::format("{}: not connected", Where()));
    }
    // One deadline covers the whole buffer; the loop ends only when every byte is sent or an error
    // is thrown.
    const Deadline deadline = NextDeadline();
    SigpipeBlock no_sigpipe;
    while (!bytes.empty()) {
        if (ssl_) {
            ERR_clear_error();
            errno = 0;
            std::size_t written = 0;
            const int result = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written);
            if (result == 1) {
                // Only the reported count is dropped, so bytes not yet taken are sent on the next
                // pass.
                bytes.remove_prefix(written);
            } else if (!WaitForTls(result, deadline)) {
                FailTls("cannot send", SSL_get_error(ssl_.get(), result));
            }
            continue;
        }
        // Before TLS, MSG_NOSIGNAL prevents SIGPIPE; EAGAIN waits for room and EINTR just retries.
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitFor(POLLOUT, deadline);
        } else if (errno != EINTR) {
            FailSystem("cannot send", errno);
        }
    }
}

std::size_t TlsMailConnection::Receive(char* buffer, std::size_t size, Deadline deadline) {
    for (;;) {
        if (ssl_) {
            ERR_clear_error();
            errno = 0;
            std::size_t read = 0;
            const int result = SSL_read_ex(ssl_.get(), buffer, size, &read);
            if (result == 1) {
                return read;
            }
            const int error = SSL_get_error(ssl_.get(), result);
            // A TLS close notice, or end of file with no errno and no queued error, counts as an
            // orderly close and returns 0 like recv does.
            if (error == SSL_ERROR_ZERO_RETURN ||
                (error == SSL_ERROR_SYSCALL && errno == 0 && ERR_peek_error() == 0)) {
                return 0;
            }
            if (!WaitForTls(result, deadline)) {
                FailTls("cannot read the server's answer", error);
            }
            continue;
        }
        const ssize_t got = recv(fd_, buffer, size, 0);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitFor(POLLIN, deadline);
        } else if (errno != EINTR) {
            FailSystem("cannot read the server's answer", errno);
        }
    }
}

std::string TlsMailConnection::ReadLine(Deadline deadline) {
    if (fd_ < 0) {
        throw platform::MailConnectionError(fmt::format("{}: not connected", Where()));
    }
    for (;;) {
        bool too_long = false;
        // A complete buffered line is returned before any read, so lines already received need no
        // wait.
        if (std::optional<std::string> line = received_.TakeLine(too_long)) {
            return std::move(*line);
        }
        // TakeLine gave no line and set too_long, so the buffer is not grown further.
        if (too_long) {
            throw platform::MailConnectionError(
                fmt::format("{}: the server sent a line longer than {} bytes", Where(),
                            platform::kMaxMailLineBytes));
        }
        std::array<char, kReceiveChunk> chunk{};
        const std::size_t got = Receive(chunk.data(), chunk.size(), deadline);
        // recv or TLS reported an orderly close before a full line arrived.
        if (got == 0) {
            throw platform::MailConnectionError(
                fmt::format("{}: the server closed the connection", Where()));
        }
        received_.Append(chunk.data(), got);
    }
}

// noexcept because the destructor calls it; errors are cleared so a failed shutdown does not leak
// into later messages on this thread.
void TlsMailConnection::Close() noexcept {
    if (ssl_) {
        // One try at a polite close; nothing is waited for.
        SigpipeBlock no_sigpipe;
        ERR_clear_error();
        SSL_shutdown(ssl_.get());
        ERR_clear_error();
    }
    ssl_.reset();
    context_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Leftover input is dropped so the next connection starts empty, as StartTls requires.
    received_.clear();
}

std::string TlsMailConnection::LocalHostName() {
    const std::string name = ReadHostName();
    // An empty host name is replaced by kFallbackHostName so the greeting always carries a name.
    return name.empty() ? std::string(kFallbackHostName) : name;
}

}  // namespace raid::os::linux_os
