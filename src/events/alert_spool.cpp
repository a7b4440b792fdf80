/*
 * Writes the deliveries waiting for a channel to a spool file, one JSON object per line, and reads
 * them back. ToJson and FromJson map every field of a delivery, of its alert and of the alert's
 * facts. Each text is encoded through Text on the way out, and the Text overload that decodes
 * accepts only characters up to U+00FF, each turned back into one byte. SaveSpool removes the file
 * when nothing waits and otherwise replaces it whole. LoadSpool skips blank lines and leaves out,
 * with a note, each line that fails to parse, keeping the rest.
 */
#include "events/alert_spool.hpp"

#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/ata_text.hpp"
#include "platform/file_output.hpp"

namespace raid::events {

namespace {

using nlohmann::json;

// Field names of a spooled delivery.
namespace field {
constexpr const char* kKind = "kind";
constexpr const char* kCause = "cause";
constexpr const char* kPosition = "position";
constexpr const char* kDrive = "drive";
constexpr const char* kSerial = "serial";
constexpr const char* kAttribute = "attribute";
constexpr const char* kOldState = "old_state";
constexpr const char* kNewState = "new_state";
constexpr const char* kLine = "line";
constexpr const char* kSince = "since";
constexpr const char* kSequence = "sequence";
constexpr const char* kRaisedAt = "raised_at";
constexpr const char* kDisk = "disk";
constexpr const char* kEnclosure = "enclosure";
constexpr const char* kHealth = "health";
constexpr const char* kVerdict = "verdict";
constexpr const char* kAction = "action";
constexpr const char* kEventText = "event_text";
constexpr const char* kSmartText = "smart_text";
constexpr const char* kTitle = "title";
constexpr const char* kBody = "body";
constexpr const char* kCritical = "critical";
constexpr const char* kPending = "pending";
constexpr const char* kFailures = "failures";
constexpr const char* kFirstFailure = "first_failure";
constexpr const char* kDue = "due";
}  // namespace field

// The texts may hold enclosure bytes that are not UTF-8: each byte is kept as the character of
// its value, so that every text comes back as it went.
json Text(const std::string& text) {
    return model::Latin1ToUtf8(text);
}
std::string Text(const json& value) {
    const std::string utf8 = value.get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // ASCII bytes pass through unchanged.
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else if ((lead & 0xFE) == 0xC2 && i + 1 < utf8.size()) {
            // Only leads 0xC2 and 0xC3 get here; they encode U+0080 to U+00FF. The lead's low two
            // bits and the follower's low six bits rebuild the byte. Example: C3 A9 gives (0x03 <<
            // 6) | 0x29 = 0xE9.
            const auto next = static_cast<unsigned char>(utf8[++i]);
            bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
        } else {
            // Any other lead, or a lead at the very end of the text, throws, and LoadSpool then
            // leaves that line out.
            throw std::out_of_range("a text holds a character beyond one byte");
        }
    }
    return bytes;
}

json TextList(const std::vector<std::string>& lines) {
    json list = json::array();
    for (const std::string& line : lines) {
        list.push_back(Text(line));
    }
    return list;
}
std::vector<std::string> TextList(const json& list) {
    std::vector<std::string> lines;
    for (const json& line : list) {
        lines.push_back(Text(line));
    }
    return lines;
}

// Enums are stored as integers and texts go through Text; FromJson requires every one of these
// fields, so the two sets must stay equal.
json ToJson(const Delivery& delivery) {
    const Alert& alert = delivery.alert;
    const AlertFacts& facts = alert.facts;
    return json{
        {field::kKind, static_cast<int>(facts.kind)},
        {field::kCause, static_cast<int>(facts.cause)},
        {field::kPosition, facts.position},
        {field::kDrive, facts.drive},
        {field::kSerial, Text(facts.serial)},
        {field::kAttribute, Text(facts.attribute)},
        {field::kOldState, Text(facts.old_state)},
        {field::kNewState, Text(facts.new_state)},
        {field::kLine, Text(facts.line)},
        {field::kSince, Text(facts.since)},
        {field::kSequence, alert.sequence},
        {field::kRaisedAt, alert.raised_at},
        {field::kDisk, Text(alert.disk)},
        {field::kEnclosure, Text(alert.enclosure)},
        {field::kHealth, Text(alert.health)},
        {field::kVerdict, Text(alert.verdict)},
        {field::kAction, Text(alert.action)},
        {field::kEventText, TextList(alert.event_text)},
        {field::kSmartText, Text(alert.smart_text)},
        {field::kTitle, Text(alert.title)},
        {field::kBody, Text(alert.body)},
        {field::kCritical, alert.critical},
        {field::kPending, TextList(delivery.pending)},
        {field::kFailures, delivery.failures},
        {field::kFirstFailure, delivery.first_failure},
        {field::kDue, delivery.due},
    };
}

Delivery FromJson(const json& object) {
    Delivery delivery;
    Alert& alert = delivery.alert;
    AlertFacts& facts = alert.facts;
    // Kind and cause are range-checked before their casts, so a damaged line cannot produce a kind
    // outside 1..6, which KindInfo would index past the table, or a cause beyond kTest.
    const int kind = object.at(field::kKind).get<int>();
    if (kind < 1 || kind > static_cast<int>(kMailEventKinds.size())) {
        throw std::out_of_range(fmt::format("no alert kind {}", kind));
    }
    facts.kind = static_cast<MailEventKind>(kind);
    const int cause = object.at(field::kCause).get<int>();
    if (cause < 0 || cause > static_cast<int>(AlertCause::kTest)) {
        throw std::out_of_range(fmt::format("no alert cause {}", cause));
    }
    facts.cause = static_cast<AlertCause>(cause);
    // at() throws on a missing field and get<> on a wrong type, so an incomplete object fails as a
    // whole.
    facts.position = object.at(field::kPosition).get<std::size_t>();
    facts.drive = object.at(field::kDrive).get<int>();
    facts.serial = Text(object.at(field::kSerial));
    facts.attribute = Text(object.at(field::kAttribute));
    facts.old_state = Text(object.at(field::kOldState));
    facts.new_state = Text(object.at(field::kNewState));
    facts.line = Text(object.at(field::kLine));
    facts.since = Text(object.at(field::kSince));
    alert.sequence = object.at(field::kSequence).get<std::uint64_t>();
    alert.raised_at = object.at(field::kRaisedAt).get<std::int64_t>();
    alert.disk = Text(object.at(field::kDisk));
    alert.enclosure = Text(object.at(field::kEnclosure));
    alert.health = Text(object.at(field::kHealth));
    alert.verdict = Text(object.at(field::kVerdict));
    alert.action = Text(object.at(field::kAction));
    alert.event_text = TextList(object.at(field::kEventText));
    alert.smart_text = Text(object.at(field::kSmartText));
    alert.title = Text(object.at(field::kTitle));
    alert.body = Text(object.at(field::kBody));
    alert.critical = object.at(field::kCritical).get<bool>();
    delivery.pending = TextList(object.at(field::kPending));
    delivery.failures = object.at(field::kFailures).get<std::uint32_t>();
    delivery.first_failure = object.at(field::kFirstFailure).get<std::int64_t>();
    delivery.due = object.at(field::kDue).get<std::int64_t>();
    return delivery;
}

}  // namespace

