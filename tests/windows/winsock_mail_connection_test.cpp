// The Winsock mail connection against a loopback socket of the test's own.
#include "os/windows/winsock_mail_connection.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace raid::os::windows {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A listening loopback socket: the system completes connections to it, nobody answers
// unless the test does.
class Listener {
  public:
    // The address is zeroed, so port 0 makes the system choose a free loopback port, which
    // getsockname reads back.
    Listener() {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Backlog of 4: the system completes connects into it before any accept().
        listen(socket_, 4);
        int length = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // WSACleanup is called only when WSAStartup succeeded, so every startup is paired with exactly
    // one cleanup.
    ~Listener() {
        closesocket(socket_);
        if (started_) {
            WSACleanup();
        }
    }
    std::uint16_t port() const { return port_; }
    // The connection waiting in the backlog, with a bounded receive.
    SOCKET Accept() const {
        // accept() blocks until the connection opened earlier is in the backlog; a 5000 ms
        // SO_RCVTIMEO then keeps recv on the test side from hanging.
        const SOCKET peer = accept(socket_, nullptr, nullptr);
        const DWORD limit_ms = 5000;
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit_ms),
                   sizeof limit_ms);
        return peer;
    }

  private:
    bool started_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

// Returns the message of a MailConnectionError thrown by the step, or "no failure" if none was
// thrown; any other exception propagates.
std::string Failure(const std::function<void()>& step) {
    try {
        step();
    } catch (const platform::MailConnectionError& error) {
        return error.what();
    }
    return "no failure";
}

// Turns a duration into an absolute deadline counted from now on the steady clock.
platform::MailConnection::Deadline In(std::chrono::seconds time) {
    return std::chrono::steady_clock::now() + time;
}

// The third field is the TLS flag, false here; a 5 s limit is given.
TEST(WinsockMailConnection, ReadsLinesAndWritesBytes) {
    Listener listener;
    WinsockMailConnection connection;
    connection.Open({"127.0.0.1", listener.port(), false, 5s});
    ASSERT_TRUE(connection.IsOpen());
    const SOCKET peer = listener.Accept();
    ASSERT_NE(peer, INVALID_SOCKET);
    // Two complete lines and one unterminated line; ReadLine returns up to the newline and drops
    // it, keeping the "\r".
    const std::string greeting = "220 ready\r\n250-a\r\n250 b";
    send(peer, greeting.data(), static_cast<int>(greeting.size()), 0);
    EXPECT_EQ(connection.ReadLine(In(5s)), "220 ready\r");
    EXPECT_EQ(connection.ReadLine(In(5s)), "250-a\r");
    connection.Write("ehlo host\r\n");
    char buffer[64] = {};
    const int got = recv(peer, buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(buffer, got > 0 ? got : 0), "ehlo host\r\n");
    closesocket(peer);
    // The unfinished line "250 b" never ends: the peer closed.
    EXPECT_THAT(Failure([&] { connection.ReadLine(In(5s)); }),
                HasSubstr("the server closed the connection"));
    EXPECT_FALSE(connection.LocalHostName().empty());
}

// The listener never sends anything, so the read times out after 1 s with the address:port and the
// limit in the message.
TEST(WinsockMailConnection, SilenceAndTlsFailClearly) {
    Listener listener;
    const std::string where = "127.0.0.1:" + std::to_string(listener.port());
    WinsockMailConnection connection;
    connection.Open({"127.0.0.1", listener.port(), false, 1s});
    EXPECT_EQ(Failure([&] { connection.ReadLine(In(1s)); }), where + ": no answer in 1 s");
    EXPECT_THAT(Failure([&] { connection.StartTls(); }),
                HasSubstr(where + ": TLS is not available on this system yet"));
    // Opening with TLS asked for fails, and the connection is closed afterwards.
    EXPECT_THAT(Failure([&] {
                    connection.Open({"127.0.0.1", listener.port(), true, 1s});
                }),
                HasSubstr("TLS is not available on this system yet"));
    EXPECT_FALSE(connection.IsOpen());
}

// A minute to wait for a server that never answers: another thread's stop ends it at once.
TEST(WinsockMailConnection, StopFlagAbandonsAWait) {
    // failure starts as kBroken, so a read that ends without throwing, or throws another kind of
    // failure, fails the check.
    Listener listener;
    std::atomic<bool> stop{false};
    std::atomic<bool> waiting{false};
    WinsockMailConnection connection;
    connection.Open(
        {"127.0.0.1", listener.port(), false, 60s, [&waiting] { waiting = true; }, &stop});
    std::thread stopper([&] {
        while (!waiting) {
            std::this_thread::yield();
        }
        stop = true;
    });
    platform::ConnectionFailure failure = platform::ConnectionFailure::kBroken;
    try {
        connection.ReadLine(In(60s));
    } catch (const platform::MailConnectionError& error) {
        failure = error.failure();
    }
    stopper.join();
    EXPECT_EQ(failure, platform::ConnectionFailure::kAbandoned);
}

}  // namespace
}  // namespace raid::os::windows
