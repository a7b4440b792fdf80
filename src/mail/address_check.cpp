#include "mail/address_check.hpp"

#include <algorithm>
#include <cstddef>

namespace raid::mail {

namespace {

constexpr std::string_view kDelimiters = "<>,;\"()[]\\ ";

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
    if (address.size() > kMaxAddressChars || at == std::string_view::npos || at == 0 ||
        address.find('@', at + 1) != std::string_view::npos || !PlainLine(address) ||
        address.find_first_of(kDelimiters) != std::string_view::npos) {
        return false;
    }
    const std::string_view domain = address.substr(at + 1);
    return !domain.empty() && !domain.starts_with('.') && !domain.ends_with('.') &&
           domain.find("..") == std::string_view::npos;
}

}  // namespace raid::mail
