#include "mail/address_check.hpp"

#include <algorithm>
#include <cstddef>

namespace raid::mail {

namespace {

// Characters that would end an address, or the command or header it stands in.
constexpr std::string_view kDelimiters = "<>()[]\\,;:\" ";

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool PlainLine(std::string_view text) {
    return std::none_of(text.begin(), text.end(), IsControl);
}

bool LooksLikeAddress(std::string_view address) {
    const std::size_t at = address.find('@');
    const bool printable_ascii = std::all_of(address.begin(), address.end(), [](char c) {
        return c > ' ' && c <= '~';  // mail servers take no other bytes in an address
    });
    if (address.size() > kMaxAddressChars || at == std::string_view::npos || at == 0 ||
        address.find('@', at + 1) != std::string_view::npos || !printable_ascii ||
        address.find_first_of(kDelimiters) != std::string_view::npos) {
        return false;
    }
    const std::string_view domain = address.substr(at + 1);
    return !domain.empty() && !domain.starts_with('.') && !domain.ends_with('.') &&
           domain.find("..") == std::string_view::npos;
}

}  // namespace raid::mail
