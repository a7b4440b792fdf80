#pragma once

#include <string>
#include <string_view>

namespace raid::mail {

// A new "Message-ID" value, "<time.random@domain>": the time in microseconds since 1970 and
// 64 random bits, both in hexadecimal, so that two messages never share one. The domain is
// the sender's (the text after the last "@" of `sender_address`), else `local_host`.
std::string NewMessageId(std::string_view sender_address, std::string_view local_host);

}  // namespace raid::mail
