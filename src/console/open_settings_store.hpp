#pragma once

#include <memory>
#include <string>

#include "platform/settings_store.hpp"

namespace raid::console {

// The settings store of this system: on Windows the registry key under HKEY_LOCAL_MACHINE,
// elsewhere the INI file in `settings_folder`.
std::unique_ptr<platform::SettingsStore> OpenSettingsStore(const std::string& settings_folder);

}  // namespace raid::console
