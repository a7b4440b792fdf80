#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/settings_store.hpp"

namespace raid::testing {

// A settings store in memory, typed like the registry. The values live in a `Key` that
// outlives the stores opened on it, as the registry outlives a program run.
class MemorySettingsStore final : public platform::SettingsStore {
  public:
    using Value = std::variant<std::string, std::uint32_t, std::vector<std::uint8_t>>;
    struct Key {
        bool exists = false;
        std::map<std::string, Value, std::less<>> values;
    };

    explicit MemorySettingsStore(Key& key) : key_(key) {}

    std::string Where() const override { return "memory"; }
    bool KeyExists() const override { return key_.exists; }
    bool OpenKey(bool create, std::string& error) override {
        if (!key_.exists && !create) {
            error = "memory: no key";
            return false;
        }
        key_.exists = true;
        return true;
    }
    bool ValueNames(std::vector<std::string>& names, std::string&) override {
        names.clear();
        for (const auto& [name, value] : key_.values) {
            names.push_back(name);
        }
        return true;
    }
    bool ReadString(std::string_view name, std::string& value, std::string& error) override {
        return Read(name, value, error, true);
    }
    bool ReadInteger(std::string_view name, std::uint32_t& value, std::string& error) override {
        return Read(name, value, error, false);
    }
    bool ReadBinary(std::string_view name, std::span<std::uint8_t> buffer,
                    std::string& error) override {
        std::vector<std::uint8_t> bytes;
        if (!Read(name, bytes, error, true)) {
            return false;
        }
        if (bytes.size() > buffer.size()) {
            error = fmt::format("memory: {} too long", name);
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        return true;
    }
    bool WriteString(std::string_view name, std::string_view value, std::string&) override {
        key_.values[std::string(name)] = std::string(value);
        return true;
    }
    bool WriteInteger(std::string_view name, std::uint32_t value, std::string&) override {
        key_.values[std::string(name)] = value;
        return true;
    }
    bool WriteBinary(std::string_view name, std::span<const std::uint8_t> value,
                     std::string&) override {
        key_.values[std::string(name)] = std::vector<std::uint8_t>(value.begin(), value.end());
        return true;
    }

  private:
    template <typename T>
    bool Read(std::string_view name, T& value, std::string& error, bool missing_is_empty) {
        const auto it = key_.values.find(name);
        if (it == key_.values.end()) {
            if (missing_is_empty) {
                value = T{};
                return true;
            }
            error = fmt::format("memory: no value {}", name);
            return false;
        }
        if (const T* typed = std::get_if<T>(&it->second)) {
            value = *typed;
            return true;
        }
        error = fmt::format("memory: {} has another type", name);
        return false;
    }

    Key& key_;
};

}  // namespace raid::testing
