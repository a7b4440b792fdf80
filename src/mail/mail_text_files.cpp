/*
 * Names, reads, writes and deletes the per-kind subject and contents text files; a path is the
 * folder joined with the prefix, the kind's name and ".txt". ReadTextLines splits a file into
 * lines without their endings and tells an absent file apart from an unreadable one.
 * WriteTextLines joins the lines with CR LF, skips a file that already holds those bytes, and
 * otherwise calls platform::FileOutput's Open, Write and Commit in that order.
 */
#include "mail/mail_text_files.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "platform/file_output.hpp"

namespace raid::mail {

namespace {

namespace fs = std::filesystem;

fs::path TextFile(const std::string& folder, std::string_view prefix, MailEventKind kind) {
    return fs::path(folder) / fmt::format("{}{}{}", prefix, KindInfo(kind).name, kTextFileSuffix);
}

// The bytes of `file`, which exists.
bool ReadBytes(const fs::path& file, std::string& text, std::string& error) {
    std::error_code code;
    // A folder at the path is reported as a folder before any stream is opened.
    if (fs::is_directory(file, code)) {
        error = fmt::format("cannot read the mail text {}: it is a folder", file.string());
        return false;
    }
    // errno is cleared so that a failed open reports its own cause; EIO is used when the open set
    // none.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        error = fmt::format("cannot read the mail text {}: {}", file.string(),
                            std::generic_category().message(errno != 0 ? errno : EIO));
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only bad() counts as a failure, since reaching the end of the file is how the read finishes.
    if (in.bad()) {
        error = fmt::format("cannot read the mail text {}: {}", file.string(),
                            std::generic_category().message(EIO));
        return false;
    }
    return true;
}

}  // namespace

fs::path SubjectFile(const std::string& folder, MailEventKind kind) {
    return TextFile(folder, kSubjectFilePrefix, kind);
}

fs::path ContentsFile(const std::string& folder, MailEventKind kind) {
    return TextFile(folder, kContentsFilePrefix, kind);
}

bool ReadTextLines(const fs::path& file, std::vector<std::string>& lines, std::string& error,
                   bool* found) {
    lines.clear();
    if (found != nullptr) {
        *found = false;
    }
    std::error_code code;
    // An absent file is a success, with no lines and found false; only an error from the existence
    // check itself fails.
    if (!fs::exists(file, code)) {
        if (!code) {
            return true;
        }
        error = fmt::format("cannot read the mail text {}: {}", file.string(), code.message());
        return false;
    }
    if (found != nullptr) {
        *found = true;
    }
    std::string text;
    if (!ReadBytes(file, text, error)) {
        return false;
    }
    // Splits on LF and drops one CR just before it or at the very end: "a\r\nb\n\nc" gives "a",
    // "b", "", "c". A final LF adds no empty line, and an empty file gives no lines.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        end = end == std::string::npos ? text.size() : end;
        if (end > start && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return true;
}

bool WriteTextLines(const fs::path& file, const std::vector<std::string>& lines,
                    std::string& error) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += kTextLineEnd;
    }
    std::error_code code;
    std::string held;
    std::string ignored;
    // Any failure to read the current file falls through to a full write.
    if (fs::is_regular_file(file, code) && ReadBytes(file, held, ignored) && held == text) {
        return true;
    }
    std::string cause;
    auto output = platform::FileOutput::Open(file, cause);
    if (output == nullptr || !output->Write(text, cause) || !output->Commit(cause)) {
        error = fmt::format("cannot write the mail text {}: {}", file.string(), cause);
        return false;
    }
    return true;
}

bool DeleteTextFile(const fs::path& file, std::string& error) {
    std::error_code code;
    // remove reports no error for a file that is not there, so deleting an absent text succeeds.
    fs::remove(file, code);
    if (code) {
        error = fmt::format("cannot delete the mail text {}: {}", file.string(), code.message());
        return false;
    }
    return true;
}

}  // namespace raid::mail
