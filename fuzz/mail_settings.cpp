// The mail settings file: its text parsed (used whole, or refused with the line and the
// reason), then its values read and loaded as the console loads its mail settings.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_settings.hpp"
#include "os/linux/ini_settings_store.hpp"
#include "platform/settings_store.hpp"

namespace {

using namespace raid::os::linux_os;

constexpr std::string_view kWhere = "mail.conf";

// The values of one parsed text, read as the settings file's store reads them. The mail folder
// is always an empty temporary folder, so that loading reads no other file; nothing is written.
class ParsedSettings final : public raid::platform::SettingsStore {
  public:
    explicit ParsedSettings(const SettingsValues& values) : values_(values) {}

    std::string Where() const override { return std::string(kWhere); }
    bool KeyExists() const override { return true; }
    bool OpenKey(bool, std::string&) override { return true; }
    bool ValueNames(std::vector<std::string>& names, std::string&) override {
        names.clear();
        for (const auto& value : values_) {
            names.push_back(value.first);
        }
        return true;
    }
    bool ReadString(std::string_view name, std::string& value, std::string&) override {
        if (name == raid::mail::setting::kFilePath) {
            value.clear();  // the default folder, the temporary one
            return true;
        }
        return ReadSettingString(values_, name, value);
    }
    bool ReadInteger(std::string_view name, std::uint32_t& value, std::string& error) override {
        return ReadSettingInteger(values_, kWhere, name, value, error);
    }
    bool ReadBinary(std::string_view name, std::span<std::uint8_t> buffer,
                    std::string& error) override {
        return ReadSettingBinary(values_, kWhere, name, buffer, error);
    }
    bool WriteBatch(const raid::platform::SettingsBatch&, std::string& error) override {
        return ReadOnly(error);
    }
    bool ChangeStamp(raid::platform::SettingsStamp& stamp, std::string&) const override {
        stamp = {};
        stamp.exists = true;
        return true;
    }

  private:
    static bool ReadOnly(std::string& error) {
        error = "read-only";
        return false;
    }
    const SettingsValues& values_;
};

// An empty folder of its own for the mail texts, removed when the fuzzer ends.
class EmptyFolder {
  public:
    EmptyFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "raid-fuzz-mail.XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~EmptyFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    EmptyFolder(const EmptyFolder&) = delete;
    EmptyFolder& operator=(const EmptyFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const EmptyFolder folder;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SettingsValues values;
    SettingsTextFault fault;
    if (!ParseSettingsText(text, values, fault)) {
        if (fault.reason.empty() || !values.empty()) {
            __builtin_trap();  // a refusal says why, and nothing is half-loaded
        }
        return 0;
    }
    ParsedSettings store(values);
    raid::mail::MailState state;
    state.default_folder = folder.path();
    const raid::mail::StoreOutcome outcome = raid::mail::LoadMailSettings(state, store);
    if (outcome.ok != state.settings_loaded || (!outcome.ok && outcome.error.empty())) {
        __builtin_trap();
    }
    if (outcome.ok) {
        (void)raid::mail::PageFieldsFrom(state);
    }
    return 0;
}
