/*
 * Keeps settings in one INI file with a single section, read through the inih parser and held in
 * values_ as escaped text in file order. Every read and every write batch first calls Refresh,
 * which reads the file again only when its device, inode, size or modification time differ from
 * the version last loaded. A batch checks and formats all of its values, merges them into the
 * current values, and Save rewrites the whole file, then records the written version so that
 * version is not read again. Parsing hands the parser one counted line at a time, and TakeValue
 * refuses values in the wrong section, bad names, repeated names and bad escapes.
 */
#include "os/linux/ini_settings_store.hpp"

#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "platform/file_output.hpp"

namespace raid::os::linux_os {

namespace {

namespace fs = std::filesystem;

// The reader takes lines of at most this many characters, its line end included.
constexpr std::size_t kMaxLineChars = INI_MAX_LINE - 2;
// An escaped byte is written as '%' followed by two uppercase hexadecimal digits.
constexpr char kEscape = '%';
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kHeader =
    "# Mail settings of raid-console and raidctl (raidctl mail show, raidctl mail set).\n";

// Turns an errno value into the system's text for it.
std::string SystemText(int error) {
    return std::generic_category().message(error);
}

// Value names are plain words: nothing the file's syntax could take for something else.
bool PlainName(std::string_view name) {
    // An empty name is refused, like any name with a character outside this set.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

bool NeedsEscape(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // '%' and ';' are escaped so the reader takes neither as an escape or a comment. A space is
    // escaped only at either end, so the parser's trimming of values keeps it: "a b " is written
    // as "a b%20", and "50%" as "50%25".
    const bool at_edge = i == 0 || i + 1 == text.size();
    return c == kEscape || c == ';' || c < 0x20 || c == 0x7F || (c == ' ' && at_edge);
}

std::string Escape(std::string_view text) {
    std::string written;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (NeedsEscape(text, i)) {
            const auto c = static_cast<unsigned char>(text[i]);
            written += kEscape;
            // The high half of the byte comes first: a tab (0x09) becomes "%09".
            written += kHexDigits[c >> 4];
            written += kHexDigits[c & 0x0F];
        } else {
            written += text[i];
        }
    }
    return written;
}

int HexDigit(char c) {
    // Lowercase a to f are read like uppercase ones. The digit's place in kHexDigits is its value.
    const auto at = kHexDigits.find(static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The byte two hexadecimal digits spell, or -1.
int HexByte(std::string_view pair) {
    const int high = HexDigit(pair[0]);
    const int low = HexDigit(pair[1]);
    // For example, "3B" gives 3 * 16 + 11 = 59.
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool Unescape(std::string_view written, std::string& text) {
    text.clear();
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != kEscape) {
            text += written[i];
            continue;
        }
        // Two characters must follow the '%'. For "ab%4" (size 4, i = 2), 4 >= 4 refuses it, while
        // "%41" (size 3, i = 0) passes.
        if (i + 2 >= written.size()) {
            return false;
        }
        const int byte = HexByte(written.substr(i + 1, 2));
        if (byte < 0) {
            return false;
        }
        text += static_cast<char>(byte);
        // This skips the two digits; the loop's own increment moves past the second.
        i += 2;
    }
    return true;
}

// Hands the file to the parser line by line, counting them, so that every complaint names its
// line; a line too long for the parser is cut at its limit and marked as a fault.
struct LineSource {
    std::string_view text;
    std::size_t next = 0;
    int line = 0;
    int long_line = 0;  // the first line too long, or 0
};

// Works like fgets for the parser: null at the end of the text, and otherwise at most size - 1
// characters plus a terminator.
char* ReadLine(char* buffer, int size, void* stream) {
    auto& source = *static_cast<LineSource*>(stream);
    if (source.next >= source.text.size() || size < 2) {
        return nullptr;
    }
    const std::string_view rest = source.text.substr(source.next);
    const std::size_t end = rest.find('\n');
    // A line includes its '\n'. A last line without one is taken whole.
    const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
    ++source.line;
    const auto room = static_cast<std::size_t>(size - 1);
    // Only the first line that is too long is recorded.
    if (length > room && source.long_line == 0) {
        source.long_line = source.line;
    }
    const std::size_t taken = std::min(length, room);
    std::memcpy(buffer, rest.data(), taken);
    buffer[taken] = '\0';
    // The position moves past the whole line, so the cut-off rest of a long line is dropped and
    // not handed over as a line of its own.
    source.next += length;
    return buffer;
}

struct ParseState {
    const LineSource& source;
    std::vector<std::pair<std::string, std::string>>& values;
    int fault_line = 0;
    std::string fault;
};

// Returning 0 makes the parser report the current line as an error. A refused value is not stored.
int TakeValue(void* user, const char* section, const char* name, const char* value) {
    auto& state = *static_cast<ParseState*>(user);
    std::string fault;
    std::string unescaped;
    // The parser passes an empty section for values that come before any header.
    if (section != std::string_view(IniSettingsStore::kSection)) {
        fault =
            *section == '\0'
                ? fmt::format("a value before the [{}] section", IniSettingsStore::kSection)
                : fmt::format("the section [{}] is not [{}]", section, IniSettingsStore::kSection);
    } else if (!PlainName(name)) {
        fault = fmt::format("\"{}\" is not a value name", name);
    } else if (std::any_of(state.values.begin(), state.values.end(),
                           [name](const auto& v) { return v.first == name; })) {
        // A name already taken is refused. This also catches a continued line that the parser
        // hands over again under the same name.
        fault = fmt::format("{} is given twice (or its line is continued)", name);
    } else if (!Unescape(value, unescaped)) {
        fault = fmt::format("{} holds a '%' not followed by two hexadecimal digits", name);
    }
    if (!fault.empty()) {
        // Only the first fault is kept, to match the first error line the parser returns.
        if (state.fault_line == 0) {
            state.fault_line = state.source.line;
            state.fault = std::move(fault);
        }
        return 0;
    }
    // The value is stored still escaped and is unescaped when it is read.
    state.values.emplace_back(name, value);
    return 1;
}

}  // namespace

// `values` is replaced only when the whole text parses. On failure, `fault` gives the line (0 for
// no line) and a reason.
bool ParseSettingsText(std::string_view text, SettingsValues& values, SettingsTextFault& fault) {
    LineSource source{text, 0, 0, 0};
    SettingsValues parsed;
    ParseState state{source, parsed, 0, {}};
    // The result is 0 on success, the first error line when it is positive, and negative when the
    // parser could not allocate memory.
    int line = ini_parse_stream(ReadLine, &source, TakeValue, &state);
    std::string reason;
    if (source.long_line != 0 && (line == 0 || source.long_line <= line)) {
        line = source.long_line;
        reason = fmt::format("the line is longer than {} characters", kMaxLineChars);
    } else if (line > 0 && line == state.fault_line) {
        reason = state.fault;
    } else if (line > 0) {
        reason = "neither \"name = value\" nor a [section]";
    } else if (line < 0) {
        fault = {0, SystemText(ENOMEM)};
        return false;
    }
    if (line != 0) {
        fault = {line, std::move(reason)};
        return false;
    }
    values = std::move(parsed);
    return true;
}

namespace {

// Gives the first match. After parsing, names are unique.
const std::string* FindValue(const SettingsValues& values, std::string_view name) {
    const auto it = std::find_if(values.begin(), values.end(),
                                 [name](const auto& v) { return v.first == name; });
    return it == values.end() ? nullptr : &it->second;
}

}  // namespace

// A missing name gives an empty value and true.
bool ReadSettingString(const SettingsValues& values, std::string_view name, std::string& value) {
    const std::string* text = FindValue(values, name);
    value.clear();
    // Every text was checked when the file was parsed.
    return text == nullptr || Unescape(*text, value);
}

bool ReadSettingInteger(const SettingsValues& values, std::string_view where, std::string_view name,
                        std::uint32_t& value, std::string& error) {
    const std::string* text = FindValue(values, name);
    if (text == nullptr) {
        error = fmt::format("{} has no value {}", where, name);
        return false;
    }
    std::uint32_t number = 0;
    const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), number);
    // Signs, trailing characters and out-of-range numbers are refused: "-1", "12a" and
    // "4294967296" all fail.
    if (failure != std::errc() || end != text->data() + text->size() || text->empty()) {
        error = fmt::format("{}: {} is \"{}\", not a whole number from 0 to 4294967295", where,
                            name, *text);
        return false;
    }
    value = number;
    return true;
}

