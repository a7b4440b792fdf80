/*
 * Stands in for the platform settings store in tests. Every value lives in a Key owned by the
 * caller, so several stores opened in turn see the same data. Writes go through WriteBatch, which
 * replaces values by name and bumps the batch count that ChangeStamp reports. All reads go through
 * one typed lookup: it returns a value of the asked type, fails on a type mismatch, or handles a
 * missing name according to its kind. OpenKey must succeed, or exists be set, before ChangeStamp
 * reports the key as present.
 */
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
// outlives the stores opened on it, as the registry outlives a program run. The key counts the
// batches written to it, which is also its change stamp, and keeps the names of the last batch
// in their order.
class MemorySettingsStore final : public platform::SettingsStore {
  public:
    using Value = platform::SettingValue;
    // Shared by every store opened on it; its fields are public, so a test can set or inspect them
    // directly, for example leaving exists false to make OpenKey without create fail.
    struct Key {
        bool exists = false;
        std::map<std::string, Value, std::less<>> values;
        std::uint64_t batches = 0;
        std::vector<std::string> last_batch;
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
    // A missing integer is an error, unlike a missing string or binary value, which reads as
    // empty.
    bool ReadInteger(std::string_view name, std::uint32_t& value, std::string& error) override {
        return Read(name, value, error, false);
    }
    bool ReadBinary(std::string_view name, std::span<std::uint8_t> buffer,
                    std::string& error) override {
        std::vector<std::uint8_t> bytes;
        if (!Read(name, bytes, error, true)) {
            return false;
        }
        // A missing value reads as zero bytes and copies nothing; a shorter value leaves the rest
        // of the buffer as it was.
        if (bytes.size() > buffer.size()) {
            error = fmt::format("memory: {} too long", name);
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        return true;
    }
    // An empty batch changes nothing, not even the count or last_batch, so the stamp stays equal.
    // A name written twice in one batch keeps its later value but is listed twice in last_batch.
    bool WriteBatch(const platform::SettingsBatch& batch, std::string&) override {
        if (batch.empty()) {
            return true;
        }
        key_.last_batch.clear();
        for (const platform::SettingWrite& write : batch.writes()) {
            key_.values[write.name] = write.value;
            key_.last_batch.push_back(write.name);
        }
        ++key_.batches;
        return true;
    }
    bool ChangeStamp(platform::SettingsStamp& stamp, std::string&) const override {
        stamp = {};
        stamp.exists = key_.exists;
        stamp.marks[0] = key_.batches;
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
