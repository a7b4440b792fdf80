#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/alert_memory.hpp"
#include "events/day_log_lines.hpp"
#include "events/day_log_store.hpp"
#include "events/notifier.hpp"
#include "model/change_lines.hpp"
#include "model/device_selection.hpp"
#include "model/drive_state.hpp"
#include "model/enclosure_records.hpp"
#include "model/request_flags.hpp"
#include "model/smart_attributes.hpp"
#include "model/smart_records.hpp"
#include "model/status_decoder.hpp"
#include "platform/wall_clock.hpp"

namespace raid::events {

// Turns what each status refresh found into dated lines of the day's event log: a header block
// with every enclosure's model, firmware, mode, capacity and drives when the console starts,
// when a new day begins and after the device list changed; then a line for every drive that
// comes, goes, fails or is taken into service, and the progress and end of rebuilds. The day
// log is kept in memory as a list of lines and written whole to the day's file whenever it
// changed.
//
// Every danger is told to the notifier once, for every listed enclosure: "Hard Disks Fail" when
// a drive drops out, fails or its rebuild fails, and, at start-up and for an enclosure that joins
// the list, when a drive is already failed or absent; "Fan Fail" and "Over Heat" when the
// controller raises those alarms; "SMART Error" or "SMART Warning" when a drive's SMART verdict,
// judged from a whole read, turns worse than what was told of that drive (by its serial number),
// with a day log line. A verdict that stays, or a read not made yet, tells nothing; one that
// gets better is noted silently, so that a later turn for the worse is told again.
//
// A log file that cannot be written or read never stops the refresh: the failure is reported
// once, the lines stay in memory, and the file is written again at the next run. A file that
// is there but cannot be read is not written over; its lines are put in front of the new ones
// as soon as a later run can read it.
class EventEngine {
  public:
    static constexpr std::string_view kSeparator =
        "-----------------------------------------------------------------------------------";

    // What the engine reads and writes; all of it outlives the engine.
    struct Services {
        const model::DeviceList& devices;  // the published device list
        const model::EnclosureRecords& records;
        std::function<bool()> first_pass;       // set until the status is first drawn
        model::ChangeLines& change_lines;       // device-list changes waiting to be logged
        std::vector<std::string>& other_lines;  // finished lines from elsewhere in the console
                                                // (the settings sent: notices)
        model::RequestFlags& requests;
        Notifier& notifier;
        const platform::WallClock& clock;
        DayLogStore& store;
        std::string title;  // the program title, as on the main window
        // Told, once per spell of failures, of a log file that cannot be read or written.
        std::function<void(std::string)> report;
        // The drives' SMART verdicts, as the last reads judged them.
        const model::SmartRecords& smart;
        // What was alerted before, across restarts; none: every start alerts what it finds.
        AlertMemory* memory = nullptr;
        // How often a lasting danger is reminded of, in seconds; 0: never.
        std::int64_t remind_seconds = AlertMemory::kDefaultRemindSeconds;
    };

    explicit EventEngine(Services services) : s_(std::move(services)) {}

    // One run after a status refresh; bit i of `result_mask` is set when list position i was
    // refreshed.
    void WriteEvents(std::uint8_t result_mask);

    // A discovery was published: what was logged last of each position's drives and rebuild is
    // forgotten, as the positions may now hold other enclosures.
    void DiscoveryPublished() { logged_.fill(Logged{}); }
    // What was logged last of a position's drives: their flags (0xFF none) and the rebuild's
    // progress (0xFF none).
    std::uint8_t last_logged_drive_flags(std::size_t position) const {
        return logged_.at(position).drive_flags;
    }
    std::uint8_t last_logged_progress(std::size_t position) const {
        return logged_.at(position).progress;
    }

    // The day's log as it stands: the content of today's file and what was added since.
    const std::vector<std::string>& LogLines() const { return day_log_.lines(); }
    // The priority of line `index` of LogLines(): what it tells, for the journal.
    model::LinePriority LinePriority(std::size_t index) const { return day_log_.priority(index); }
    // True once reading or writing a day log file failed (each failure is also reported).
    bool log_file_failed() const { return log_file_failed_; }

  private:
    bool OpenDayLog(const std::string& name, bool first_pass);
    void LoadDayLog(const std::string& name);
    void LeaveDayLog();
    void SaveDayLog();
    void Report(std::string text) const;

    void AppendDeviceBlock(std::size_t position);
    void AppendDriveBlock(const model::StatusSector& record, int drive);
    bool AppendDriveEvents(std::size_t position);
    void AppendDriveEvent(std::size_t position, const model::StatusSector& record, int drive,
                          std::uint8_t old_flags);
    bool AppendRebuildEvents(std::size_t position);
    void FollowEnclosures(std::size_t count);
    void AlertDegraded(std::size_t position);
    void AlertSensors(std::size_t position);
    // `line`: the day log line that tells of it.
    void AlertDriveFailure(std::size_t position, int drive, model::DriveState old_state,
                           const std::string& line);
    AlertFacts DriveFacts(std::size_t position, int drive) const;
    // The lasting dangers: begun (true when new, to be alerted), ended, and reminded of.
    bool BeginEpisode(std::size_t position, MailEventKind kind, int drive,
                      const std::string& serial);
    void EndEpisode(std::size_t position, MailEventKind kind, int drive);
    void RemindLastingDangers(std::size_t count);
    std::string EnclosureKey(std::size_t position) const;
    bool AppendSmartEvents(std::size_t position);
    void AppendDriveLines(const model::StatusSector& record, int drive, std::string_view indent);
    const model::StatusSector* RecordOf(std::size_t position) const;
    const model::InfoRecord* InfoOf(std::size_t position) const;

    Services s_;
    DayLogLines day_log_;
    std::string day_log_name_;  // the file the day log belongs to
    bool file_read_ = true;     // the day log holds its file's earlier content
    bool unsaved_ = false;      // the day log has lines its file has not
    bool read_failure_reported_ = false;
    bool write_failure_reported_ = false;
    bool log_file_failed_ = false;
    bool memory_failure_reported_ = false;
    std::string stamp_;  // the date stamp of the run

    // What was logged last of one list position.
    struct Logged {
        std::uint8_t progress = 0xFF;     // 0xFF: none
        std::uint8_t drive_flags = 0xFF;  // 0xFF: none
        // Which way the rebuild being logged runs: 0 second drive to first, 1 first to second.
        std::uint8_t rebuild_direction = 0;
    };
    std::array<Logged, model::kPositions> logged_{};

    // What the notifier was told about one listed enclosure, so that each danger is told once.
    struct Alerts {
        std::uint32_t entry = 0;
        model::InfoRecord info{};  // the enclosure's identity
        // "Hard Disks Fail" went out for the drive's present failure or absence.
        std::array<bool, 2> drive_failure_told{};
        model::SensorAlarms sensors;  // as seen at the last run
        // The SMART verdict last told or noted of each drive, and the drive's serial number.
        struct SmartTold {
            std::string serial;
            model::SmartVerdict verdict = model::SmartVerdict::kGood;
        };
        std::array<SmartTold, 2> smart{};
    };
    // By list position; they follow their enclosure when the list changes.
    std::array<std::optional<Alerts>, model::kPositions> alerts_;
};

}  // namespace raid::events
