#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace raid::mail {

// The record "ProductID" that keeps the SMTP password, scrambled, and the authentication
// switch. Only this program reads what it wrote; the scrambling hides the password from a
// casual look, it is no encryption.
namespace password_record {
inline constexpr std::size_t kPasswordOffset = 0;
inline constexpr std::size_t kPasswordSize = 16;   // scrambled bytes
inline constexpr std::size_t kKeyByteOffset = 16;  // the key byte the record was scrambled with
inline constexpr std::size_t kCheckOffset = 17;    // check byte, carrying the authentication switch
inline constexpr std::size_t kSize = 18;
static_assert(kPasswordOffset + kPasswordSize == kKeyByteOffset);
static_assert(kKeyByteOffset + 1 == kCheckOffset && kCheckOffset + 1 == kSize);
static_assert(kSize == 18);

// The longest password: the last scrambled byte always stands for the text's end.
inline constexpr std::size_t kMaxPasswordChars = kPasswordSize - 1;
// The check byte of a record with authentication on differs from the "off" form in this bit.
inline constexpr std::uint8_t kAuthenticationBit = 0x01;
}  // namespace password_record

using PasswordRecord = std::array<std::uint8_t, password_record::kSize>;

// What a record holds once unscrambled.
struct UnscrambledRecord {
    std::string password;
    bool checks = false;          // the check byte matched one of its two forms
    bool authentication = false;  // which one
    std::uint8_t key_byte = 0;
};

// A record for `password` (at most kMaxPasswordChars) and the switch, scrambled with `key_byte`.
PasswordRecord ScramblePassword(std::string_view password, bool authentication,
                                std::uint8_t key_byte);
UnscrambledRecord UnscramblePassword(const PasswordRecord& record);

}  // namespace raid::mail
