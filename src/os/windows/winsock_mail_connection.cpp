/*
 * Carries mail traffic over one non-blocking TCP socket. The constructor starts Winsock for each
 * object and the destructor ends it. Open resolves the endpoint through LookUpServer and keeps the
 * first address that connects. Write and ReadLine loop over send and recv, and call WaitFor
 * whenever the socket would block. WaitFor waits with select, in slices when the endpoint asks for
 * them, and checks the stop flag before each one. Bytes that arrive after a returned line stay in
 * received_ until Close empties it. Failures are thrown as connection errors that name the
 * endpoint.
 */
#include "os/windows/winsock_mail_connection.hpp"

#include "os/windows/server_lookup.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

namespace raid::os::windows {

namespace {

constexpr std::size_t kReceiveChunk = 4096;
constexpr std::string_view kFallbackHostName = "localhost";
constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

// Turns a Winsock error code into the system's message text.
std::string SystemText(int error) {
    return std::system_category().message(error);
}

SOCKET Handle(std::uintptr_t socket) {
    return static_cast<SOCKET>(socket);
}

// Time left until `deadline` as a select timeout, clamped to zero once it has passed: 2.5 s left
// gives {2, 500000}.
timeval TimeUntil(platform::MailConnection::Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    const long long micros = std::max<long long>(left.count(), 0);
    return {static_cast<long>(micros / 1'000'000), static_cast<long>(micros % 1'000'000)};
}

}  // namespace

WinsockMailConnection::WinsockMailConnection()
    : socket_(static_cast<std::uintptr_t>(INVALID_SOCKET)) {
    WSADATA data{};
    // A failed WSAStartup is kept rather than thrown, so construction succeeds and Open reports
    // the cause.
    startup_error_ = WSAStartup(kWinsockVersion, &data);
    started_ = startup_error_ == 0;
}

WinsockMailConnection::~WinsockMailConnection() {
    Close();
    if (started_) {
        WSACleanup();
    }
}

std::string WinsockMailConnection::Where() const {
    return platform::EndpointText(endpoint_);
}

void WinsockMailConnection::FailSystem(std::string_view what, int error) const {
    platform::ThrowConnectionError(endpoint_, what, SystemText(error));
}

void WinsockMailConnection::FailTimeout() const {
    platform::ThrowNoAnswer(endpoint_);
}

void WinsockMailConnection::FailNoTls() const {
    throw platform::MailConnectionError(fmt::format(
        "{}: TLS is not available on this system yet; use a server that accepts mail without "
        "TLS, or set TLS to none",
        Where()));
}

bool WinsockMailConnection::IsOpen() const {
    return Handle(socket_) != INVALID_SOCKET;
}

void WinsockMailConnection::WaitFor(bool for_write, Deadline deadline) const {
    // With sliced waits, select returns at least once every kMailWaitSlice, so the stop flag and
    // while_waiting run between slices; without them, one select covers the whole time up to
    // `deadline`.
    const bool sliced_waits = platform::WaitsInSlices(endpoint_);
    for (;;) {
        // Looked at before every slice, so a server that trickles bytes cannot hold it off.
        if (platform::StopAsked(endpoint_)) {
            platform::ThrowAbandoned(endpoint_);
        }
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(Handle(socket_), &ready);
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(Handle(socket_), &failed);
        const auto slice_end = std::chrono::steady_clock::now() + platform::kMailWaitSlice;
        // The slice that would reach past `deadline` is not sliced, so when it times out,
        // FailTimeout follows.
        const bool sliced = sliced_waits && slice_end < deadline;
        timeval wait = TimeUntil(sliced ? slice_end : deadline);
        // Winsock ignores the first argument. For a connect, Winsock marks a failed attempt in the
        // failed set, so either set counting ends the wait and the caller reads the cause.
        const int count =
            select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &wait);
        if (count == SOCKET_ERROR) {
            FailSystem("cannot wait for the server", WSAGetLastError());
        }
        if (count > 0) {
            return;
        }
        if (!sliced) {
            FailTimeout();
        }
        if (endpoint_.while_waiting) {
            endpoint_.while_waiting();
        }
    }
}

