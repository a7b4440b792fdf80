#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/mail_connection.hpp"

namespace raid::testing {

// A mail server that answers from a script: the lines it will send, in order, whatever it is
// told. Everything the client writes is kept byte for byte in `written`, with "<TLS>" where
// TLS started. When the script runs out, a read fails the way a silent server's does.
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
    std::string ReadLine(Deadline) override {
        if (lines_.empty()) {
            throw platform::MailConnectionError(
                Where() + ": no answer in " + std::to_string(endpoint_.time_limit.count()) + " s");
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

    const platform::MailEndpoint& endpoint() const { return endpoint_; }
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    std::size_t unread_lines() const { return lines_.size(); }

    std::string written;

  private:
    std::string Where() const { return endpoint_.host + ":" + std::to_string(endpoint_.port); }

    std::deque<std::string> lines_;
    platform::MailEndpoint endpoint_;
    int opens_ = 0;
    int closes_ = 0;
    bool open_ = false;
};

}  // namespace raid::testing
