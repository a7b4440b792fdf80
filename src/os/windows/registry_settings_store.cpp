/*
 * Keeps settings as values of one key under HKEY_LOCAL_MACHINE, holding an open handle in key_ for
 * value reads and writes. OpenKey opens or creates the key and replaces any earlier handle. The
 * value methods go through NeedOpen, which fails with a message when no key is open, and the three
 * readers share Query, which fetches a value's type and bytes. KeyExists and ChangeStamp open
 * their own short-lived handle, so they work without OpenKey. Methods that take error fill it with
 * a message naming HKEY_LOCAL_MACHINE and the path, and return false.
 */
#include "os/windows/registry_settings_store.hpp"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <variant>

#include <fmt/format.h>

namespace raid::os::windows {

namespace {

constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";
// Value names are at most this long, their terminating zero included.
constexpr DWORD kMaxValueNameChars = 16384;
// FILETIME counts 100-nanosecond steps.
constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;

std::string SystemText(LONG code) {
    return std::system_category().message(static_cast<int>(code));
}

// The handle is held as void*; Key turns it back into an HKEY for the API calls.
HKEY Key(void* key) {
    return static_cast<HKEY>(key);
}

}  // namespace

RegistrySettingsStore::~RegistrySettingsStore() {
    if (key_ != nullptr) {
        RegCloseKey(Key(key_));
    }
}

std::string RegistrySettingsStore::Where() const {
    return fmt::format("{}\\{}", kRootName, key_path_);
}

bool RegistrySettingsStore::KeyExists() const {
    HKEY key = nullptr;
    // Asks only for KEY_QUERY_VALUE, so the check needs few rights.
    const LONG result =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path_.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (result == ERROR_SUCCESS) {
        RegCloseKey(key);
        return true;
    }
    // A key that is there but may not be read counts as there: opening it tells why it fails.
    return result != ERROR_FILE_NOT_FOUND && result != ERROR_PATH_NOT_FOUND;
}

bool RegistrySettingsStore::OpenKey(bool create, std::string& error) {
    HKEY key = nullptr;
    LONG result = ERROR_SUCCESS;
    // RegCreateKeyExA also opens a key that already exists. Either way the handle asks for both
    // read and write access.
    if (create) {
        result =
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path_.c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    } else {
        result =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path_.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    }
    if (result != ERROR_SUCCESS) {
        error = fmt::format("cannot {} the registry key {}: {}", create ? "create" : "open",
                            Where(), SystemText(result));
        return false;
    }
    // The old handle is closed only after the new one is in hand, so a failed reopen leaves the
    // earlier key in use.
    if (key_ != nullptr) {
        RegCloseKey(Key(key_));
    }
    key_ = key;
    return true;
}

bool RegistrySettingsStore::NeedOpen(std::string_view name, std::string& error) const {
    if (key_ == nullptr) {
        error =
            fmt::format("cannot use {} of the registry key {}: the key is not open", name, Where());
        return false;
    }
    return true;
}

bool RegistrySettingsStore::ValueNames(std::vector<std::string>& names, std::string& error) {
    if (!NeedOpen("the value names", error)) {
        return false;
    }
    names.clear();
    // One buffer of the largest allowed name size serves for every value, so no name is cut short.
    std::vector<char> name(kMaxValueNameChars);
    for (DWORD index = 0;; ++index) {
        // length is reset on each round because RegEnumValueA overwrites it with the name's
        // length, without the zero.
        DWORD length = kMaxValueNameChars;
        const LONG result = RegEnumValueA(Key(key_), index, name.data(), &length, nullptr, nullptr,
                                          nullptr, nullptr);
        // The index counts up until this code. An empty key returns true with names empty.
        if (result == ERROR_NO_MORE_ITEMS) {
            return true;
        }
        if (result != ERROR_SUCCESS) {
            error = fmt::format("cannot list the values of the registry key {}: {}", Where(),
                                SystemText(result));
            return false;
        }
        names.emplace_back(name.data(), length);
    }
}

bool RegistrySettingsStore::Query(std::string_view name, unsigned long& type,
                                  std::vector<std::uint8_t>& data, bool& missing,
                                  std::string& error) {
    // missing is reset first so that a failure is never read as an absent value.
    missing = false;
    if (!NeedOpen(name, error)) {
        return false;
    }
    const std::string value_name(name);
    // The size may grow between asking and reading, when another program writes meanwhile.
    for (;;) {
        // This first call passes no data buffer, so it asks only for the type and the byte count.
        DWORD size = 0;
        DWORD value_type = 0;
        LONG result =
            RegQueryValueExA(Key(key_), value_name.c_str(), nullptr, &value_type, nullptr, &size);
        if (result == ERROR_FILE_NOT_FOUND) {
            missing = true;
            return true;
        }
        if (result == ERROR_SUCCESS) {
            // A zero-byte value leaves data empty and passes nullptr, which reads only the type.
            data.assign(size, 0);
            result = RegQueryValueExA(Key(key_), value_name.c_str(), nullptr, &value_type,
                                      data.empty() ? nullptr : data.data(), &size);
        }
        // ERROR_MORE_DATA means the value grew after its size was asked, so the loop asks for the
        // size again.
        if (result == ERROR_MORE_DATA) {
            continue;
        }
        if (result != ERROR_SUCCESS) {
            error = fmt::format("cannot read {} of the registry key {}: {}", name, Where(),
                                SystemText(result));
            return false;
        }
        // The read sets size again, and the answer may be smaller than the first one, so the
        // vector is cut to it.
        data.resize(size);
        type = value_type;
        return true;
    }
}

bool RegistrySettingsStore::ReadString(std::string_view name, std::string& value,
                                       std::string& error) {
    unsigned long type = 0;
    std::vector<std::uint8_t> data;
    bool missing = false;
    // A missing value reads as empty text with success.
    value.clear();
    if (!Query(name, type, data, missing, error)) {
        return false;
    }
    if (missing) {
        return true;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        error = fmt::format("{} of the registry key {} is not text (type {})", name, Where(), type);
        return false;
    }
    value.assign(data.begin(), data.end());
    // Stored with its terminating zero, or not: the text ends at the first.
    value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
    return true;
}

bool RegistrySettingsStore::ReadInteger(std::string_view name, std::uint32_t& value,
                                        std::string& error) {
    unsigned long type = 0;
    std::vector<std::uint8_t> data;
    bool missing = false;
    if (!Query(name, type, data, missing, error)) {
        return false;
    }
    // Unlike text and bytes, a missing integer is an error, because there is no empty value to
    // hand back.
    if (missing) {
        error = fmt::format("the registry key {} has no value {}", Where(), name);
        return false;
    }
    // Only a REG_DWORD of exactly four bytes is accepted.
    if (type != REG_DWORD || data.size() != sizeof(DWORD)) {
        error = fmt::format("{} of the registry key {} is not a 32-bit integer (type {})", name,
                            Where(), type);
        return false;
    }
    // The bytes are joined least significant first, as a REG_DWORD is stored. For example, 10 00
    // 00 00 gives 16.
    value = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
            static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    return true;
}

bool RegistrySettingsStore::ReadBinary(std::string_view name, std::span<std::uint8_t> buffer,
                                       std::string& error) {
    unsigned long type = 0;
    std::vector<std::uint8_t> data;
    bool missing = false;
    if (!Query(name, type, data, missing, error)) {
        return false;
    }
    // A missing value leaves buffer as it was and still succeeds.
    if (missing) {
        return true;
    }
    if (type != REG_BINARY) {
        error =
            fmt::format("{} of the registry key {} is not bytes (type {})", name, Where(), type);
        return false;
    }
    // Shorter data fills only the front of buffer, and the rest keeps what it held.
    if (data.size() > buffer.size()) {
        error = fmt::format("{} of the registry key {} holds {} bytes, more than its {}", name,
                            Where(), data.size(), buffer.size());
        return false;
    }
    std::copy(data.begin(), data.end(), buffer.begin());
    return true;
}

bool RegistrySettingsStore::Set(std::string_view name, unsigned long type, const void* data,
                                std::size_t size, std::string& error) {
    if (!NeedOpen(name, error)) {
        return false;
    }
    const std::string value_name(name);
    const LONG result = RegSetValueExA(Key(key_), value_name.c_str(), 0, type,
                                       static_cast<const BYTE*>(data), static_cast<DWORD>(size));
    if (result != ERROR_SUCCESS) {
        error = fmt::format("cannot write {} to the registry key {}: {}", name, Where(),
                            SystemText(result));
        return false;
    }
    return true;
}

bool RegistrySettingsStore::WriteBatch(const platform::SettingsBatch& batch, std::string& error) {
    // set counts the values written before a failure so the message can say how far the batch got.
    // Writes already made are not undone.
    std::size_t set = 0;
    for (const platform::SettingWrite& write : batch.writes()) {
        bool ok = false;
        if (const auto* text = std::get_if<std::string>(&write.value)) {
            ok = Set(write.name, REG_SZ, text->c_str(), text->size() + 1, error);  // with its zero
        } else if (const auto* number = std::get_if<std::uint32_t>(&write.value)) {
            const DWORD dword = *number;
            ok = Set(write.name, REG_DWORD, &dword, sizeof dword, error);
        } else {
            // Neither text nor a number, so the variant holds bytes.
            const auto& bytes = std::get<std::vector<std::uint8_t>>(write.value);
            ok = Set(write.name, REG_BINARY, bytes.data(), bytes.size(), error);
        }
        if (!ok) {
            if (set > 0) {
                error += fmt::format(" ({} of the {} values of this change were set before it)",
                                     set, batch.writes().size());
            }
            return false;
        }
        ++set;
    }
    return true;
}

bool RegistrySettingsStore::ChangeStamp(platform::SettingsStamp& stamp, std::string& error) const {
    HKEY key = nullptr;
    const LONG opened =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path_.c_str(), 0, KEY_QUERY_VALUE, &key);
    // An absent key gives an empty stamp and success, so a missing key is a state rather than an
    // error.
    if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) {
        stamp = {};
        return true;
    }
    if (opened != ERROR_SUCCESS) {
        error = fmt::format("cannot look at the registry key {}: {}", Where(), SystemText(opened));
        return false;
    }
    DWORD values = 0;
    DWORD longest_name = 0;
    DWORD longest_data = 0;
    FILETIME written{};
    // Asks only for the value count, the longest name, the longest data and the last write time;
    // the handle is closed right after.
    const LONG queried = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &values, &longest_name, &longest_data, nullptr, &written);
    RegCloseKey(key);
    if (queried != ERROR_SUCCESS) {
        error = fmt::format("cannot look at the registry key {}: {}", Where(), SystemText(queried));
        return false;
    }
    // Joins the two 32-bit halves of a FILETIME into one count of 100-nanosecond steps.
    const auto ticks = [](const FILETIME& time) {
        return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    };
    // recent is true while the last write lies within kRecentChangeSeconds of now. For example,
    // with 2 seconds the window is 20,000,000 ticks, so a write 15,000,000 ticks ago counts as
    // recent and one 25,000,000 ticks ago does not.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    stamp.exists = true;
    // The marks differ whenever any one of these four values changes.
    stamp.marks = {ticks(written), values, longest_name, longest_data};
    // The last write time moves in steps of the system clock's tick.
    stamp.recent =
        ticks(written) + platform::kRecentChangeSeconds * kFileTimeTicksPerSecond > ticks(now);
    return true;
}

}  // namespace raid::os::windows
