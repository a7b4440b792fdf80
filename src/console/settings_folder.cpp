/*
 * Works out where settings and mail files live. CurrentSettingsEnvironment reads the effective
 * user and the XDG_CONFIG_HOME and HOME variables once. ChooseSettingsFolder then tries, in order,
 * the folder asked for, the administrator folder, and finally the user's config folder.
 */
#include "console/settings_folder.hpp"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace raid::console {

namespace {

constexpr std::string_view kAdministratorFolder = "/etc/raid-console";
constexpr std::string_view kUserFolderName = "raid-console";
constexpr std::string_view kConfigBelowHome = ".config";
// The Windows system folder's name fits this many characters.
constexpr unsigned kSystemFolderChars = 128;

// An unset variable gives the empty string, which ChooseSettingsFolder treats as not known.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

SettingsEnvironment CurrentSettingsEnvironment() {
    SettingsEnvironment environment;
#ifndef _WIN32
    environment.administrator = geteuid() == 0;
#endif
    environment.config_home = Environment("XDG_CONFIG_HOME");
    environment.home = Environment("HOME");
    return environment;
}

// Example: not root, XDG_CONFIG_HOME unset and HOME=/home/u give "/home/u/.config/raid-console";
// with XDG_CONFIG_HOME=/cfg the result is "/cfg/raid-console".
std::string ChooseSettingsFolder(const std::string& asked, const SettingsEnvironment& environment) {
    if (!asked.empty()) {
        return asked;
    }
    if (environment.administrator) {
        return std::string(kAdministratorFolder);
    }
    if (!environment.config_home.empty()) {
        return environment.config_home + "/" + std::string(kUserFolderName);
    }
    if (!environment.home.empty()) {
        return environment.home + "/" + std::string(kConfigBelowHome) + "/" +
               std::string(kUserFolderName);
    }
    // No folder asked for, not root and neither variable set: the empty string, which callers must
    // handle as no folder.
    return {};
}

std::string DefaultMailFolder(const std::string& settings_folder) {
#ifdef _WIN32
    static_cast<void>(settings_folder);
    char folder[kSystemFolderChars] = {};
    const UINT length = GetSystemDirectoryA(folder, kSystemFolderChars);
    // GetSystemDirectoryA returns 0 on failure and the needed size when the buffer is too small,
    // so either case gives no folder; otherwise the folder gets a trailing backslash.
    if (length == 0 || length >= kSystemFolderChars) {
        return {};
    }
    return std::string(folder, length) + "\\";
#else
    return settings_folder;
#endif
}

}  // namespace raid::console
