#pragma once

#include <cstdio>
#include <string_view>

#include <fmt/format.h>
#include <unistd.h>

#include "cli/journal_stream.hpp"

namespace raid::cli {

// raidctl's errors: one line on stderr, saying what failed and why; an error in the journal
// when stderr goes there (as under systemd).
inline void Fail(std::string_view message) {
    static const bool journal = WritesToJournal(STDERR_FILENO);
    fmt::print(stderr, "{}raidctl: {}\n", JournalPrefix(journal, model::LinePriority::kError),
               message);
}

}  // namespace raid::cli