// A missing value leaves the buffer as it was and succeeds. Fewer bytes than the buffer holds fill
// only its front.
bool ReadSettingBinary(const SettingsValues& values, std::string_view where, std::string_view name,
                       std::span<std::uint8_t> buffer, std::string& error) {
    const std::string* text = FindValue(values, name);
    if (text == nullptr) {
        return true;
    }
    // An odd length or a non-hexadecimal character is refused; "ABC" fails on its length.
    if (text->size() % 2 != 0 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return HexDigit(c) >= 0; })) {
        error = fmt::format("{}: {} is not bytes in hexadecimal digits, two a byte", where, name);
        return false;
    }
    if (text->size() / 2 > buffer.size()) {
        error = fmt::format("{}: {} holds {} bytes, more than its {}", where, name,
                            text->size() / 2, buffer.size());
        return false;
    }
    for (std::size_t i = 0; i < text->size() / 2; ++i) {
        buffer[i] = static_cast<std::uint8_t>(HexByte(std::string_view(*text).substr(2 * i, 2)));
    }
    return true;
}

// A change in any of these fields, down to the nanoseconds of the modification time, makes Refresh
// read the file again.
bool IniSettingsStore::Version::operator==(const Version& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

IniSettingsStore::IniSettingsStore(fs::path folder)
    : folder_(std::move(folder)), file_(folder_ / kFileName) {}

// Any stat failure other than a missing file counts as the file being there.
bool IniSettingsStore::KeyExists() const {
    struct stat status {};
    // A file that cannot even be looked at counts as there: opening it tells why it fails.
    return stat(file_.c_str(), &status) == 0 || errno != ENOENT;
}

bool IniSettingsStore::OpenKey(bool create, std::string& error) {
    if (KeyExists()) {
        open_ = true;
        if (!Refresh(error)) {
            open_ = false;
            return false;
        }
        return true;
    }
    if (!create) {
        error = fmt::format("there are no settings in {}", file_.string());
        return false;
    }
    std::error_code code;
    // A folder that already exists is no error.
    fs::create_directories(folder_, code);
    if (code) {
        error = fmt::format("cannot create the settings folder {}: {}", folder_.string(),
                            code.message());
        return false;
    }
    // An empty file holds no values: it is made in place, and the first batch writes it whole.
    const int descriptor = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // EEXIST means the file appeared after KeyExists looked; it is then used as it is.
    if (descriptor < 0 && errno != EEXIST) {
        error = fmt::format("cannot create the settings file {}: {}", file_.string(),
                            SystemText(errno));
        return false;
    }
    if (descriptor >= 0) {
        close(descriptor);
    }
    open_ = true;
    // The old values are dropped first, so Refresh reads whatever is in the file now.
    values_.clear();
    loaded_.reset();
    if (!Refresh(error)) {
        open_ = false;
        return false;
    }
    return true;
}

// Reads the file again when it is not the version last read. A damaged file leaves the values
// as they were and fails every operation until it is mended.
bool IniSettingsStore::Refresh(std::string& error) {
    if (!open_) {
        error = fmt::format("the settings in {} are not open", file_.string());
        return false;
    }
    struct stat status {};
    if (stat(file_.c_str(), &status) != 0) {
        // A missing file reads as having no values, and it is not an error.
        if (errno == ENOENT) {  // removed meanwhile: no values
            values_.clear();
            loaded_.reset();
            return true;
        }
        error =
            fmt::format("cannot read the settings file {}: {}", file_.string(), SystemText(errno));
        return false;
    }
    const Version version{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    // When the version is unchanged, the values in memory are used without reading.
    if (loaded_ && *loaded_ == version) {
        return true;
    }

    std::ifstream in(file_, std::ios::binary);
    // errno is taken right after the open, before reading can change it.
    const int open_errno = errno;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that would not open reports the open's error. One that opened but failed while
    // reading reports EIO.
    if (!in.is_open() || in.bad()) {
        error = fmt::format("cannot read the settings file {}: {}", file_.string(),
                            SystemText(in.is_open() ? EIO : open_errno));
        return false;
    }
    Values values;
    SettingsTextFault fault;
    // A failed parse leaves values_ and loaded_ as they were, so the next call tries the file
    // again.
    if (!ParseSettingsText(text, values, fault)) {
        error =
            fault.line == 0
                ? fmt::format("cannot read the settings file {}: {}", file_.string(), fault.reason)
                : fmt::format("{}:{}: {}; the settings file is not used until it is mended",
                              file_.string(), fault.line, fault.reason);
        return false;
    }
    values_ = std::move(values);
    loaded_ = version;
    return true;
}

bool IniSettingsStore::ValueNames(std::vector<std::string>& names, std::string& error) {
    if (!Refresh(error)) {
        return false;
    }
    names.clear();
    // Names come in file order.
    for (const auto& [name, text] : values_) {
        names.push_back(name);
    }
    return true;
}

bool IniSettingsStore::ReadString(std::string_view name, std::string& value, std::string& error) {
    // Parsing has already checked every escape, so ReadSettingString fails only on a text that was
    // never parsed.
    return Refresh(error) && ReadSettingString(values_, name, value);
}

bool IniSettingsStore::ReadInteger(std::string_view name, std::uint32_t& value,
                                   std::string& error) {
    return Refresh(error) && ReadSettingInteger(values_, file_.string(), name, value, error);
}

bool IniSettingsStore::ReadBinary(std::string_view name, std::span<std::uint8_t> buffer,
                                  std::string& error) {
    return Refresh(error) && ReadSettingBinary(values_, file_.string(), name, buffer, error);
}

bool IniSettingsStore::Written(const platform::SettingWrite& write, std::string& text,
                               std::string& error) const {
    if (!PlainName(write.name)) {
        error =
            fmt::format("cannot write \"{}\" to {}: not a value name", write.name, file_.string());
        return false;
    }
    // Text is escaped, numbers are written in decimal, and bytes become two uppercase hexadecimal
    // digits each.
    if (const auto* value = std::get_if<std::string>(&write.value)) {
        text = Escape(*value);
    } else if (const auto* number = std::get_if<std::uint32_t>(&write.value)) {
        text = std::to_string(*number);
    } else {
        text.clear();
        for (const std::uint8_t byte : std::get<std::vector<std::uint8_t>>(write.value)) {
            text += kHexDigits[byte >> 4];
            text += kHexDigits[byte & 0x0F];
        }
    }
    // The line will be name, " = ", text and '\n'. For example, a 5-character name with a
    // 10-character text needs 19 characters.
    if (write.name.size() + 3 + text.size() + 1 > kMaxLineChars) {
        error =
            fmt::format("cannot write {} to {}: the value is too long", write.name, file_.string());
        return false;
    }
    return true;
}

bool IniSettingsStore::WriteBatch(const platform::SettingsBatch& batch, std::string& error) {
    if (batch.empty()) {
        return true;
    }
    // Every value is checked before the file is touched: a batch is written whole or not at all.
    std::vector<std::string> texts(batch.writes().size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!Written(batch.writes()[i], texts[i], error)) {
            return false;
        }
    }
    // Starts from the file as it is now, so a change made meanwhile by another program stays.
    if (!Refresh(error)) {
        return false;
    }
    // This copy restores the values in memory when the save fails.
    const Values before = values_;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& name = batch.writes()[i].name;
        const auto it = std::find_if(values_.begin(), values_.end(),
                                     [&name](const auto& v) { return v.first == name; });
        // A new name goes to the end, and an existing name keeps its place. If a name appears
        // twice in one batch, the later write wins.
        if (it == values_.end()) {
            values_.emplace_back(name, std::move(texts[i]));
        } else {
            it->second = std::move(texts[i]);
        }
    }
    if (!Save(error)) {
        values_ = before;
        return false;
    }
    return true;
}

