#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/settings_store.hpp"

namespace raid::os::linux_os {

// The values of a settings file: name and text as written (escaped), in the file's order.
using SettingsValues = std::vector<std::pair<std::string, std::string>>;

// Why a settings file's text was refused: the line (from 1) and the reason; line 0 when the
// text could not be parsed at all (the reason is the system's text).
struct SettingsTextFault {
    int line = 0;
    std::string reason;
};

// Parses the text of a settings file (the format below). On success fills `values`; on a fault
// leaves them as they were and says where and why: a file is used whole or not at all.
bool ParseSettingsText(std::string_view text, SettingsValues& values, SettingsTextFault& fault);

// A value of parsed settings read as IniSettingsStore reads it; `where` names the file in the
// error texts. A missing text reads as empty and a missing binary value leaves `buffer` as it
// was; a missing integer is a failure.
bool ReadSettingString(const SettingsValues& values, std::string_view name, std::string& value);
bool ReadSettingInteger(const SettingsValues& values, std::string_view where, std::string_view name,
                        std::uint32_t& value, std::string& error);
bool ReadSettingBinary(const SettingsValues& values, std::string_view where, std::string_view name,
                       std::span<std::uint8_t> buffer, std::string& error);

// The settings as one INI file, `kFileName` in the settings folder, every value in its
// `kSection` section:
//
//     [mail]
//     SMTP = mail.example.com
//     ToAddrCount = 2
//     ProductID = 0A1B...  (two hexadecimal digits a byte)
//
// Integers are decimal, bytes hexadecimal. In texts, '%', ';', control characters and spaces
// at either end are written as '%' and two hexadecimal digits, so that every text reads back
// exactly; all other bytes (UTF-8 included) are written as they are.
//
// The file is written whole once per batch, through a temporary file renamed over it, with
// mode 0600 since it holds the password record: a reader sees the file before the batch or
// after it, never part of it. It is read again whenever it changed on disk.
// A file that does not parse is refused whole, with its name, the line and the reason; it is
// never half-loaded, nor written over.
class IniSettingsStore final : public platform::SettingsStore {
  public:
    static constexpr std::string_view kFileName = "mail.conf";
    static constexpr std::string_view kSection = "mail";

    explicit IniSettingsStore(std::filesystem::path folder);

    std::string Where() const override { return file_.string(); }
    bool KeyExists() const override;
    bool OpenKey(bool create, std::string& error) override;
    bool ValueNames(std::vector<std::string>& names, std::string& error) override;
    bool ReadString(std::string_view name, std::string& value, std::string& error) override;
    bool ReadInteger(std::string_view name, std::uint32_t& value, std::string& error) override;
    bool ReadBinary(std::string_view name, std::span<std::uint8_t> buffer,
                    std::string& error) override;
    bool WriteBatch(const platform::SettingsBatch& batch, std::string& error) override;
    // The file's device, inode, size and modification time (in nanoseconds). Never `recent`:
    // every write through a store puts a new file (a new inode) in place, so none goes unseen.
    bool ChangeStamp(platform::SettingsStamp& stamp, std::string& error) const override;

  private:
    // What identifies one version of the file on disk.
    struct Version {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Version& other) const;
    };
    using Values = SettingsValues;

    bool Refresh(std::string& error);
    // The value as the file writes it; false when it cannot be kept there.
    bool Written(const platform::SettingWrite& write, std::string& text, std::string& error) const;
    bool Save(std::string& error);

    std::filesystem::path folder_;
    std::filesystem::path file_;
    bool open_ = false;
    Values values_;
    std::optional<Version> loaded_;  // the version `values_` came from
};

}  // namespace raid::os::linux_os
