#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace raid::platform {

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

    virtual bool WriteString(std::string_view name, std::string_view value, std::string& error) = 0;
    virtual bool WriteInteger(std::string_view name, std::uint32_t value, std::string& error) = 0;
    virtual bool WriteBinary(std::string_view name, std::span<const std::uint8_t> value,
                             std::string& error) = 0;
};

}  // namespace raid::platform
