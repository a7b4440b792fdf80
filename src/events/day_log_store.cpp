/*
 * Splits log text into lines and keeps the day log files in two ways. DayLogFiles reads a whole
 * file in chunks and splits it with SplitLogLines. Its Save joins the lines with CR LF so that a
 * later Load gives the same lines back, and hands the text to platform::FileOutput. MemoryDayLogs
 * keeps files in a map, with switches for unreadable files and failing saves. Both report failures
 * through the same texts that name the file and the cause.
 */
#include "events/day_log_store.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform/file_output.hpp"

namespace raid::events {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kReadChunk = 64 * 1024;

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

std::string ReadError(const fs::path& path, std::string_view cause) {
    return fmt::format("cannot read the event log file {}: {}", path.string(), cause);
}

std::string WriteError(const fs::path& path, std::string_view cause) {
    return fmt::format("cannot write the event log file {}: {}", path.string(), cause);
}

// Closes the file when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opened close-on-exec, so that no program started meanwhile inherits it.
FileHandle OpenForReading(const fs::path& path) {
#ifdef _WIN32
    return FileHandle(_wfopen(path.c_str(), L"rbN"));
#else
    return FileHandle(std::fopen(path.c_str(), "rbe"));
#endif
}

}  // namespace

std::vector<std::string> SplitLogLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Example: "a\r\nb" gives "a" and "b". "a\n" gives only "a", since the loop ends at the text's
    // end, and empty text gives no lines at all.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) {
            end = text.size();
        } else if (end > start && text[end - 1] == '\r') {
            // The end > start guard means an empty line never looks back at the previous line's
            // LF.
            --end;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

bool DayLogFiles::Exists(const std::string& name) const {
    std::error_code error;
    // A failed status call reports file_type::none, not not_found, so a file whose presence cannot
    // be told counts as there.
    return fs::status(PathOf(name), error).type() != fs::file_type::not_found;
}

bool DayLogFiles::Load(const std::string& name, std::vector<std::string>& lines,
                       std::string& error) const {
    const fs::path path = PathOf(name);
    // Cleared so that a cause left from an earlier call is not reported as this open's.
    errno = 0;
    const FileHandle file = OpenForReading(path);
    if (!file) {
        error = ReadError(path, ErrnoText(errno));
        return false;
    }
    std::string text;
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        text.append(chunk, 0, got);
        // A short read means end of file or an error, and ferror below tells which. A file whose
        // size is an exact multiple of the chunk takes one more read that returns nothing.
        if (got < chunk.size()) {
            break;
        }
    }
    if (std::ferror(file.get()) != 0) {
        error = ReadError(path, ErrnoText(errno));
        return false;
    }
    lines = SplitLogLines(text);
    return true;
}

bool DayLogFiles::Save(const std::string& name, const std::vector<std::string>& lines,
                       std::string& error) {
    const fs::path path = PathOf(name);
    std::string text;
    // Every line, the last included, ends with CR LF. So ["a","b"] becomes "a\r\nb\r\n", which
    // SplitLogLines turns back into the same two lines. An empty list gives empty text.
    for (const std::string& line : lines) {
        text += line;
        text += kLineEnd;
    }
    std::string cause;
    const auto file = platform::FileOutput::Open(path, cause);
    // Each step runs only if the one before succeeded, and `cause` holds the text of whichever
    // step failed.
    if (!file || !file->Write(text, cause) || !file->Commit(cause)) {
        error = WriteError(path, cause);
        return false;
    }
    return true;
}

bool MemoryDayLogs::Exists(const std::string& name) const {
    return files_.contains(name) || unreadable_.contains(name);
}

bool MemoryDayLogs::Load(const std::string& name, std::vector<std::string>& lines,
                         std::string& error) const {
    if (unreadable_.contains(name)) {
        error = ReadError(name, "access denied");
        return false;
    }
    const auto file = files_.find(name);
    if (file == files_.end()) {
        error = ReadError(name, "no such file");
        return false;
    }
    lines = file->second;
    return true;
}

bool MemoryDayLogs::Save(const std::string& name, const std::vector<std::string>& lines,
                         std::string& error) {
    ++save_count_;
    if (saves_fail_) {
        error = WriteError(name, "no space left on device");
        return false;
    }
    // Replaces the whole content but leaves the unreadable switch as it was, so a file marked
    // unreadable stays unreadable after a save.
    files_[name] = lines;
    return true;
}

std::vector<std::string> MemoryDayLogs::Lines(const std::string& name) const {
    const auto file = files_.find(name);
    return file == files_.end() ? std::vector<std::string>{} : file->second;
}

void MemoryDayLogs::SetUnreadable(const std::string& name, bool unreadable) {
    if (unreadable) {
        unreadable_.insert(name);
    } else {
        unreadable_.erase(name);
    }
}

}  // namespace raid::events
