/*
 * Picks the default day-log folder from the environment, falling back step by step.
 */
#include "events/log_directory.hpp"

#include <cstdlib>

namespace raid::events {

std::string DefaultLogDirectory() {
    // An empty value counts as unset and falls through to the next choice.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        return std::string(state) + "/raid-console";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/state/raid-console";
    }
    return "/var/log/raid-console";
}

}  // namespace raid::events
