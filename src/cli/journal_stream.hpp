#pragma once

#include <string>
#include <string_view>

#include "model/line_priority.hpp"

namespace raid::cli {

// Whether the stream `fd` is connected to the systemd journal: systemd names the journal's
// stream in JOURNAL_STREAM ("device:inode"), and a stream whose file is that one writes there.
bool WritesToJournal(int fd);
// The same test on the given names, for tests: the variable's value and the stream's device
// and inode.
bool IsJournalStream(std::string_view journal_stream, unsigned long long device,
                     unsigned long long inode);

// The prefix that gives a line its priority in the journal and syslog: "<2>" for a critical
// line. Empty when the stream does not go to the journal.
std::string JournalPrefix(bool journal, model::LinePriority priority);

}  // namespace raid::cli
