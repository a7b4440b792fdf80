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
    bool WriteString(std::string_view name, std::string_view value, std::string& error) override;
    bool WriteInteger(std::string_view name, std::uint32_t value, std::string& error) override;
    bool WriteBinary(std::string_view name, std::span<const std::uint8_t> value,
                     std::string& error) override;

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
