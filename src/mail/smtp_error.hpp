#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace raid::mail {

// Whether a failure is worth another try.
enum class FailureKind {
    kTemporary,  // a 4xx answer, a lost or silent connection: the same mail may go later
    kPermanent,  // a 5xx answer, or a message or setting that cannot be sent as it is
    kAbandoned,  // the owner asked to stop before the exchange ended
};

// How a server's refusal with reply `code` counts: 5xx permanent, everything else (4xx, or an
// answer that makes no sense at this step) temporary.
FailureKind FailureOfReply(int code);

// Why a mail could not be sent: the server's refusal, a lost or timed-out connection, or a
// message or setting that cannot be sent safely. `reply_line` is the server's last reply line
// when the server refused a step, empty otherwise; `kind` says whether trying again may help.
class SmtpError : public std::runtime_error {
  public:
    explicit SmtpError(const std::string& what, FailureKind kind = FailureKind::kPermanent,
                       std::string reply_line = {})
        : std::runtime_error(what), kind_(kind), reply_line_(std::move(reply_line)) {}

    FailureKind kind() const { return kind_; }
    bool permanent() const { return kind_ == FailureKind::kPermanent; }
    const std::string& reply_line() const { return reply_line_; }

  private:
    FailureKind kind_;
    std::string reply_line_;
};

}  // namespace raid::mail
