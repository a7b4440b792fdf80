#pragma once

#include <string>

namespace raid::events {

// Where the day logs go unless told otherwise: $XDG_STATE_HOME/raid-console, else
// ~/.local/state/raid-console, else /var/log/raid-console.
std::string DefaultLogDirectory();

}  // namespace raid::events
