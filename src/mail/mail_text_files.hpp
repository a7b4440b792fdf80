#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_event_kind.hpp"

namespace raid::mail {

// The user's subject and contents of each kind of notification, two text files a kind in the
// mail folder. Lines are written ending in CR LF and read ending in CR LF or LF; the bytes are
// kept as they are (8-bit text on Windows, UTF-8 elsewhere).
inline constexpr std::string_view kSubjectFilePrefix = "EmailSubject ";
inline constexpr std::string_view kContentsFilePrefix = "EmailContens ";
inline constexpr std::string_view kTextFileSuffix = ".txt";
inline constexpr std::string_view kTextLineEnd = "\r\n";

std::filesystem::path SubjectFile(const std::string& folder, MailEventKind kind);
std::filesystem::path ContentsFile(const std::string& folder, MailEventKind kind);

// The lines of `file`; none when it does not exist. False, and why, when it cannot be read.
// `found`, when given, tells whether the file was there.
bool ReadTextLines(const std::filesystem::path& file, std::vector<std::string>& lines,
                   std::string& error, bool* found = nullptr);
// Replaces `file` with `lines`, each ended by CR LF; a file that holds exactly those bytes
// already is left as it is.
bool WriteTextLines(const std::filesystem::path& file, const std::vector<std::string>& lines,
                    std::string& error);
// Removes `file` when it exists.
bool DeleteTextFile(const std::filesystem::path& file, std::string& error);

}  // namespace raid::mail
