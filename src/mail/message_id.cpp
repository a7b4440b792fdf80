/*
 * Makes Message-ID values from the current time in microseconds and 64 bits from
 * std::random_device. The domain is taken from the sender address, else the local host name, else
 * "localhost".
 */
#include "mail/message_id.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <random>

namespace raid::mail {

namespace {

// The domain when neither the sender nor the computer names one.
constexpr std::string_view kFallbackDomain = "localhost";

std::uint64_t RandomBits() {
    std::random_device device;
    // Two draws fill the upper and lower 32 bits of the result.
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

std::string NewMessageId(std::string_view sender_address, std::string_view local_host) {
    const auto at = sender_address.rfind('@');
    std::string_view domain =
        at == std::string_view::npos ? std::string_view{} : sender_address.substr(at + 1);
    if (domain.empty()) {
        domain = local_host.empty() ? kFallbackDomain : local_host;
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The random part is padded with zeros to 16 hex digits; the time part is not.
    return fmt::format("<{:x}.{:016x}@{}>", micros, RandomBits(), domain);
}

}  // namespace raid::mail