bool SaveSpool(const std::filesystem::path& file, const std::vector<const Delivery*>& deliveries,
               std::string& error) {
    // Nothing waits, so the file is removed; with an error_code, remove reports no error for a
    // file that does not exist, so an empty spool on a fresh start succeeds.
    if (deliveries.empty()) {
        std::error_code failure;
        std::filesystem::remove(file, failure);
        if (failure) {
            error = failure.message();
            return false;
        }
        return true;
    }
    std::string text;
    for (const Delivery* delivery : deliveries) {
        // dump() without indentation keeps each delivery on one line, which LoadSpool relies on
        // when it reads line by line.
        text += ToJson(*delivery).dump() + "\n";
    }
    // The alerts may hold the mail's texts and the drives' serial numbers: the owner's only.
    const auto output =
        platform::FileOutput::Open(file, error, platform::FileOutput::Access::kPrivate);
    // Each step runs only when the one before succeeded, and the failing step leaves its cause in
    // error.
    return output && output->Write(text, error) && output->Commit(error);
}

std::vector<Delivery> LoadSpool(const std::filesystem::path& file,
                                std::vector<std::string>& problems) {
    std::vector<Delivery> deliveries;
    std::ifstream in(file, std::ios::binary);
    // No file means nothing was spooled, and no problem is reported.
    if (!in) {
        return deliveries;
    }
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        // Blank lines, such as a trailing one, are skipped without a report.
        if (line.empty()) {
            continue;
        }
        try {
            deliveries.push_back(FromJson(json::parse(line)));
        } catch (const std::exception& bad) {
            // The line number counts from 1 and includes blank lines; the lines after a bad one
            // still load.
            problems.push_back(fmt::format("{}, line {}: not an alert ({}); it is left out",
                                           file.string(), number, bad.what()));
        }
    }
    return deliveries;
}

}  // namespace raid::events
