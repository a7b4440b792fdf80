/*
 * Keeps the in-memory mail settings (MailState) in step with a settings store and with the
 * per-kind text files in the mail folder. The kTextSettings table ties each plain text setting to
 * its store value, its edited bit and its page field, so loading, filling the page and saving all
 * loop over one table. PrepareSettingsStore runs first and, when the store exists, asks for a
 * load. LoadMailSettings reads into a copy and replaces the state only when every value was read.
 * SaveMailSettings checks the page fields, writes them as one batch and then writes the text
 * files; once the store is open, it leaves the state unloaded and asks for a reload.
 */
#include "mail/mail_settings.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "mail/mail_text_check.hpp"
#include "mail/mail_text_files.hpp"

namespace raid::mail {

namespace {

using platform::SettingsStore;

// The texts of the store in MailSettings order, and the EditedFields bit of each page field;
// the password has its own record.
struct TextSetting {
    MailSettingIndex index;
    std::string_view name;
    EditedFields edited;
    // A member pointer into MailPageFields: PageFieldsFrom and SaveMailSettings reach the page
    // field through fields.*text.field, so a new text setting needs only a new row here.
    std::string MailPageFields::*field;
};
constexpr TextSetting kTextSettings[] = {
    {kSettingPort, setting::kPort, kEditedPort, &MailPageFields::port},
    {kSettingHost, setting::kSmtp, kEditedHost, &MailPageFields::host},
    {kSettingSenderName, setting::kUserName, kEditedSenderName, &MailPageFields::sender_name},
    {kSettingSenderAddress, setting::kAddr, kEditedSenderAddress, &MailPageFields::sender_address},
    {kSettingTimeOut, setting::kTimeOut, kEditedTimeOut, &MailPageFields::time_out},
    {kSettingAccount, setting::kUserId, kEditedAccount, &MailPageFields::account},
};

// Only SaveMailSettings passes reload_wanted as true, and only after OpenKey(true) has succeeded,
// because from then on the store may already differ from the state.
StoreOutcome Failed(std::string error, bool reload_wanted = false) {
    StoreOutcome outcome;
    outcome.ok = false;
    outcome.error = std::move(error);
    outcome.reload_wanted = reload_wanted;
    return outcome;
}

// Writes the subject as a one-line file and the contents line by line, or deletes each file whose
// text is empty, so the next load finds no file and reports kDefault. It stops at the first
// failure, so a failed subject leaves the contents file untouched. A subject "Disk failed" becomes
// the bytes "Disk failed\r\n".
bool WriteKindTexts(const std::string& folder, MailEventKind kind, const KindTexts& texts,
                    MailState& state, std::string& error) {
    const auto slot = static_cast<std::size_t>(kind);
    const auto subject = SubjectFile(folder, kind);
    if (!texts.subject.empty()) {
        // The state's arrays are indexed by the kind's own value, not by its position in
        // kEditableKinds.
        state.kind_subject[slot] = {texts.subject};
        if (!WriteTextLines(subject, {texts.subject}, error)) {
            return false;
        }
    } else if (!DeleteTextFile(subject, error)) {
        return false;
    }
    const auto contents = ContentsFile(folder, kind);
    return texts.contents.empty() ? DeleteTextFile(contents, error)
                                  : WriteTextLines(contents, texts.contents, error);
}

// Reads one mail text into `lines`; a file that cannot be read, or whose text a mail cannot
// carry, leaves them empty with a warning, so the notification still goes out.
TextOrigin LoadKindText(const std::filesystem::path& file, bool is_subject,
                        std::vector<std::string>& lines, StoreOutcome& outcome) {
    std::string error;
    bool found = false;
    // An absent file also succeeds here, with no lines and found false, and so ends as kDefault
    // below.
    if (!ReadTextLines(file, lines, error, &found)) {
        outcome.warnings.push_back(error);
        return TextOrigin::kUnreadable;
    }
    // Only the first line of a subject file is used.
    std::optional<std::string> fault;
    // A subject file with no lines has no first line and so no fault. The first bad contents line
    // is reported with its number.
    if (!is_subject) {
        fault = ContentsTextFault(lines);
    } else if (!lines.empty()) {
        fault = SubjectTextFault(lines.front());
        if (fault) {
            fault = "its first line " + *fault;
        }
    }
    if (fault) {
        // Clearing the lines makes a faulty text count as empty, as an absent file does. For
        // example, a subject whose first line is 300 bytes gives the warning "its first line is
        // 300 bytes long, more than 250".
        lines.clear();
        outcome.warnings.push_back(fmt::format(
            "the mail text {} is not used: {}; mail goes out without it until the file is "
            "corrected or the text is saved again",
            file.string(), *fault));
        return TextOrigin::kUnreadable;
    }
    return found ? TextOrigin::kFile : TextOrigin::kDefault;
}

// The mail folder a store names, or the default one when it names none.
std::string FolderOf(const std::string& stored, const MailState& state) {
    return stored.empty() ? state.default_folder : stored;
}

}  // namespace

std::optional<std::string> KindTextsFault(const KindTexts& texts) {
    // The subject is checked before the contents, and only the first fault is reported. An empty
    // subject passes, since it holds no forbidden character and has length zero.
    if (std::optional<std::string> fault = SubjectTextFault(texts.subject)) {
        return "the subject " + *fault;
    }
    return ContentsTextFault(texts.contents);
}

std::string AccountFromAddress(std::string_view address) {
    // The address is cut before "@" is searched for, so an "@" past character 127 is not seen.
    // "ops@host" gives "ops". With no "@", find returns npos and the whole cut address is kept.
    address = address.substr(0, kMaxAddrCharsForAccount);
    return std::string(address.substr(0, address.find('@')));
}

std::string RecipientValueName(std::size_t index) {
    // {:02X} pads the index to two upper-case hex digits: 9 gives "ToAddr_09".
    return fmt::format("{}{:02X}", setting::kToAddrPrefix, index);
}

StoreOutcome PrepareSettingsStore(MailState& state, SettingsStore& store,
                                  const std::string& default_folder) {
    // This is set first, so FolderOf and SaveMailSettings can fall back to it whichever branch is
    // taken.
    state.default_folder = default_folder;
    state.settings_key_exists = store.KeyExists();
    // With no store, nothing is filled in and no load is asked for. A later save writes every
    // field, because settings_key_exists is false.
    if (!state.settings_key_exists) {
        state.mail_folder = default_folder;
        return {};
    }
    std::string error;
    std::vector<std::string> names;
    if (!store.OpenKey(false, error) || !store.ValueNames(names, error)) {
        return Failed(std::move(error));
    }
    const auto has = [&names](std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    platform::SettingsBatch batch;
    // Only values that are absent go into the batch, so an existing UserID or EMailSend is left as
    // it is. UserID is derived from Addr, and a failed read of Addr fails the whole preparation.
    if (!has(setting::kUserId)) {
        std::string address;
        if (!store.ReadString(setting::kAddr, address, error)) {
            return Failed(std::move(error));
        }
        batch.SetString(setting::kUserId, AccountFromAddress(address));
    }
    if (!has(setting::kEMailSend)) {
        batch.SetInteger(setting::kEMailSend, 0);
    }
    if (!store.WriteBatch(batch, error)) {
        return Failed(std::move(error));
    }
    state.email_send = 0;
    StoreOutcome outcome;
    outcome.reload_wanted = true;
    return outcome;
}

StoreOutcome LoadMailSettings(MailState& state, SettingsStore& store) {
    // Read into a copy: a load that fails leaves nothing half-loaded.
    MailState loaded = state;
    // The live state is marked unloaded too, so any early return below leaves it unloaded while
    // keeping its old values.
    loaded.settings_loaded = false;
    state.settings_loaded = false;
    std::string error;
    std::string folder;
    if (!store.OpenKey(false, error) ||
        !store.ReadInteger(setting::kToAddrCount, loaded.recipient_count, error) ||
        !store.ReadInteger(setting::kEMailSend, loaded.email_send, error) ||
        !store.ReadString(setting::kFilePath, folder, error)) {
        return Failed(fmt::format("the mail settings are not used: {}", error));
    }
    // A count above 10 refuses the whole load; 10 itself is accepted.
    if (loaded.recipient_count > kMaxRecipients) {
        return Failed(fmt::format("the mail settings are not used: {} in {} is {}, more than {}",
                                  setting::kToAddrCount, store.Where(), loaded.recipient_count,
                                  kMaxRecipients));
    }
    loaded.mail_folder = FolderOf(folder, state);
    for (const TextSetting& text : kTextSettings) {
        if (!store.ReadString(text.name, loaded.settings[text.index], error)) {
            return Failed(fmt::format("the mail settings are not used: {}", error));
        }
    }
    if (!store.ReadBinary(setting::kProductId, loaded.record, error)) {
        return Failed(fmt::format("the mail settings are not used: {}", error));
    }
    // A record that does not check still loads: its password becomes kErrorFormat and auth_state
    // becomes kBadRecord. The key byte is kept either way, so a later save scrambles with it.
    const UnscrambledRecord record = UnscramblePassword(loaded.record);
    loaded.record_key_byte = record.key_byte;
    if (record.checks) {
        loaded.settings[kSettingPassword] = record.password;
        loaded.auth_state = record.authentication ? AuthState::kOn : AuthState::kOff;
    } else {
        loaded.settings[kSettingPassword] = kErrorFormat;
        loaded.auth_state = AuthState::kBadRecord;
    }
    loaded.addresses.clear();
    for (std::size_t i = 0; i < loaded.recipient_count; ++i) {
        std::string address;
        if (!store.ReadString(RecipientValueName(i), address, error)) {
            return Failed(fmt::format("the mail settings are not used: {}", error));
        }
        loaded.addresses.push_back(std::move(address));
    }
    if (!store.ReadString(setting::kTls, loaded.tls, error)) {
        return Failed(fmt::format("the mail settings are not used: {}", error));
    }

    StoreOutcome outcome;
    // Texts are loaded for every kind the engine raises, not only the editable ones. Faulty texts
    // add warnings but leave the outcome ok.
    for (const MailEventKindInfo& info : kMailEventKinds) {
        const auto slot = static_cast<std::size_t>(info.kind);
        loaded.text_origins[slot].subject = LoadKindText(SubjectFile(loaded.mail_folder, info.kind),
                                                         true, loaded.kind_subject[slot], outcome);
        loaded.text_origins[slot].contents =
            LoadKindText(ContentsFile(loaded.mail_folder, info.kind), false,
                         loaded.kind_contents[slot], outcome);
    }
    // Only here, after every read has succeeded, does the copy replace the state. Clearing
    // edited_fields makes the next save start with nothing marked as changed.
    loaded.settings_loaded = true;
    loaded.edited_fields = 0;
    state = std::move(loaded);
    return outcome;
}

MailPageFields PageFieldsFrom(const MailState& state) {
    MailPageFields fields;
    for (const TextSetting& text : kTextSettings) {
        fields.*text.field = state.settings[text.index];
    }
    fields.password = state.auth_state == AuthState::kBadRecord ? std::string()
                                                                : state.settings[kSettingPassword];
    fields.authentication = state.auth_state == AuthState::kOn;
    fields.addresses = state.addresses;
    // Page arrays follow positions in kEditableKinds, while state arrays follow kind values:
    // texts[1] takes kDeviceRemoved's text from its own slot. dont_send is true when the kind's
    // bit is set in the mask.
    for (std::size_t i = 0; i < kEditableKinds.size(); ++i) {
        const MailEventKindInfo& info = KindInfo(kEditableKinds[i]);
        const auto slot = static_cast<std::size_t>(info.kind);
        fields.dont_send[i] = (state.email_send & info.suppression_bit) != 0;
        const auto& subject = state.kind_subject[slot];
        fields.texts[i].subject = subject.empty() ? std::string() : subject.front();
        fields.texts[i].contents = state.kind_contents[slot];
    }
    fields.tls = state.tls;
    return fields;
}

StoreOutcome SaveMailSettings(MailState& state, MailPageFields fields, SettingsStore& store) {
    // Every check comes before OpenKey, so a refused save writes nothing and leaves the state
    // loaded. Because fields is a by-value copy, the defaults filled in below change only that
    // copy.
    if (fields.password.size() > password_record::kMaxPasswordChars ||
        fields.password.find('\0') != std::string::npos) {
        return Failed(fmt::format("the password has {} characters; at most {} are kept",
                                  fields.password.size(), password_record::kMaxPasswordChars));
    }
    if (fields.addresses.size() > kMaxRecipients) {
        return Failed(fmt::format("{} recipients; at most {} are kept", fields.addresses.size(),
                                  kMaxRecipients));
    }
    for (std::size_t i = 0; i < kEditableKinds.size(); ++i) {
        if (const std::optional<std::string> fault = KindTextsFault(fields.texts[i])) {
            return Failed(fmt::format("in the \"{}\" mail, {}; correct it",
                                      KindInfo(kEditableKinds[i]).name, *fault));
        }
    }

    // A default that fills an empty field is marked as edited, so it is written to an existing
    // store too. These marks stay on the state if OpenKey fails.
    if (fields.port.empty()) {
        fields.port = kDefaultPort;
        state.edited_fields |= kEditedPort;
    }
    if (fields.time_out.empty()) {
        fields.time_out = kDefaultTimeOut;
        state.edited_fields |= kEditedTimeOut;
    }

    // This is read before settings_key_exists is set to true below, so a first save still writes
    // every field.
    const bool key_existed = state.settings_key_exists;
    std::string error;
    if (!store.OpenKey(true, error)) {
        return Failed(std::move(error));
    }
    // From here on the store may have changed: whatever happens, it is loaded again.
    state.settings_loaded = false;
    state.settings_key_exists = true;
    const auto fail = [&error] { return Failed(std::move(error), true); };

    // Every value goes to the store as one change; a recipient count after its recipients.
    platform::SettingsBatch batch;
    for (const TextSetting& text : kTextSettings) {
        // A new store gets every text setting; an existing store gets only those whose edited bit
        // is set.
        if (!key_existed || (state.edited_fields & text.edited) != 0) {
            batch.SetString(text.name, fields.*text.field);
        }
    }

    // Only the editable kinds' bits are set or cleared; the other kinds keep their loaded
    // suppression bits. The mask is written on every save.
    for (std::size_t i = 0; i < kEditableKinds.size(); ++i) {
        const std::uint32_t bit = KindInfo(kEditableKinds[i]).suppression_bit;
        state.email_send = fields.dont_send[i] ? state.email_send | bit : state.email_send & ~bit;
    }
    batch.SetInteger(setting::kEMailSend, state.email_send);

    const bool authentication_on =
        (static_cast<std::uint8_t>(state.auth_state) & password_record::kAuthenticationBit) != 0;
    // Switching authentication away from the loaded state counts as a password edit, so the record
    // is rewritten.
    if (fields.authentication != authentication_on) {
        state.edited_fields |= kEditedPassword;
    }
    // The record is rewritten when any field was edited, not only the password, and it is
    // scrambled with the key byte from the last load.
    if (state.edited_fields != 0 || !key_existed) {
        const PasswordRecord record =
            ScramblePassword(fields.password, fields.authentication, state.record_key_byte);
        batch.SetBinary(setting::kProductId, record);
    }

    const auto count = static_cast<std::uint32_t>(fields.addresses.size());
    // A changed list writes every recipient, with the count after them. An unchanged list on a new
    // store writes only its count.
    if (fields.addresses != state.addresses) {
        state.edited_fields |= kEditedAddresses;
        for (std::size_t i = 0; i < fields.addresses.size(); ++i) {
            batch.SetString(RecipientValueName(i), fields.addresses[i]);
        }
        batch.SetInteger(setting::kToAddrCount, count);
    } else if (!key_existed) {
        batch.SetInteger(setting::kToAddrCount, count);
    }

    if (fields.tls != state.tls) {
        batch.SetString(setting::kTls, fields.tls);
    }
    if (state.mail_folder.empty()) {
        state.mail_folder = state.default_folder;
    }
    batch.SetString(setting::kFilePath, state.mail_folder);
    if (!store.WriteBatch(batch, error)) {
        return fail();
    }
    // The text files are written only after the batch has succeeded. WriteTextLines skips a file
    // that already holds the same bytes.
    for (std::size_t i = 0; i < kEditableKinds.size(); ++i) {
        if (!WriteKindTexts(state.mail_folder, kEditableKinds[i], fields.texts[i], state, error)) {
            return fail();
        }
    }

    StoreOutcome outcome;
    outcome.reload_wanted = true;
    return outcome;
}

}  // namespace raid::mail
