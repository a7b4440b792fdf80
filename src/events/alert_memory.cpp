/*
 * Keeps the open episodes of lasting dangers in a vector and mirrors them in a JSON array file.
 * Load replaces the vector with the file's contents; Begin, End and TakeDueReminders change the
 * vector and set a changed flag, and Save writes the whole array back only when that flag is set,
 * then clears it. An episode is keyed by enclosure, kind and drive number, and the serial decides
 * only whether a new sighting is the same drive.
 */
#include "events/alert_memory.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/file_output.hpp"

namespace raid::events {

namespace {

using nlohmann::json;

// Field names of the file's episodes.
constexpr const char* kEnclosure = "enclosure";
constexpr const char* kKind = "kind";
constexpr const char* kDrive = "drive";
constexpr const char* kSerial = "serial";
constexpr const char* kSince = "since";
constexpr const char* kSinceText = "since_text";
constexpr const char* kLastTold = "last_told";

}  // namespace

bool AlertMemory::Load(std::string& error) {
    episodes_.clear();
    // Loading starts from an empty, unchanged memory, so a missing or failed read never leaves
    // stale episodes behind.
    changed_ = false;
    if (file_.empty()) {
        return true;
    }
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        return true;  // nothing alerted yet
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        for (const json& item : json::parse(text.str())) {
            const int kind = item.at(kKind).get<int>();
            // The kind is checked against 1..6 before the cast, because KindInfo indexes the table
            // with kind - 1.
            if (kind < 1 || kind > static_cast<int>(kMailEventKinds.size())) {
                throw std::out_of_range(fmt::format("no alert kind {}", kind));
            }
            episodes_.push_back(
                {item.at(kEnclosure).get<std::string>(), static_cast<MailEventKind>(kind),
                 item.at(kDrive).get<int>(), item.at(kSerial).get<std::string>(),
                 item.at(kSince).get<std::int64_t>(), item.at(kSinceText).get<std::string>(),
                 item.at(kLastTold).get<std::int64_t>()});
        }
    } catch (const std::exception& bad) {
        // One bad item empties the whole memory rather than keeping part of the list.
        episodes_.clear();
        error = fmt::format(
            "{} is not a list of alerted dangers ({}); what was alerted before "
            "may be alerted again",
            file_.string(), bad.what());
        return false;
    }
    return true;
}

bool AlertMemory::Save(std::string& error) {
    // Nothing is written when nothing changed; with no file the episodes live in memory only.
    if (!changed_ || file_.empty()) {
        return true;
    }
    json list = json::array();
    for (const Episode& episode : episodes_) {
        list.push_back({{kEnclosure, episode.enclosure},
                        {kKind, static_cast<int>(episode.kind)},
                        {kDrive, episode.drive},
                        {kSerial, episode.serial},
                        {kSince, episode.since},
                        {kSinceText, episode.since_text},
                        {kLastTold, episode.last_told}});
    }
    std::string why;
    const auto output = platform::FileOutput::Open(file_, why);
    if (!output ||
        !output->Write(list.dump(1, ' ', false, json::error_handler_t::replace) + "\n", why) ||
        !output->Commit(why)) {
        error = fmt::format("cannot keep the alerted dangers in {}: {}", file_.string(), why);
        return false;
    }
    // The flag is cleared only after a committed write, so the next Save tries again after a
    // failed one.
    changed_ = false;
    return true;
}

std::vector<Episode>::iterator AlertMemory::Find(const std::string& enclosure, MailEventKind kind,
                                                 int drive) {
    return std::find_if(episodes_.begin(), episodes_.end(), [&](const Episode& episode) {
        return episode.enclosure == enclosure && episode.kind == kind && episode.drive == drive;
    });
}

bool AlertMemory::IsOpen(const std::string& enclosure, MailEventKind kind, int drive) const {
    return std::any_of(episodes_.begin(), episodes_.end(), [&](const Episode& episode) {
        return episode.enclosure == enclosure && episode.kind == kind && episode.drive == drive;
    });
}

bool AlertMemory::Begin(const Episode& episode) {
    if (const auto open = Find(episode.enclosure, episode.kind, episode.drive);
        open != episodes_.end()) {
        // It is the same episode when either serial is unknown or both match. Example: open "A",
        // seen "" gives false and no alert; open "A", seen "B" drops the old episode and begins a
        // new one.
        if (open->serial.empty() || episode.serial.empty() || open->serial == episode.serial) {
            return false;
        }
        episodes_.erase(open);  // another drive: its own episode
    }
    episodes_.push_back(episode);
    changed_ = true;
    return true;
}

void AlertMemory::End(const std::string& enclosure, MailEventKind kind, int drive) {
    if (const auto open = Find(enclosure, kind, drive); open != episodes_.end()) {
        episodes_.erase(open);
        changed_ = true;
    }
}

std::vector<Episode> AlertMemory::TakeDueReminders(const std::string& enclosure, std::int64_t now,
                                                   std::int64_t period) {
    std::vector<Episode> due;
    // A period of zero or less disables reminders altogether.
    if (period <= 0) {
        return due;
    }
    for (Episode& episode : episodes_) {
        const bool reminded =
            episode.kind == MailEventKind::kHddFail || episode.kind == MailEventKind::kSmartError;
        // Example: period 86400, last_told 1000, now 87400 gives a difference of 86400, so it is
        // due; last_told becomes 87400 and the next reminder falls due at 173800.
        if (reminded && episode.enclosure == enclosure && now - episode.last_told >= period) {
            episode.last_told = now;
            due.push_back(episode);
            changed_ = true;
        }
    }
    return due;
}

}  // namespace raid::events
