#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/settings_store.hpp"

namespace raid::os::windows {

// The settings as values of one registry key under HKEY_LOCAL_MACHINE: texts as REG_SZ,
// integers as REG_DWORD, bytes as REG_BINARY. The key stays open from OpenKey to the end.
class RegistrySettingsStore final : public platform::SettingsStore {
  public:
    static constexpr std::string_view kDefaultKeyPath = "SOFTWARE\\ZELTA_RAID_GUI";

    explicit RegistrySettingsStore(std::string key_path = std::string(kDefaultKeyPath))
        : key_path_(std::move(key_path)) {}
    ~RegistrySettingsStore() override;
    RegistrySettingsStore(const RegistrySettingsStore&) = delete;
    RegistrySettingsStore& operator=(const RegistrySettingsStore&) = delete;

    std::string Where() const override;
    bool KeyExists() const override;
    bool OpenKey(bool create, std::string& error) override;
    bool ValueNames(std::vector<std::string>& names, std::string& error) override;
    bool ReadString(std::string_view name, std::string& value, std::string& error) override;
    bool ReadInteger(std::string_view name, std::uint32_t& value, std::string& error) override;
    bool ReadBinary(std::string_view name, std::span<std::uint8_t> buffer,
                    std::string& error) override;
    // Sets the batch's values one after another through the open key, in the batch's order;
    // the registry has no transaction over several values. A failure stops the batch and says
    // which value failed and how many were set before it.
    bool WriteBatch(const platform::SettingsBatch& batch, std::string& error) override;
    // The key's last write time (every value set moves it), its number of values and the
    // longest name and data, from RegQueryInfoKey.
    bool ChangeStamp(platform::SettingsStamp& stamp, std::string& error) const override;

  private:
    // Reads value `name` into `data`; false with the cause, or `missing` set when absent.
    bool Query(std::string_view name, unsigned long& type, std::vector<std::uint8_t>& data,
               bool& missing, std::string& error);
    bool Set(std::string_view name, unsigned long type, const void* data, std::size_t size,
             std::string& error);
    bool NeedOpen(std::string_view name, std::string& error) const;

    std::string key_path_;
    void* key_ = nullptr;  // HKEY once open
};

}  // namespace raid::os::windows
