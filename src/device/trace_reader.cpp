/*
 * Parses a request trace back into a Trace: requests, opens and device changes become steps in the
 * order read, and fact lines are folded into the TraceFacts maps. ParseTrace splits the text at
 * newlines, skips blank lines, refuses any line that nests before nlohmann::json parses it, then
 * checks that seq continues from 0 and that exactly one kind key is present. The Read helpers
 * check each field through Field, Unsigned, Bool, Text and Hex, which throw LineError; ParseTrace
 * turns the first such error into a message with file name and line number and returns no trace.
 */
#include "device/trace_reader.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "device/trace_format.hpp"

namespace raid::device {

namespace {

namespace tf = trace_format;
using nlohmann::json;

// Why a line is refused.
class LineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A trace line is one flat object: nothing in it nests. Checked before parsing, so no input
// can make the parser go deep.
bool IsFlatObject(std::string_view line) {
    // Leading spaces, tabs and carriage returns are skipped; an empty line, or anything other than
    // a brace after them, is refused.
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] != '{') {
        return false;
    }
    bool in_string = false;
    bool escaped = false;
    // Braces and brackets inside strings, even after an escaped quote, are text; outside strings
    // any opening brace or bracket after the first means nesting. {"err":"a{b"} passes while
    // {"a":[1]} fails; balance and the rest of the syntax are left to the parser.
    for (std::size_t i = first + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            return false;
        }
    }
    return true;
}

const json& Field(const json& line, std::string_view key) {
    const auto it = line.find(key);
    if (it == line.end()) {
        throw LineError(fmt::format("\"{}\" is missing", key));
    }
    return *it;
}

// is_number_unsigned rejects negative numbers and fractions; `max` narrows the range for fields
// kept in smaller types, so an open selector of 256 is refused when max is 0xFF.
std::uint64_t Unsigned(const json& line, std::string_view key,
                       std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
    const json& value = Field(line, key);
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
        throw LineError(fmt::format("\"{}\" must be a whole number from 0 to {}", key, max));
    }
    return value.get<std::uint64_t>();
}

bool Bool(const json& line, std::string_view key) {
    const json& value = Field(line, key);
    if (!value.is_boolean()) {
        throw LineError(fmt::format("\"{}\" must be true or false", key));
    }
    return value.get<bool>();
}

