#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace raid::events {

// The lines of a log file's text: split on LF, a CR before the LF removed; a last line without
// its LF is kept.
std::vector<std::string> SplitLogLines(std::string_view text);

// Where the day's event log files live: one text file per day, read and written whole.
class DayLogStore {
  public:
    virtual ~DayLogStore() = default;
    // Whether the file is there. A file whose presence cannot be told counts as there: loading
    // it then says what is wrong, and nothing is written over it unread.
    virtual bool Exists(const std::string& name) const = 0;
    // The file's lines. On failure returns false and sets `error` to a text naming the file
    // and the cause.
    virtual bool Load(const std::string& name, std::vector<std::string>& lines,
                      std::string& error) const = 0;
    // Replaces the file's content with `lines`. On failure returns false, sets `error` as
    // above, and leaves the file as it was.
    virtual bool Save(const std::string& name, const std::vector<std::string>& lines,
                      std::string& error) = 0;
};

// Log files in one directory, lines ended by CR LF. A save goes through platform::FileOutput:
// a temporary file beside the log, forced to the disk and renamed over it, so that a crash or
// a power cut leaves either the old log or the new one, never a torn or empty file.
class DayLogFiles final : public DayLogStore {
  public:
    explicit DayLogFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}

    bool Exists(const std::string& name) const override;
    bool Load(const std::string& name, std::vector<std::string>& lines,
              std::string& error) const override;
    bool Save(const std::string& name, const std::vector<std::string>& lines,
              std::string& error) override;

    std::filesystem::path PathOf(const std::string& name) const { return directory_ / name; }

  private:
    std::filesystem::path directory_;
};

// Log files kept in memory, with switches that make reads or writes fail.
class MemoryDayLogs final : public DayLogStore {
  public:
    bool Exists(const std::string& name) const override;
    bool Load(const std::string& name, std::vector<std::string>& lines,
              std::string& error) const override;
    bool Save(const std::string& name, const std::vector<std::string>& lines,
              std::string& error) override;

    void Put(const std::string& name, std::vector<std::string> lines) {
        files_[name] = std::move(lines);
    }
    void Remove(const std::string& name) { files_.erase(name); }
    // The file's lines; empty when there is no such file.
    std::vector<std::string> Lines(const std::string& name) const;
    // The file is there but cannot be read.
    void SetUnreadable(const std::string& name, bool unreadable);
    // Every save fails and changes nothing.
    void SetSavesFail(bool fail) { saves_fail_ = fail; }
    // Saves attempted so far, failed ones included.
    int save_count() const { return save_count_; }

  private:
    std::map<std::string, std::vector<std::string>> files_;
    std::set<std::string> unreadable_;
    bool saves_fail_ = false;
    int save_count_ = 0;
};

}  // namespace raid::events
