#pragma once

#include <string>
#include <string_view>

namespace raid::mail {

// `bytes` in base64 with padding, on one line.
std::string Base64Encode(std::string_view bytes);

}  // namespace raid::mail
