/*
 * Tells whether a descriptor writes to the systemd journal by comparing its device and inode with
 * the pair named in JOURNAL_STREAM, and builds the priority prefix for such lines.
 */
#include "cli/journal_stream.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace raid::cli {

namespace {

bool ParseNumber(std::string_view text, unsigned long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a decimal number: empty text, a sign or trailing characters fail.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

bool IsJournalStream(std::string_view journal_stream, unsigned long long device,
                     unsigned long long inode) {
    // Split at the first colon, so "8:1:2" fails because "1:2" is not a number.
    const std::size_t colon = journal_stream.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    unsigned long long named_device = 0;
    unsigned long long named_inode = 0;
    return ParseNumber(journal_stream.substr(0, colon), named_device) &&
           ParseNumber(journal_stream.substr(colon + 1), named_inode) && named_device == device &&
           named_inode == inode;
}

bool WritesToJournal(int fd) {
    const char* named = std::getenv("JOURNAL_STREAM");
    struct stat status {};
    // An unset variable, or a descriptor that fstat cannot examine, means no journal.
    if (named == nullptr || fstat(fd, &status) != 0) {
        return false;
    }
    return IsJournalStream(named, static_cast<unsigned long long>(status.st_dev),
                           static_cast<unsigned long long>(status.st_ino));
}

std::string JournalPrefix(bool journal, model::LinePriority priority) {
    return journal ? fmt::format("<{}>", static_cast<int>(priority)) : std::string();
}

}  // namespace raid::cli
