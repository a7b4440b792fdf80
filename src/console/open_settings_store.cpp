/*
 * Makes this platform's settings store: the registry store on Windows, which ignores the folder,
 * and an INI store in `settings_folder` elsewhere.
 */
#include "console/open_settings_store.hpp"

#ifdef _WIN32
#include "os/windows/registry_settings_store.hpp"
#else
#include "os/linux/ini_settings_store.hpp"
#endif

namespace raid::console {

std::unique_ptr<platform::SettingsStore> OpenSettingsStore(const std::string& settings_folder) {
#ifdef _WIN32
    static_cast<void>(settings_folder);
    return std::make_unique<os::windows::RegistrySettingsStore>();
#else
    return std::make_unique<os::linux_os::IniSettingsStore>(settings_folder);
#endif
}

}  // namespace raid::console
