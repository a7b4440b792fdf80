#pragma once

#include <string>
#include <vector>

namespace raid::model {

// Lines waiting for the event log: the device-list changes found when a discovery is published,
// written at the next run of the event engine with its date stamp appended.
struct ChangeLines {
    std::vector<std::string> lines;
    bool pending = false;

    void Append(std::string line) {
        lines.push_back(std::move(line));
        pending = true;
    }
};

}  // namespace raid::model
