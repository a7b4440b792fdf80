#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "events/notifier.hpp"

namespace raid::testing {

// Keeps every notification asked for, in order.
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
    void ComposeNotification(events::MailEventKind kind, std::size_t position, int drive) override {
        calls.push_back({kind, position, drive});
    }
    std::vector<Call> calls;
};

}  // namespace raid::testing
