#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/line_priority.hpp"

namespace raid::events {

// The lines of the day's event log, each with its priority. A day log file keeps the texts
// only: lines read back from it are information.
class DayLogLines {
  public:
    void push_back(std::string line, model::LinePriority priority = model::LinePriority::kInfo) {
        lines_.push_back(std::move(line));
        priorities_.push_back(priority);
    }
    // The lines read from the day's file, in front of those kept in memory.
    void PutInFront(std::vector<std::string> earlier) {
        priorities_.insert(priorities_.begin(), earlier.size(), model::LinePriority::kInfo);
        earlier.insert(earlier.end(), std::make_move_iterator(lines_.begin()),
                       std::make_move_iterator(lines_.end()));
        lines_ = std::move(earlier);
    }
    void clear() {
        lines_.clear();
        priorities_.clear();
    }

    const std::vector<std::string>& lines() const { return lines_; }
    model::LinePriority priority(std::size_t index) const { return priorities_.at(index); }
    std::size_t size() const { return lines_.size(); }

  private:
    std::vector<std::string> lines_;
    std::vector<model::LinePriority> priorities_;  // one for each line
};

}  // namespace raid::events