bool IniSettingsStore::ChangeStamp(platform::SettingsStamp& stamp, std::string& error) const {
    struct stat status {};
    if (stat(file_.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            // A missing file gives a default stamp and no error.
            stamp = {};
            return true;
        }
        error = fmt::format("cannot look at the settings file {}: {}", file_.string(),
                            SystemText(errno));
        return false;
    }
    constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
    stamp.exists = true;
    // The modification time is folded into nanoseconds: 12 s and 5 ns give 12000000005.
    stamp.marks = {static_cast<std::uint64_t>(status.st_dev),
                   static_cast<std::uint64_t>(status.st_ino),
                   static_cast<std::uint64_t>(status.st_size),
                   static_cast<std::uint64_t>(status.st_mtim.tv_sec) * kNanosecondsPerSecond +
                       static_cast<std::uint64_t>(status.st_mtim.tv_nsec)};
    return true;
}

bool IniSettingsStore::Save(std::string& error) {
    // The file is rebuilt from values_ alone: the header, the section, then one "name = value"
    // line each, with nothing else of the old file's layout kept.
    std::string text = fmt::format("{}[{}]\n", kHeader, kSection);
    for (const auto& [name, value] : values_) {
        text += fmt::format("{} = {}\n", name, value);
    }
    std::string cause;
    auto output = platform::FileOutput::Open(file_, cause, platform::FileOutput::Access::kPrivate);
    if (output == nullptr || !output->Write(text, cause) || !output->Commit(cause)) {
        error = fmt::format("cannot write the settings file {}: {}", file_.string(), cause);
        return false;
    }
    struct stat status {};
    // The version written is recorded, so the next Refresh does not read back this write.
    if (stat(file_.c_str(), &status) == 0) {
        loaded_ = Version{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    } else {
        loaded_.reset();  // read again at the next operation
    }
    return true;
}

}  // namespace raid::os::linux_os