void WinsockMailConnection::Open(const platform::MailEndpoint& endpoint) {
    // Closing first means a reopened connection never keeps the old socket or buffered bytes.
    Close();
    endpoint_ = endpoint;
    if (!started_) {
        FailSystem("cannot start Windows sockets", startup_error_);
    }
    if (endpoint_.implicit_tls) {
        FailNoTls();
    }
    // One deadline covers the look-up and every connect attempt together.
    const Deadline deadline = std::chrono::steady_clock::now() + endpoint_.time_limit;
    const std::shared_ptr<const ServerLookup> lookup = LookUpServer(endpoint_, deadline);
    if (lookup->status != 0) {
        FailSystem("cannot find the mail server", lookup->status);
    }
    // This is the error reported when the look-up gave no addresses at all.
    int last_error = WSAECONNREFUSED;
    for (const addrinfo* address = lookup->found.get(); address != nullptr;
         address = address->ai_next) {
        const SOCKET handle = socket(address->ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (handle == INVALID_SOCKET) {
            last_error = WSAGetLastError();
            continue;
        }
        // Stored before the connect, so that Close on any failure path closes this socket.
        socket_ = static_cast<std::uintptr_t>(handle);
        u_long non_blocking = 1;
        int error = 0;
        if (ioctlsocket(handle, FIONBIO, &non_blocking) != 0) {
            error = WSAGetLastError();
        } else if (connect(handle, address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0) {
            error = WSAGetLastError();
            // A non-blocking connect is in progress: once select reports the socket, SO_ERROR
            // holds 0 when connected, or the connect's error.
            if (error == WSAEWOULDBLOCK) {
                try {
                    WaitFor(true, deadline);
                } catch (...) {
                    // A timeout or a stop abandons all remaining addresses, not just this one.
                    Close();
                    throw;
                }
                int length = sizeof error;
                if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                               &length) != 0) {
                    error = WSAGetLastError();
                }
            }
        }
        if (error == 0) {
            const BOOL on = TRUE;
            if (setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                           sizeof on) != 0) {
                const int cause = WSAGetLastError();
                Close();
                FailSystem("cannot set TCP_NODELAY", cause);
            }
            return;
        }
        // Try the next address; the last failure is the one reported.
        last_error = error;
        Close();
    }
    FailSystem("cannot connect", last_error);
}

void WinsockMailConnection::Write(std::string_view bytes) {
    if (!IsOpen()) {
        throw platform::MailConnectionError(fmt::format("{}: not connected", Where()));
    }
    // One deadline covers the whole write, not each chunk.
    const Deadline deadline = std::chrono::steady_clock::now() + endpoint_.time_limit;
    while (!bytes.empty()) {
        // At most 1 MiB per send keeps the count within int.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        const int sent = send(Handle(socket_), bytes.data(), chunk, 0);
        if (sent != SOCKET_ERROR) {
            // A partial send leaves the rest for the next pass.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            WaitFor(true, deadline);
        } else {
            FailSystem("cannot send", WSAGetLastError());
        }
    }
}

std::string WinsockMailConnection::ReadLine(Deadline deadline) {
    if (!IsOpen()) {
        throw platform::MailConnectionError(fmt::format("{}: not connected", Where()));
    }
    for (;;) {
        bool too_long = false;
        // Buffered lines are returned before any recv, so several lines from one chunk come back
        // over several calls.
        if (std::optional<std::string> line = received_.TakeLine(too_long)) {
            return std::move(*line);
        }
        if (too_long) {
            throw platform::MailConnectionError(
                fmt::format("{}: the server sent a line longer than {} bytes", Where(),
                            platform::kMaxMailLineBytes));
        }
        std::array<char, kReceiveChunk> chunk{};
        const int got = recv(Handle(socket_), chunk.data(), static_cast<int>(chunk.size()), 0);
        // recv returning 0 is the server's orderly shutdown.
        if (got == 0) {
            throw platform::MailConnectionError(
                fmt::format("{}: the server closed the connection", Where()));
        }
        if (got == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                FailSystem("cannot read the server's answer", WSAGetLastError());
            }
            // Unlike in Write, the caller's deadline bounds each wait here.
            WaitFor(false, deadline);
            continue;
        }
        received_.Append(chunk.data(), static_cast<std::size_t>(got));
    }
}

void WinsockMailConnection::StartTls() {
    FailNoTls();
}

void WinsockMailConnection::Close() noexcept {
    if (IsOpen()) {
        closesocket(Handle(socket_));
        socket_ = static_cast<std::uintptr_t>(INVALID_SOCKET);
    }
    // Dropping received_ keeps the leftovers of one connection out of the next.
    received_.clear();
}

std::string WinsockMailConnection::LocalHostName() {
    std::array<char, 256> name{};
    // One byte is left out of the size and stays zero, so the name is terminated even when
    // gethostname fills the buffer.
    if (!started_ || gethostname(name.data(), static_cast<int>(name.size() - 1)) != 0) {
        return std::string(kFallbackHostName);
    }
    return name.data();
}

}  // namespace raid::os::windows
