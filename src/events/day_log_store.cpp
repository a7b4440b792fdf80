#include "events/day_log_store.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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

FileHandle OpenFile(const fs::path& path, bool write) {
#ifdef _WIN32
    return FileHandle(_wfopen(path.c_str(), write ? L"wb" : L"rb"));
#else
    return FileHandle(std::fopen(path.c_str(), write ? "wb" : "rb"));
#endif
}

// Forces what was written to the file onto the disk.
bool SyncFile(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// Renames `from` over `to`, replacing `to` in one step. Returns an empty text or the cause.
std::string ReplaceFile(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return std::system_category().message(static_cast<int>(GetLastError()));
#else
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        return error.message();
    }
    // Make the new directory entry itself durable. The log is already replaced; should this
    // fail, the worst a power cut can do is bring the previous version back.
    const int directory =
        open(to.parent_path().empty() ? "." : to.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return {};
#endif
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) {
            end = text.size();
        } else if (end > start && text[end - 1] == '\r') {
            --end;
        }
        lines.emplace_back(text, start, end - start);
        start = next;
    }
    return lines;
}

}  // namespace

bool DayLogFiles::Exists(const std::string& name) const {
    std::error_code error;
    return fs::status(PathOf(name), error).type() != fs::file_type::not_found;
}

bool DayLogFiles::Load(const std::string& name, std::vector<std::string>& lines,
                       std::string& error) const {
    const fs::path path = PathOf(name);
    errno = 0;
    const FileHandle file = OpenFile(path, false);
    if (!file) {
        error = ReadError(path, ErrnoText(errno));
        return false;
    }
    std::string text;
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        text.append(chunk, 0, got);
        if (got < chunk.size()) {
            break;
        }
    }
    if (std::ferror(file.get()) != 0) {
        error = ReadError(path, ErrnoText(errno));
        return false;
    }
    lines = SplitLines(text);
    return true;
}

bool DayLogFiles::Save(const std::string& name, const std::vector<std::string>& lines,
                       std::string& error) {
    const fs::path path = PathOf(name);
    const fs::path temporary = TemporaryPathOf(name);
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += kLineEnd;
    }

    errno = 0;
    FileHandle file = OpenFile(temporary, true);
    if (!file) {
        error = WriteError(
            path, fmt::format("cannot create {}: {}", temporary.string(), ErrnoText(errno)));
        return false;
    }
    std::string cause;
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
        std::fflush(file.get()) != 0 || !SyncFile(file.get())) {
        cause = fmt::format("cannot write {}: {}", temporary.string(), ErrnoText(errno));
    }
    if (std::fclose(file.release()) != 0 && cause.empty()) {
        cause = fmt::format("cannot write {}: {}", temporary.string(), ErrnoText(errno));
    }
    if (cause.empty()) {
        if (const std::string failure = ReplaceFile(temporary, path); !failure.empty()) {
            cause = fmt::format("cannot rename {} over it: {}", temporary.string(), failure);
        }
    }
    if (!cause.empty()) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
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
