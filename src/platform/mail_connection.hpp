#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace raid::platform {

// How a mail connection failed.
enum class ConnectionFailure {
    kBroken,     // refused, lost, or not speaking mail: the system's or TLS library's words
    kNoAnswer,   // a wait ran out
    kAbandoned,  // the owner asked to stop while a wait lasted
};

// Why a mail connection failed, in words that name the server ("mail.example.com:587") and
// carry the system's or the TLS library's own text.
class MailConnectionError : public std::runtime_error {
  public:
    explicit MailConnectionError(const std::string& what,
                                 ConnectionFailure failure = ConnectionFailure::kBroken)
        : std::runtime_error(what), failure_(failure) {}

    ConnectionFailure failure() const { return failure_; }

  private:
    ConnectionFailure failure_;
};

// Where to connect and how long any one wait may last.
struct MailEndpoint {
    std::string host;  // a name or an IPv4/IPv6 address
    std::uint16_t port = 25;
    bool implicit_tls = false;  // TLS from the first byte (port 465), not after STARTTLS
    std::chrono::seconds time_limit{30};
    // Called about every kMailWaitSlice while a wait lasts, so that a window keeps drawing;
    // may be empty.
    std::function<void()> while_waiting = {};
    // Set by another thread to give the connection up: every wait looks at it at least every
    // kMailWaitSlice and then fails as abandoned. May be null; must outlive the connection.
    const std::atomic<bool>* stop = nullptr;
};

// How long a wait runs before `while_waiting` is called again and `stop` is looked at.
inline constexpr std::chrono::milliseconds kMailWaitSlice{100};

// Whether a wait must be cut into slices of kMailWaitSlice.
inline bool WaitsInSlices(const MailEndpoint& endpoint) {
    return endpoint.while_waiting || endpoint.stop != nullptr;
}

// Whether the owner asked to give the connection up.
inline bool StopAsked(const MailEndpoint& endpoint) {
    return endpoint.stop != nullptr && endpoint.stop->load(std::memory_order_relaxed);
}

// One TCP connection to a mail server, optionally secured by TLS. Every wait is bounded: the
// connection (and the TLS handshake) by the endpoint's time limit, each read by the deadline
// given, each write by the time limit, and every wait ends at once (within kMailWaitSlice) when
// the endpoint's `stop` turns true. A wait that runs out fails with
// "<host>:<port>: no answer in N s", one given up with ConnectionFailure::kAbandoned; every
// other failure names "<host>:<port>" and its cause.
class MailConnection {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~MailConnection() = default;

    // Resolves the host and connects to it; with implicit TLS also completes the handshake,
    // verifying the server's certificate and its name or address.
    virtual void Open(const MailEndpoint& endpoint) = 0;
    // Sends all of `bytes`.
    virtual void Write(std::string_view bytes) = 0;
    // The next line the server sent, without its LF (a CR before it is left in place). Fails
    // when the connection closes or `deadline` passes first, or the line is unreasonably long.
    virtual std::string ReadLine(Deadline deadline) = 0;
    // Starts TLS on the open connection (after the server accepted STARTTLS), verifying the
    // certificate as Open does.
    virtual void StartTls() = 0;
    // Closes the connection at once; nothing is waited for. Safe to call when closed.
    virtual void Close() noexcept = 0;
    virtual bool IsOpen() const = 0;
    // This computer's host name, as a mail server is greeted with.
    virtual std::string LocalHostName() = 0;
};

// The longest line a server may send before the connection gives up on it.
inline constexpr std::size_t kMaxMailLineBytes = 64 * 1024;

// The bytes a server sent and not yet handed out as lines.
class MailLineBuffer {
  public:
    void Append(const char* bytes, std::size_t count) { bytes_.append(bytes, count); }
    // The next line that has arrived whole, without its LF (a CR before it stays); nothing
    // while the line end is still to come. `too_long` is set when more than kMaxMailLineBytes
    // wait without a line end: the server is not speaking mail.
    std::optional<std::string> TakeLine(bool& too_long) {
        const auto end = bytes_.find('\n');
        too_long = end == std::string::npos && bytes_.size() > kMaxMailLineBytes;
        if (end == std::string::npos) {
            return std::nullopt;
        }
        std::string line = bytes_.substr(0, end);
        bytes_.erase(0, end + 1);
        return line;
    }
    bool empty() const { return bytes_.empty(); }
    void clear() { bytes_.clear(); }

  private:
    std::string bytes_;
};

// "<host>:<port>", as every failure of a connection names its server.
inline std::string EndpointText(const MailEndpoint& endpoint) {
    return endpoint.host + ":" + std::to_string(endpoint.port);
}

// A failure of the connection to `endpoint`: "<host>:<port>: what: cause".
[[noreturn]] inline void ThrowConnectionError(const MailEndpoint& endpoint, std::string_view what,
                                              std::string_view cause) {
    throw MailConnectionError(EndpointText(endpoint) + ": " + std::string(what) + ": " +
                              std::string(cause));
}

// A wait that ran out: "<host>:<port>: no answer in N s".
[[noreturn]] inline void ThrowNoAnswer(const MailEndpoint& endpoint) {
    throw MailConnectionError(EndpointText(endpoint) + ": no answer in " +
                                  std::to_string(endpoint.time_limit.count()) + " s",
                              ConnectionFailure::kNoAnswer);
}

// A wait given up because the owner asked: "<host>:<port>: abandoned: the mail was stopped".
[[noreturn]] inline void ThrowAbandoned(const MailEndpoint& endpoint) {
    throw MailConnectionError(EndpointText(endpoint) + ": abandoned: the mail was stopped",
                              ConnectionFailure::kAbandoned);
}

}  // namespace raid::platform
