/*
 * Scrambles and unscrambles the 18-byte password record. Each of the 16 bytes holds a character
 * plus its index, XORed with the key byte and a repeating table byte. The check byte holds the sum
 * of those unscrambled values XORed with the key byte, and the authentication switch flips
 * kAuthenticationBit in it. UnscramblePassword reverses these steps, ends the text at the first
 * byte that decodes to zero, and reports which form of the check byte matched, if either.
 */
#include "mail/password_record.hpp"

namespace raid::mail {

namespace {

using namespace password_record;

// Mixed into every byte. Chosen so that an all-zero record (none stored yet) reads as an empty
// password with authentication off: its first byte is zero and twice its sum is 0 mod 256.
constexpr std::array<std::uint8_t, 8> kPasswordKeyTable = {0x00, 0x5A, 0xC3, 0x96,
                                                           0x3C, 0xE1, 0x78, 0xB8};

constexpr std::uint8_t TableByte(std::size_t i) {
    return kPasswordKeyTable[i % kPasswordKeyTable.size()];
}

}  // namespace

PasswordRecord ScramblePassword(std::string_view password, bool authentication,
                                std::uint8_t key_byte) {
    PasswordRecord record{};
    std::uint8_t sum = 0;
    // Every position past the password holds v = i, which unscrambles to 0 and so marks the end of
    // the text. For "ab", position 1 holds 'b' + 1 = 0x63.
    for (std::size_t i = 0; i < kPasswordSize; ++i) {
        const auto v = static_cast<std::uint8_t>(
            i < password.size() ? static_cast<std::uint8_t>(password[i]) + i : i);
        record[kPasswordOffset + i] = static_cast<std::uint8_t>(key_byte ^ v ^ TableByte(i));
        // The sum runs over all 16 values, padding included, and wraps modulo 256.
        sum = static_cast<std::uint8_t>(sum + v);
    }
    record[kKeyByteOffset] = key_byte;
    record[kCheckOffset] =
        static_cast<std::uint8_t>(sum ^ key_byte ^ (authentication ? kAuthenticationBit : 0));
    return record;
}

UnscrambledRecord UnscramblePassword(const PasswordRecord& record) {
    UnscrambledRecord result;
    result.key_byte = record[kKeyByteOffset];
    std::uint8_t sum = 0;
    bool ended = false;
    for (std::size_t i = 0; i < kPasswordSize; ++i) {
        const auto v =
            static_cast<std::uint8_t>(record[kPasswordOffset + i] ^ result.key_byte ^ TableByte(i));
        sum = static_cast<std::uint8_t>(sum + v);
        // Removes the index that ScramblePassword added, giving back the character.
        const auto plain = static_cast<std::uint8_t>(v - i);
        // Once the end is reached, later bytes are still added to the sum but no longer to the
        // text.
        ended = ended || plain == 0;
        if (!ended) {
            result.password += static_cast<char>(plain);
        }
    }
    const auto check = static_cast<std::uint8_t>(sum ^ result.key_byte);
    if (check == record[kCheckOffset]) {
        result.checks = true;
    } else if ((check ^ record[kCheckOffset]) == kAuthenticationBit) {
        result.checks = true;
        result.authentication = true;
    }
    return result;
}

}  // namespace raid::mail
