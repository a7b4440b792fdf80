#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mail_connection.hpp"

namespace raid::testing {

// A mail server that answers from a script: the lines it will send, in order, whatever it is
// told. Everything the client writes is kept byte for byte in `written`, with "<TLS>" where
// TLS started. When the script runs out, a read fails the way a silent server's does: at once
// by default; after really waiting, when `WaitWhenSilent` was called, until the deadline passes
// or the endpoint's stop flag is seen (looked at every kMailWaitSlice, as real connections do).
class ScriptedMailPeer final : public platform::MailConnection {
  public:
    explicit ScriptedMailPeer(std::vector<std::string> server_lines)
        : lines_(server_lines.begin(), server_lines.end()) {}

    void Open(const platform::MailEndpoint& endpoint) override {
        endpoint_ = endpoint;
        ++opens_;
        open_ = true;
    }
    void Write(std::string_view bytes) override {
        if (!open_) {
            throw platform::MailConnectionError("write on a closed connection");
        }
        written += bytes;
    }
    std::string ReadLine(Deadline deadline) override {
        while (lines_.empty() && waits_when_silent_ &&
               std::chrono::steady_clock::now() < deadline) {
            if (platform::StopAsked(endpoint_)) {
                platform::ThrowAbandoned(endpoint_);
            }
            waiting_.store(true);
            std::this_thread::sleep_for(platform::kMailWaitSlice);
        }
        if (lines_.empty()) {
            platform::ThrowNoAnswer(endpoint_);
        }
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line + "\r";
    }
    void StartTls() override { written += "<TLS>"; }
    void Close() noexcept override {
        open_ = false;
        ++closes_;
    }
    bool IsOpen() const override { return open_; }
    std::string LocalHostName() override { return "console-host"; }

    // Reads past the script wait for real, as described above.
    void WaitWhenSilent() { waits_when_silent_ = true; }
    // Whether a read has started to wait for a line that never comes (safe from any thread).
    bool waiting() const { return waiting_.load(); }

    const platform::MailEndpoint& endpoint() const { return endpoint_; }
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    std::size_t unread_lines() const { return lines_.size(); }

    std::string written;

  private:
    std::deque<std::string> lines_;
    platform::MailEndpoint endpoint_;
    int opens_ = 0;
    int closes_ = 0;
    bool open_ = false;
    bool waits_when_silent_ = false;
    std::atomic<bool> waiting_{false};
};

}  // namespace raid::testing
