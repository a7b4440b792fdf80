#pragma once

#include <string>
#include <vector>

#include "model/line_priority.hpp"

namespace raid::model {

// Lines waiting for the event log: the device-list changes found when a discovery is published,
// written at the next run of the event engine with its date stamp appended.
struct ChangeLines {
    struct Line {
        std::string text;
        LinePriority priority = LinePriority::kNotice;
    };
    std::vector<Line> lines;
    bool pending = false;

    void Append(std::string line, LinePriority priority = LinePriority::kNotice) {
        lines.push_back({std::move(line), priority});
        pending = true;
    }
};

}  // namespace raid::model