std::string Text(const json& line, std::string_view key) {
    const json& value = Field(line, key);
    if (!value.is_string()) {
        throw LineError(fmt::format("\"{}\" must be a string", key));
    }
    return value.get<std::string>();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An odd-length string converts nothing and a bad digit stops the loop; either way the byte count
// no longer matches the text and the field is refused. "2800" gives 0x28 0x00, "28g0" stops after
// one byte and fails, and an empty string gives no bytes and passes.
std::vector<std::uint8_t> Hex(const json& line, std::string_view key) {
    const std::string text = Text(line, key);
    std::vector<std::uint8_t> bytes;
    const bool even = text.size() % 2 == 0;
    for (std::size_t i = 0; even && i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    if (bytes.size() * 2 != text.size()) {
        throw LineError(fmt::format("\"{}\" must be hex digits, two per byte", key));
    }
    return bytes;
}

char Letter(const json& line) {
    const std::string text = Text(line, tf::kLetter);
    // Only a single upper-case letter A to Z is accepted.
    if (text.size() != 1 || text[0] < 'A' || text[0] > 'Z') {
        throw LineError(fmt::format("\"{}\" must be one letter A-Z", tf::kLetter));
    }
    return text[0];
}

// The request a CDB stands for, when it is one the console sends.
std::optional<ScsiRequest> RequestOf(const Cdb& cdb) {
    // The CDB is rebuilt from its opcode (for a read, from its address and count) and compared
    // byte for byte, so a nonzero byte anywhere else, such as byte 7 of a READ(10), makes it a
    // request the console does not send.
    if (cdb[0] == kOpcodeInquiry) {
        const ScsiRequest inquiry = ScsiRequest::Inquiry();
        return inquiry.cdb() == cdb ? std::optional(inquiry) : std::nullopt;
    }
    if (cdb[0] == kOpcodeRead10) {
        const std::uint32_t lba = static_cast<std::uint32_t>(cdb[2]) << 24 |
                                  static_cast<std::uint32_t>(cdb[3]) << 16 |
                                  static_cast<std::uint32_t>(cdb[4]) << 8 | cdb[5];
        const ScsiRequest read = ScsiRequest::Read10(lba, cdb[8]);
        return read.cdb() == cdb ? std::optional(read) : std::nullopt;
    }
    return std::nullopt;
}

TracedRequest ReadRequest(const json& line, std::uint64_t seq) {
    TracedRequest request;
    request.seq = seq;
    request.t_ms = Unsigned(line, tf::kTime);
    const std::vector<std::uint8_t> cdb = Hex(line, tf::kCdb);
    if (cdb.size() != kCdbLength) {
        throw LineError(fmt::format("\"{}\" must be {} hex digits", tf::kCdb, kCdbLength * 2));
    }
    std::copy(cdb.begin(), cdb.end(), request.cdb.begin());
    const std::optional<ScsiRequest> known = RequestOf(request.cdb);
    if (!known) {
        throw LineError(
            fmt::format("\"{}\" is neither a READ(10) nor an INQUIRY the console sends", tf::kCdb));
    }
    // The length must be the one the request implies: a READ(10) of 8 sectors must record 4096, an
    // INQUIRY 36.
    request.length = static_cast<std::uint32_t>(Unsigned(line, tf::kLength));
    if (request.length != known->transfer_length()) {
        throw LineError(fmt::format("\"{}\" must be {} for this request", tf::kLength,
                                    known->transfer_length()));
    }
    // A failed request must carry its error text; a successful one needs none, and any "err" it
    // has is not read.
    if (!Bool(line, tf::kOk)) {
        request.error = Text(line, tf::kError);
    }
    // "data" is optional, but when present it must hold exactly the transfer length, e.g. 512
    // bytes (1024 hex digits) for a one-sector read.
    if (line.contains(tf::kData)) {
        request.data = Hex(line, tf::kData);
        if (request.data.size() != request.length) {
            throw LineError(fmt::format("\"{}\" must hold {} bytes", tf::kData, request.length));
        }
    }
    return request;
}

// Whether an open succeeded and, when it did not, why.
void ReadOpenOutcome(const json& line, TracedOpen& open) {
    open.ok = Bool(line, tf::kOk);
    if (open.ok) {
        return;
    }
    open.error = Text(line, tf::kError);
    // The error number is optional; when present its category is required, and the number must fit
    // a non-negative int so the error_code gets the writer's value and category.
    if (!line.contains(tf::kErrno)) {
        return;
    }
    const json& number = Field(line, tf::kErrno);
    if (!number.is_number_integer() || number.get<std::int64_t>() < 0 ||
        number.get<std::int64_t>() > std::numeric_limits<int>::max()) {
        throw LineError(fmt::format("\"{}\" must be a whole number", tf::kErrno));
    }
    const std::string category = Text(line, tf::kErrorCategory);
    if (category != tf::kCategoryGeneric && category != tf::kCategorySystem) {
        throw LineError(fmt::format("\"{}\" must be \"{}\" or \"{}\"", tf::kErrorCategory,
                                    tf::kCategoryGeneric, tf::kCategorySystem));
    }
    open.cause = std::error_code(
        static_cast<int>(number.get<std::int64_t>()),
        category == tf::kCategoryGeneric ? std::generic_category() : std::system_category());
}

TracedOpen ReadOpen(const json& line, std::uint64_t seq) {
    TracedOpen open;
    open.seq = seq;
    open.t_ms = Unsigned(line, tf::kTime);
    // The selector is one byte, so values above 0xFF are refused.
    open.selector.value = static_cast<std::uint8_t>(Unsigned(line, tf::kOpen, 0xFF));
    ReadOpenOutcome(line, open);
    return open;
}

TracedChange ReadChange(const json& line, std::uint64_t seq) {
    // Only "change":true is valid; false is refused rather than read as no change.
    if (!Bool(line, tf::kChange)) {
        throw LineError(fmt::format("\"{}\" must be true", tf::kChange));
    }
    return {seq, Unsigned(line, tf::kTime)};
}

// Names are matched exactly against kDiskBusNames, so "usb" is refused where "USB" is accepted.
DiskBus BusNamed(const std::string& name) {
    for (const DiskBusName& entry : kDiskBusNames) {
        if (entry.name == name) {
            return entry.bus;
        }
    }
    throw LineError(fmt::format("\"{}\" names no known bus", tf::kBus));
}

// Facts overwrite one another: a second drive_type line for a letter replaces the first, and the
// last source line decides description and drive.
void ReadFact(const json& line, TraceFacts& facts) {
    const std::string fact = Text(line, tf::kFact);
    if (fact == tf::kFactSource) {
        facts.description = Text(line, tf::kDescription);
        facts.drive = DiskSelector{static_cast<std::uint8_t>(Unsigned(line, tf::kDrive, 0xFF))};
    } else if (fact == tf::kFactDriveMask) {
        facts.drive_mask = static_cast<std::uint32_t>(
            Unsigned(line, tf::kMask, std::numeric_limits<std::uint32_t>::max()));
    } else if (fact == tf::kFactDriveType) {
        facts.drive_types[Letter(line)] =
            static_cast<std::uint8_t>(Unsigned(line, tf::kType, 0xFF));
    } else if (fact == tf::kFactVolume) {
        VolumeQuery query;
        query.opened = Bool(line, tf::kOpened);
        if (line.contains(tf::kDisk)) {
            VolumeExtent extent;
            extent.disk_number = static_cast<std::uint8_t>(Unsigned(line, tf::kDisk, 0xFF));
            extent.starting_offset = Unsigned(line, tf::kOffset);
            extent.length = Unsigned(line, tf::kExtentLength);
            query.extent = extent;
        }
        facts.volumes[Letter(line)] = query;
    } else if (fact == tf::kFactVolumeName) {
        facts.volume_names[Letter(line)] = Text(line, tf::kName);
    } else if (fact == tf::kFactPhysicalDisk) {
        // Physical drive numbers are limited to 0 to 9, the range kMaxPhysicalDrives allows.
        const auto drive =
            static_cast<std::uint8_t>(Unsigned(line, tf::kDrive, kMaxPhysicalDrives - 1));
        std::optional<PhysicalDiskInfo> disk;
        // Path, stable id and bus are required only for a present disk; an absent one is stored as
        // nullopt.
        if (Bool(line, tf::kPresent)) {
            disk = PhysicalDiskInfo{Text(line, tf::kPath), Text(line, tf::kStableId),
                                    BusNamed(Text(line, tf::kBus))};
        }
        facts.physical_disks[drive] = disk;
    } else if (fact == tf::kFactTryOpen) {
        TracedOpen open;
        ReadOpenOutcome(line, open);
        // Outcomes are keyed by path; a later line for the same path replaces the earlier one.
        facts.tried_paths[Text(line, tf::kPath)] = open;
    }
    // A fact this version does not know is left for the version that wrote it.
}

}  // namespace

TraceReading ParseTrace(std::string_view text, std::string_view file_name) {
    Trace trace;
    std::uint64_t seq = 0;
    std::size_t line_number = 0;
    while (!text.empty()) {
        // line_number counts every line, blank ones too, so messages point at the file's own line,
        // while seq counts only lines read as trace lines.
        ++line_number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        try {
            if (!IsFlatObject(line)) {
                throw LineError("not one JSON object of plain values");
            }
            // With exceptions off, a syntax error yields a discarded value instead of throwing.
            const json parsed = json::parse(line, nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object()) {
                throw LineError("not one JSON object of plain values");
            }
            const std::uint64_t line_seq = Unsigned(parsed, tf::kSeq);
            if (line_seq != seq) {
                throw LineError(
                    fmt::format("\"{}\" is {} where {} comes next", tf::kSeq, line_seq, seq));
            }
            const bool request = parsed.contains(tf::kCdb);
            const bool open = parsed.contains(tf::kOpen);
            const bool fact = parsed.contains(tf::kFact);
            const bool change = parsed.contains(tf::kChange);
            // Each kind key counts one, so a line with none of them, or with two such as "cdb" and
            // "open", is refused.
            if (request + open + fact + change != 1) {
                throw LineError(
                    fmt::format("a line holds exactly one of \"{}\", \"{}\", \"{}\" and \"{}\"",
                                tf::kCdb, tf::kOpen, tf::kChange, tf::kFact));
            }
            if (request) {
                trace.steps.emplace_back(ReadRequest(parsed, seq));
            } else if (open) {
                trace.steps.emplace_back(ReadOpen(parsed, seq));
            } else if (change) {
                trace.steps.emplace_back(ReadChange(parsed, seq));
            } else {
                // A fact, even of an unknown name, still uses its seq number, so the numbers of
                // later steps match the writer's.
                ReadFact(parsed, trace.facts);
            }
            ++seq;
        } catch (const LineError& error) {
            return {std::nullopt, fmt::format("{}:{}: not a trace line: {}", file_name, line_number,
                                              error.what())};
        }
    }
    // An empty or all-blank text gives a Trace with no steps and default facts.
    return {std::move(trace), {}};
}

std::string DescribeCdb(const Cdb& cdb) {
    const std::string hex = fmt::format("{:02x}", fmt::join(cdb, ""));
    // A read is named with its sector only when RequestOf accepts the whole CDB, while INQUIRY is
    // named by opcode alone. Read10(0x10, 1) gives "READ(10) of sector 0x10, CDB
    // 28000000001000000100".
    if (const std::optional<ScsiRequest> request = RequestOf(cdb); request && request->is_read()) {
        return fmt::format("READ(10) of sector 0x{:X}, CDB {}", request->lba(), hex);
    }
    if (cdb[0] == kOpcodeInquiry) {
        return fmt::format("INQUIRY, CDB {}", hex);
    }
    return fmt::format("CDB {}", hex);
}

}  // namespace raid::device
