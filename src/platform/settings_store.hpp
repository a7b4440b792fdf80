#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace raid::platform {

// A value as the store keeps it: a text, a 32-bit integer or a run of bytes.
using SettingValue = std::variant<std::string, std::uint32_t, std::vector<std::uint8_t>>;

// One write of a batch.
struct SettingWrite {
    std::string name;
    SettingValue value;
};

// Writes that belong together, applied by SettingsStore::WriteBatch in the order they were
// added. A value added twice is written with its last value.
class SettingsBatch {
  public:
    void SetString(std::string_view name, std::string_view value) {
        writes_.push_back({std::string(name), std::string(value)});
    }
    void SetInteger(std::string_view name, std::uint32_t value) {
        writes_.push_back({std::string(name), value});
    }
    void SetBinary(std::string_view name, std::span<const std::uint8_t> value) {
        writes_.push_back(
            {std::string(name), std::vector<std::uint8_t>(value.begin(), value.end())});
    }

    const std::vector<SettingWrite>& writes() const { return writes_; }
    bool empty() const { return writes_.empty(); }

  private:
    std::vector<SettingWrite> writes_;
};

// How long after a change a store's time marks are not trusted on their own.
inline constexpr std::uint64_t kRecentChangeSeconds = 2;

// What tells one version of the stored settings from another: the store's own marks (a file's
// inode, size and modification time; a registry key's last write). Equal stamps mean nothing
// was written in between, as far as the store can tell.
struct SettingsStamp {
    static constexpr std::size_t kMarks = 4;
    bool exists = false;
    std::array<std::uint64_t, kMarks> marks{};
    // Changed so lately that another write within the store's clock granularity could leave
    // every mark as it is: while set, equal stamps do not prove that nothing changed.
    bool recent = false;

    friend bool operator==(const SettingsStamp&, const SettingsStamp&) = default;
};

// The one place the console's settings persist: a key of named values, each a text, a 32-bit
// integer or a run of bytes. On Windows a registry key, elsewhere one INI file.
//
// Every operation returns false on failure and sets `error` to one line naming the key or file,
// the value, and the cause as the system gave it.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    // The key or file, as the user would look for it; used in error texts.
    virtual std::string Where() const = 0;

    // True when the key exists (it may still fail to open).
    virtual bool KeyExists() const = 0;
    // Opens the key, creating it first when `create` is set and it is missing. Every other
    // operation needs the key open.
    virtual bool OpenKey(bool create, std::string& error) = 0;

    // The names of every value of the key, in no particular order.
    virtual bool ValueNames(std::vector<std::string>& names, std::string& error) = 0;

    // A missing text reads as empty.
    virtual bool ReadString(std::string_view name, std::string& value, std::string& error) = 0;
    // Strict: a missing integer, or a value of another type, is a failure.
    virtual bool ReadInteger(std::string_view name, std::uint32_t& value, std::string& error) = 0;
    // Fills the front of `buffer` with the value's bytes. A missing value leaves `buffer` as it
    // was; a value longer than `buffer` is a failure.
    virtual bool ReadBinary(std::string_view name, std::span<std::uint8_t> buffer,
                            std::string& error) = 0;

    // Writes every value of `batch` as one change, as far as the store allows: a file is
    // replaced once with all of them, or not at all; the registry, which has no transaction
    // over several values, sets them one after another in the batch's order, so a count added
    // after what it counts is never seen ahead of it. An empty batch writes nothing.
    virtual bool WriteBatch(const SettingsBatch& batch, std::string& error) = 0;

    // The stamp of the settings as stored now. Needs no open key; may be called from any
    // thread, and costs no more than looking at the file or key.
    virtual bool ChangeStamp(SettingsStamp& stamp, std::string& error) const = 0;

    // A batch of one.
    bool WriteString(std::string_view name, std::string_view value, std::string& error) {
        SettingsBatch batch;
        batch.SetString(name, value);
        return WriteBatch(batch, error);
    }
    bool WriteInteger(std::string_view name, std::uint32_t value, std::string& error) {
        SettingsBatch batch;
        batch.SetInteger(name, value);
        return WriteBatch(batch, error);
    }
    bool WriteBinary(std::string_view name, std::span<const std::uint8_t> value,
                     std::string& error) {
        SettingsBatch batch;
        batch.SetBinary(name, value);
        return WriteBatch(batch, error);
    }
};

}  // namespace raid::platform
