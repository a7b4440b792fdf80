#pragma once

#include <string>
#include <string_view>

namespace raid::console {

// The text of the exception being handled, fit for one line: its message with control
// characters made visible, or a note that its type is unknown. Call it from a catch block or a
// terminate handler only.
std::string CurrentErrorText();

// The programs' last resort, for an exception that ends a worker thread: one line on stderr,
// "<program>: stopped on an unexpected error: ...", and exit status `exit_code` instead of an
// abort. For a terminate handler.
[[noreturn]] void EndOnUnexpectedError(std::string_view program, int exit_code);

}  // namespace raid::console
