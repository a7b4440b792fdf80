#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "events/notifier.hpp"

namespace raid::testing {

// Keeps every alert raised, in order: its kind, position and drive (0 for an alert of the whole
// enclosure), and all its facts.
class RecordingNotifier final : public events::Notifier {
  public:
    struct Call {
        events::MailEventKind kind;
        std::size_t position;
        int drive;
        friend bool operator==(const Call&, const Call&) = default;
        friend void PrintTo(const Call& call, std::ostream* out) {
            *out << "kind " << static_cast<int>(call.kind) << " D" << call.position + 1 << " HDD"
                 << call.drive + 1;
        }
    };
    void RaiseAlert(const events::AlertFacts& raised) override {
        calls.push_back({raised.kind, raised.position, raised.drive < 0 ? 0 : raised.drive});
        facts.push_back(raised);
    }
    std::vector<Call> calls;
    std::vector<events::AlertFacts> facts;
};

}  // namespace raid::testing
