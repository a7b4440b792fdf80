#pragma once

#include <string>

namespace raid::console {

// Where the settings of this user live, as the environment tells.
struct SettingsEnvironment {
    bool administrator = false;  // root (effective user 0)
    std::string config_home;     // $XDG_CONFIG_HOME
    std::string home;            // $HOME
};

// This process's environment.
SettingsEnvironment CurrentSettingsEnvironment();

// The settings folder: `asked` (--config DIR) when given; else /etc/raid-console for root,
// else $XDG_CONFIG_HOME/raid-console, else $HOME/.config/raid-console. Empty when none can be
// found (no home at all).
std::string ChooseSettingsFolder(const std::string& asked, const SettingsEnvironment& environment);

// Where the mail texts go by default: the settings folder, or on Windows the system folder
// followed by "\".
std::string DefaultMailFolder(const std::string& settings_folder);

}  // namespace raid::console
