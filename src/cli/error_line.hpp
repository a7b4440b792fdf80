#pragma once

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

namespace raid::cli {

// raidctl's errors: one line on stderr, saying what failed and why.
inline void Fail(std::string_view message) {
    fmt::print(stderr, "raidctl: {}\n", message);
}

}  // namespace raid::cli
