#include "mail/smtp_error.hpp"

namespace raid::mail {

namespace {

// The first digit of a reply code that marks a permanent refusal (RFC 5321, 4.2.1).
constexpr int kPermanentClass = 5;
constexpr int kCodesPerClass = 100;

}  // namespace

FailureKind FailureOfReply(int code) {
    return code / kCodesPerClass == kPermanentClass ? FailureKind::kPermanent
                                                    : FailureKind::kTemporary;
}

}  // namespace raid::mail
