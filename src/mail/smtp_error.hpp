#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace raid::mail {

// Why a mail could not be sent: the server's refusal, a lost or timed-out connection, or a
// message or setting that cannot be sent safely. `reply_line` is the server's last reply line
// when the server refused a step, empty otherwise.
class SmtpError : public std::runtime_error {
  public:
    explicit SmtpError(const std::string& what, std::string reply_line = {})
        : std::runtime_error(what), reply_line_(std::move(reply_line)) {}

    const std::string& reply_line() const { return reply_line_; }

  private:
    std::string reply_line_;
};

}  // namespace raid::mail
