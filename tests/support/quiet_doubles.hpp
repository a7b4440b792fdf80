#pragma once

#include <cstddef>
#include <string_view>

#include "events/notifier.hpp"
#include "platform/user_messages.hpp"

namespace raid::testing {

// Shows nothing: for runs whose messages no one looks at.
class QuietMessages final : public platform::UserMessages {
  public:
    void ShowMessage(std::string_view, std::string_view, platform::MessageIcon) override {}
    void SetStatusPanel(int, std::string_view) override {}
};

// Sends no notification: for runs whose notifications no one looks at.
class NoNotifier final : public events::Notifier {
  public:
    void RaiseAlert(const events::AlertFacts&) override {}
};

}  // namespace raid::testing
