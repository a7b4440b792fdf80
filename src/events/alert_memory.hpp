#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "events/alert_kind.hpp"

namespace raid::events {

// A danger that lasts: a drive down, a drive whose SMART verdict is Error. It begins when it is
// first alerted and ends when the danger is over, and it outlives the program: a restart finds
// it open and does not alert it again, and while it lasts a reminder goes out once per period.
struct Episode {
    std::string enclosure;  // the enclosure's identity (EnclosureKey)
    MailEventKind kind = MailEventKind::kHddFail;
    int drive = 0;
    std::string serial;          // the drive's serial number when it began, when known
    std::int64_t since = 0;      // when it began, seconds since 1970
    std::string since_text;      // the same, as the day log dates it
    std::int64_t last_told = 0;  // the alert or the last reminder
};

// The open episodes, kept in a small file of the state folder so that a restart knows what was
// alerted already. A file that cannot be read or written is reported and the memory goes on in
// memory only: alerts may then be repeated after a restart, never lost.
class AlertMemory {
  public:
    // How often a lasting danger is told again, by default.
    static constexpr std::int64_t kDefaultRemindSeconds = 24 * 60 * 60;

    // `file` empty: kept in memory only.
    explicit AlertMemory(std::filesystem::path file = {}) : file_(std::move(file)) {}

    // Reads the file; a missing file is an empty memory. False, with the cause, when it cannot be
    // read: the memory is then empty.
    bool Load(std::string& error);
    // Writes the file when the memory changed since. False, with the cause, when it cannot.
    bool Save(std::string& error);

    // The danger is seen: true when it begins now (alert it), false when it was open already.
    // An open episode of another drive in the same bay (another serial number) ends first.
    bool Begin(const Episode& episode);
    // The danger is over: its episode ends.
    void End(const std::string& enclosure, MailEventKind kind, int drive);
    bool IsOpen(const std::string& enclosure, MailEventKind kind, int drive) const;
    // The open episodes of `enclosure` due for a reminder at `now`, `period` seconds after they
    // were last told; each is counted as told now. A period of 0 reminds of nothing. Only a
    // drive down and a SMART Error are reminded of; a SMART Warning is only kept from being
    // alerted again.
    std::vector<Episode> TakeDueReminders(const std::string& enclosure, std::int64_t now,
                                          std::int64_t period);

    const std::vector<Episode>& episodes() const { return episodes_; }

  private:
    std::vector<Episode>::iterator Find(const std::string& enclosure, MailEventKind kind,
                                        int drive);

    std::filesystem::path file_;
    std::vector<Episode> episodes_;
    bool changed_ = false;
};

}  // namespace raid::events
