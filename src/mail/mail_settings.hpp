#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_event_kind.hpp"
#include "mail/password_record.hpp"
#include "platform/settings_store.hpp"

namespace raid::mail {

// The names of the values in the settings store.
namespace setting {
inline constexpr std::string_view kPort = "Port";
inline constexpr std::string_view kSmtp = "SMTP";
inline constexpr std::string_view kUserName = "UserName";
inline constexpr std::string_view kAddr = "Addr";
inline constexpr std::string_view kTimeOut = "TimeOut";
inline constexpr std::string_view kUserId = "UserID";
inline constexpr std::string_view kProductId = "ProductID";
inline constexpr std::string_view kEMailSend = "EMailSend";
inline constexpr std::string_view kToAddrCount = "ToAddrCount";
inline constexpr std::string_view kToAddrPrefix = "ToAddr_";  // + two upper-case hex digits
inline constexpr std::string_view kFilePath = "FilePath";
// How the SMTP connection is protected: one of kTlsModes; absent or empty, TLS is required
// whenever authentication is on.
inline constexpr std::string_view kTls = "TLS";
}  // namespace setting

inline constexpr std::array<std::string_view, 3> kTlsModes = {"starttls", "tls", "none"};

// The login account an address suggests: its text before the first "@" (all of it without
// one), of its first kMaxAddrCharsForAccount characters.
std::string AccountFromAddress(std::string_view address);

// "ToAddr_00" for recipient 0.
std::string RecipientValueName(std::size_t index);

// Positions in MailSettings.
enum MailSettingIndex : std::size_t {
    kSettingPort = 0,
    kSettingHost = 1,
    kSettingSenderName = 2,
    kSettingSenderAddress = 3,
    kSettingTimeOut = 4,
    kSettingPassword = 5,
    kSettingAccount = 6,
    kMailSettingCount = 7,
};
using MailSettings = std::array<std::string, kMailSettingCount>;
using AddressList = std::vector<std::string>;

inline constexpr std::size_t kMaxRecipients = 10;
inline constexpr std::size_t kMaxTimeOutChars = 2;
// The password text of a record that does not check.
inline constexpr std::string_view kErrorFormat = "ErrorFormat";
// Proposed for an empty field when saving.
inline constexpr std::string_view kDefaultPort = "25";
inline constexpr std::string_view kDefaultTimeOut = "0";
// A time-out of "0" or empty stands for this many seconds when mail is sent.
inline constexpr unsigned kDefaultTimeOutSeconds = 30;
// "UserID" is made from at most this many characters of "Addr".
inline constexpr std::size_t kMaxAddrCharsForAccount = 127;

// Bits of EditedFields: the E-mail page's fields changed since it was filled, loaded or saved.
using EditedFields = std::uint8_t;
inline constexpr EditedFields kEditedPort = 0x01;
inline constexpr EditedFields kEditedHost = 0x02;
inline constexpr EditedFields kEditedSenderName = 0x04;
inline constexpr EditedFields kEditedSenderAddress = 0x08;
inline constexpr EditedFields kEditedTimeOut = 0x10;
inline constexpr EditedFields kEditedPassword = 0x20;  // or the authentication switch
inline constexpr EditedFields kEditedAddresses = 0x40;
inline constexpr EditedFields kEditedAccount = 0x80;

enum class AuthState : std::uint8_t {
    kOff = 0,
    kOn = 1,
    kBadRecord = 2,  // the password record did not check; authentication counts as off
};

inline constexpr std::size_t kKindSlots = kMailEventKinds.size() + 1;  // indexed by kind, from 1

// Where a kind's subject or contents text came from at the last load.
enum class TextOrigin : std::uint8_t {
    kDefault,     // no file: nothing of the user's
    kFile,        // read from its file in the mail folder
    kUnreadable,  // the file is there but could not be read: counted as empty
};
struct KindTextOrigins {
    TextOrigin subject = TextOrigin::kDefault;
    TextOrigin contents = TextOrigin::kDefault;
};

// The settings in memory, as the last load left them; what the composer, the dispatcher and
// the SMTP client use. Nothing reads the store while a mail is sent.
struct MailState {
    MailSettings settings;
    AddressList addresses;
    std::uint32_t recipient_count = 0;
    std::uint32_t email_send = 0;  // suppression mask, bit (kind - 1)
    std::string mail_folder;
    std::array<std::vector<std::string>, kKindSlots> kind_subject;
    std::array<std::vector<std::string>, kKindSlots> kind_contents;
    std::array<KindTextOrigins, kKindSlots> text_origins{};
    std::string tls;  // "TLS", empty when absent
    AuthState auth_state = AuthState::kOff;
    std::uint8_t record_key_byte = 0;
    PasswordRecord record{};  // the record as last read
    bool settings_loaded = false;
    bool settings_key_exists = false;
    EditedFields edited_fields = 0;
    // Where the mail texts go when the store names no folder (set by PrepareSettingsStore).
    std::string default_folder;
};

// The user's texts of one kind as the E-mail page edits them.
struct KindTexts {
    std::string subject;
    std::vector<std::string> contents;
};

// Why the user's texts of one kind cannot be mailed ("the subject holds a carriage return (CR)",
// "line 2 of the contents is 1200 bytes long, more than 998"), or nothing when they can.
std::optional<std::string> KindTextsFault(const KindTexts& texts);

// Everything the E-mail page (and raidctl mail set) hands to SaveMailSettings.
struct MailPageFields {
    std::string port;
    std::string host;
    std::string sender_name;
    std::string sender_address;
    std::string time_out;
    std::string account;
    std::string password;
    bool authentication = false;
    std::array<bool, kEditableKinds.size()> dont_send{};  // per kEditableKinds
    AddressList addresses;
    std::array<KindTexts, kEditableKinds.size()> texts;  // per kEditableKinds
    std::string tls;
};

// What an operation on the store came to.
struct StoreOutcome {
    bool ok = true;
    // The settings must be loaded again (bit 0 of MailRequest).
    bool reload_wanted = false;
    std::string error;  // why not ok: one line naming the key or file
    // Mail texts that could not be read, or that hold what a mail cannot carry (KindTextsFault);
    // they count as empty, as a missing file does, and the load still succeeds.
    std::vector<std::string> warnings;
};

// At start: whether the store exists; if so, fills in "UserID" and "EMailSend" when missing
// (one batch) and asks for a load. Otherwise the mail folder is `default_folder` and nothing is
// sent until the first save.
StoreOutcome PrepareSettingsStore(MailState& state, platform::SettingsStore& store,
                                  const std::string& default_folder);

// Reads the whole store and the mail texts into `state`. On failure (a damaged store) the state
// is left unloaded, so no mail is sent, and `error` says why. Clears EditedFields.
StoreOutcome LoadMailSettings(MailState& state, platform::SettingsStore& store);

// The page's fields as a load left them: what the page shows, and what a change starts from.
// A password that did not check is shown as empty.
MailPageFields PageFieldsFrom(const MailState& state);

// Writes what the page holds: the edited fields (all of them for a new store), the suppression
// mask, the password record when anything changed, the recipients when they changed (their
// count after them) and the mail folder, as one batch; then the texts of the editable kinds,
// each file only when its text changed. The settings are then unloaded until the reload
// the outcome asks for. Fields the store cannot hold (a password over 15 characters, more than
// 10 recipients) and texts a mail cannot carry (KindTextsFault) are refused before anything is
// written.
StoreOutcome SaveMailSettings(MailState& state, MailPageFields fields,
                              platform::SettingsStore& store);

}  // namespace raid::mail
