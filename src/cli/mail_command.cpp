/*
 * Carries out the mail commands: show, set, the recipient list and a test mail. Each starts a
 * Session through StartSession, which picks the settings folder, opens its store, and prepares and
 * loads the mail state as the console would at start. Show prints that state as text or JSON; set
 * and the recipient commands edit MailPageFields built from it and write them back through Save;
 * test moves the state into a MailDispatch and sends. Set checks every option, and the recipient
 * commands check the address, before the store is opened, so bad input changes nothing.
 */
#include "cli/mail_command.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/json_output.hpp"
#include "console/host_information.hpp"
#include "console/mail_connection_factory.hpp"
#include "console/open_settings_store.hpp"
#include "console/settings_folder.hpp"
#include "mail/address_check.hpp"
#include "mail/mail_dispatch.hpp"
#include "mail/mail_event_kind.hpp"
#include "mail/mail_settings.hpp"
#include "mail/mail_text_files.hpp"
#include "pages/product_texts.hpp"
#include "platform/clock.hpp"
#include "platform/settings_store.hpp"
#include "platform/user_messages.hpp"
#include "platform/wall_clock.hpp"

namespace raid::cli {

namespace {

// Names an empty suppression list; it counts only as the sole value of --suppress.
constexpr std::string_view kNoKinds = "none";
constexpr std::uint32_t kMaxPort = 65535;
// The largest time-out in seconds; 0 stands for the default.
constexpr std::uint32_t kMaxTimeOut = 99;

// The store and the settings as the console would find them at start.
struct Session {
    std::unique_ptr<platform::SettingsStore> store;
    mail::MailState state;
};

// Opens and loads the store; false after saying why, with the exit status in `status`.
bool StartSession(const MailOptions& options, Session& session, int& status) {
    // The --config folder or one found from the environment; empty when neither gives one.
    const std::string folder =
        console::ChooseSettingsFolder(options.config_dir, console::CurrentSettingsEnvironment());
    if (folder.empty()) {
        Fail("no settings folder: neither XDG_CONFIG_HOME nor HOME is set; give --config DIR");
        status = kExitBadInput;
        return false;
    }
    session.store = console::OpenSettingsStore(folder);
    const mail::StoreOutcome prepared = mail::PrepareSettingsStore(
        session.state, *session.store, console::DefaultMailFolder(folder));
    mail::StoreOutcome loaded;
    // The settings are loaded only when the prepare step succeeded and asks for a reload.
    if (prepared.ok && prepared.reload_wanted) {
        loaded = mail::LoadMailSettings(session.state, *session.store);
    }
    if (!prepared.ok || !loaded.ok) {
        // Reports the prepare error when prepare failed, and otherwise the load's.
        Fail(prepared.ok ? loaded.error : prepared.error);
        status = kExitCommandFailed;
        return false;
    }
    // Load warnings are printed but do not stop the command.
    for (const std::string& warning : loaded.warnings) {
        Fail(warning);
    }
    return true;
}

int Save(Session& session, const mail::MailPageFields& fields) {
    const mail::StoreOutcome saved = mail::SaveMailSettings(session.state, fields, *session.store);
    if (!saved.ok) {
        Fail(saved.error);
        return kExitCommandFailed;
    }
    // On success the store's location is printed.
    fmt::print("Mail settings saved to {}\n", session.store->Where());
    return kExitOk;
}

// Accepts only text that is wholly a decimal number within [min, max]: "8a", "-1" and "" are
// refused, and so is "70000" for a port.
bool WholeNumber(std::string_view text, std::uint32_t min, std::uint32_t max) {
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
           number >= min && number <= max;
}

// An option of mail set and what its value must be.
struct Check {
    std::string_view option;
    // A reference to the option itself, so a Check must not outlive the options it was built from.
    const std::optional<std::string>& value;
    bool (*fits)(std::string_view);
    std::string_view wanted;
};

bool Port(std::string_view text) {
    return WholeNumber(text, 1, kMaxPort);
}
bool TimeOut(std::string_view text) {
    // The character limit is tested before the value, so a value within 0..99 that is padded past
    // mail::kMaxTimeOutChars is refused.
    return text.size() <= mail::kMaxTimeOutChars && WholeNumber(text, 0, kMaxTimeOut);
}
bool Host(std::string_view text) {
    // A host must be a non-empty plain line without spaces.
    return !text.empty() && mail::PlainLine(text) && text.find(' ') == std::string_view::npos;
}
bool Text(std::string_view text) {
    return mail::PlainLine(text);
}
bool Switch(std::string_view text) {
    return text == "on" || text == "off";
}
bool TlsMode(std::string_view text) {
    // Only the exact texts in mail::kTlsModes pass.
    return std::find(mail::kTlsModes.begin(), mail::kTlsModes.end(), text) != mail::kTlsModes.end();
}

// The suppression mask `kinds` name, or a complaint.
bool SuppressionMask(const std::vector<std::string>& kinds, std::uint32_t& mask,
                     std::string& complaint) {
    // Kinds are ORed in, so a repeated kind changes nothing. "none" is skipped only as the sole
    // value; next to other kinds it is looked up like any kind, and an unknown text ends with a
    // complaint that lists every kind's symbol.
    mask = 0;
    for (const std::string& text : kinds) {
        if (text == kNoKinds && kinds.size() == 1) {
            continue;
        }
        const auto kind = mail::FindMailEventKind(text);
        if (!kind) {
            std::vector<std::string_view> symbols;
            for (const auto& info : mail::kMailEventKinds) {
                symbols.push_back(info.symbol);
            }
            complaint = fmt::format("--suppress: \"{}\" is no kind of mail; say {} or {}", text,
                                    fmt::join(symbols, ", "), kNoKinds);
            return false;
        }
        mask |= mail::KindInfo(*kind).suppression_bit;
    }
    return true;
}

std::string_view PasswordState(const mail::MailState& state) {
    // An unreadable record is named first, so its password is never called set or not set.
    if (state.auth_state == mail::AuthState::kBadRecord) {
        return "unreadable (saved by another program?); set it again";
    }
    return state.settings[mail::kSettingPassword].empty() ? "not set" : "set";
}

// Symbols for JSON and display names for the text output; kinds come in kMailEventKinds order.
std::vector<std::string> SuppressedKinds(const mail::MailState& state, bool symbols) {
    std::vector<std::string> kinds;
    for (const auto& info : mail::kMailEventKinds) {
        if ((state.email_send & info.suppression_bit) != 0) {
            kinds.emplace_back(symbols ? info.symbol : info.name);
        }
    }
    return kinds;
}

// Where a mail text comes from, as mail show says it.
struct OriginWords {
    mail::TextOrigin origin;
    std::string_view json;
    std::string_view shown;  // before the file's path; the whole text for the default
};
// One row for each origin the show output names; WordsOf relies on there being a row for each.
constexpr OriginWords kOriginWords[] = {
    {mail::TextOrigin::kDefault, "default", "the default (no file)"},
    {mail::TextOrigin::kFile, "file", ""},
    {mail::TextOrigin::kUnreadable, "unreadable", "the default: cannot read "},
};

const OriginWords& WordsOf(mail::TextOrigin origin) {
    // The origin must have a row in kOriginWords, because the find result is dereferenced as it
    // is.
    return *std::find_if(std::begin(kOriginWords), std::end(kOriginWords),
                         [origin](const OriginWords& words) { return words.origin == origin; });
}

// One text of each kind: its subject or its contents.
struct KindText {
    std::string_view word;
    // Points to the member of KindTextOrigins that this text reads; file builds the path of its
    // file in the mail folder.
    mail::TextOrigin mail::KindTextOrigins::*origin;
    std::filesystem::path (*file)(const std::string&, mail::MailEventKind);
};
constexpr KindText kKindTexts[] = {
    {"subject", &mail::KindTextOrigins::subject, mail::SubjectFile},
    {"contents", &mail::KindTextOrigins::contents, mail::ContentsFile},
};

// The dispatcher's message boxes and panels: the command prints its own closing line.
class UnshownMessages final : public platform::UserMessages {
  public:
    // Both drop what they are given; RunMailTest reports from the returned outcome.
    void ShowMessage(std::string_view, std::string_view, platform::MessageIcon) override {}
    void SetStatusPanel(int, std::string_view) override {}
};

}  // namespace

int RunMailShow(const MailOptions& options) {
    Session session;
    int status = kExitOk;
    if (!StartSession(options, session, status)) {
        return status;
    }
    const mail::MailState& state = session.state;
    const auto& settings = state.settings;
    const bool configured = state.settings_loaded;
    const bool authentication = state.auth_state == mail::AuthState::kOn;
    // With --json the document always has file and configured; everything else appears only once
    // settings exist.
    if (options.json) {
        nlohmann::json shown = {
            {"file", session.store->Where()},
            {"configured", configured},
        };
        if (configured) {
            // password_set is false whenever the password record is unreadable, whatever the field
            // holds; password_readable says which case applies.
            shown.update({
                {"server", settings[mail::kSettingHost]},
                {"port", settings[mail::kSettingPort]},
                {"tls", state.tls},
                {"sender_name", settings[mail::kSettingSenderName]},
                {"sender_address", settings[mail::kSettingSenderAddress]},
                {"account", settings[mail::kSettingAccount]},
                {"password_set", state.auth_state != mail::AuthState::kBadRecord &&
                                     !settings[mail::kSettingPassword].empty()},
                {"password_readable", state.auth_state != mail::AuthState::kBadRecord},
                {"authentication", authentication},
                {"timeout", settings[mail::kSettingTimeOut]},
                {"recipients", state.addresses},
                {"suppressed", SuppressedKinds(state, true)},
                {"mail_folder", state.mail_folder},
            });
            // Texts map each kind's symbol to its subject and contents, each with its origin word
            // and the file path, which is given even when the default is used.
            nlohmann::json texts = nlohmann::json::object();
            for (const auto& info : mail::kMailEventKinds) {
                const auto& origins = state.text_origins[static_cast<std::size_t>(info.kind)];
                nlohmann::json kind = nlohmann::json::object();
                for (const KindText& text : kKindTexts) {
                    kind[std::string(text.word)] = {
                        {"from", WordsOf(origins.*text.origin).json},
                        {"file", text.file(state.mail_folder, info.kind).string()},
                    };
                }
                texts[std::string(info.symbol)] = std::move(kind);
            }
            shown["texts"] = std::move(texts);
        }
        fmt::print("{}\n", DumpJson(shown));
        return kExitOk;
    }
    fmt::print("Settings:        {}\n", session.store->Where());
    // Without loaded settings only the store's location and a hint are printed.
    if (!configured) {
        fmt::print("No mail settings yet: raidctl mail set makes them.\n");
        return kExitOk;
    }
    const std::string& timeout = settings[mail::kSettingTimeOut];
    fmt::print("Server:          {}\n", settings[mail::kSettingHost]);
    fmt::print("Port:            {}\n", settings[mail::kSettingPort]);
    fmt::print("TLS:             {}\n",
               state.tls.empty() ? "required when authentication is on" : state.tls);
    fmt::print("Sender:          {} <{}>\n", settings[mail::kSettingSenderName],
               settings[mail::kSettingSenderAddress]);
    fmt::print("Account:         {}\n", settings[mail::kSettingAccount]);
    fmt::print("Password:        {}\n", PasswordState(state));
    fmt::print("Authentication:  {}\n", authentication ? "on" : "off");
    // An empty or "0" time-out is shown as mail::kDefaultTimeOutSeconds with "(the default)".
    fmt::print("Time-out:        {}\n",
               timeout.empty() || timeout == "0"
                   ? fmt::format("{} s (the default)", mail::kDefaultTimeOutSeconds)
                   : fmt::format("{} s", timeout));
    fmt::print("Recipients:      {}\n", state.addresses.empty()
                                            ? "none"
                                            : fmt::format("{}", fmt::join(state.addresses, ", ")));
    const auto suppressed = SuppressedKinds(state, false);
    fmt::print("No mail for:     {}\n",
               suppressed.empty() ? "none" : fmt::format("{}", fmt::join(suppressed, ", ")));
    fmt::print("Mail texts in:   {}\n", state.mail_folder);
    for (const auto& info : mail::kMailEventKinds) {
        const auto& origins = state.text_origins[static_cast<std::size_t>(info.kind)];
        for (const KindText& text : kKindTexts) {
            const mail::TextOrigin origin = origins.*text.origin;
            const std::string label = fmt::format("{} {}:", info.name, text.word);
            // The origin words come before the path: the default prints no path, a file prints
            // just its path, and an unreadable file prints "the default: cannot read" followed by
            // the path.
            fmt::print("  {:<26} {}{}\n", label, WordsOf(origin).shown,
                       origin == mail::TextOrigin::kDefault
                           ? std::string()
                           : text.file(state.mail_folder, info.kind).string());
        }
    }
    return kExitOk;
}

int RunMailSet(const MailOptions& options, std::istream& input) {
    // Every given option is checked before the store is opened, so one bad value ends the command
    // with nothing saved.
    const Check checks[] = {
        {"--server", options.server, Host, "a host name or address"},
        {"--port", options.port, Port, "a port number from 1 to 65535"},
        {"--tls", options.tls, TlsMode, "starttls, tls or none"},
        {"--from", options.from, mail::LooksLikeAddress, "an address like name@example.com"},
        {"--name", options.name, Text, "text on one line"},
        {"--account", options.account, Text, "text on one line"},
        {"--auth", options.auth, Switch, "on or off"},
        {"--timeout", options.timeout, TimeOut, "seconds from 0 to 99 (0: the default)"},
    };
    for (const Check& check : checks) {
        if (check.value && !check.fits(*check.value)) {
            Fail(fmt::format("{} \"{}\": must be {}", check.option, *check.value, check.wanted));
            return kExitBadInput;
        }
    }
    std::uint32_t suppressed = 0;
    std::string complaint;
    // --suppress is checked too; an empty list yields mask 0 and is not applied later.
    if (!SuppressionMask(options.suppress, suppressed, complaint)) {
        Fail(complaint);
        return kExitBadInput;
    }
    std::string password;
    if (options.password_stdin) {
        // One line is read, and an empty line or end of input gives an empty password. A trailing
        // CR from a CRLF line is dropped before the length and control-character checks.
        std::getline(input, password);
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        if (password.size() > mail::password_record::kMaxPasswordChars) {
            Fail(fmt::format("the password has {} characters; at most {} can be kept",
                             password.size(), mail::password_record::kMaxPasswordChars));
            return kExitBadInput;
        }
        if (!mail::PlainLine(password)) {
            Fail("the password holds a control character");
            return kExitBadInput;
        }
    }

    Session session;
    int status = kExitOk;
    if (!StartSession(options, session, status)) {
        return status;
    }
    mail::MailState& state = session.state;
    mail::MailPageFields fields = mail::PageFieldsFrom(state);
    // Each given option replaces its page field and marks its edited bit; --tls marks none.
    const struct {
        const std::optional<std::string>& value;
        std::string& field;
        mail::EditedFields edited;
    } edits[] = {
        {options.server, fields.host, mail::kEditedHost},
        {options.port, fields.port, mail::kEditedPort},
        {options.from, fields.sender_address, mail::kEditedSenderAddress},
        {options.name, fields.sender_name, mail::kEditedSenderName},
        {options.account, fields.account, mail::kEditedAccount},
        {options.timeout, fields.time_out, mail::kEditedTimeOut},
        {options.tls, fields.tls, 0},
    };
    for (const auto& edit : edits) {
        if (edit.value) {
            edit.field = *edit.value;
            state.edited_fields |= edit.edited;
        }
    }
    // New settings get the account the sender's address suggests, as the console gives
    // settings that have none.
    if (!state.settings_key_exists && options.from && !options.account) {
        fields.account = mail::AccountFromAddress(*options.from);
    }
    if (options.password_stdin) {
        fields.password = password;
        state.edited_fields |= mail::kEditedPassword;
    }
    if (options.auth) {
        // The value was checked to be on or off, so anything but "on" turns authentication off.
        fields.authentication = *options.auth == "on";
    }
    // Only a given --suppress replaces the suppression, and "none" alone clears every kind.
    // Editable kinds go through the page's dont_send array, in kEditableKinds order.
    if (!options.suppress.empty()) {
        for (std::size_t i = 0; i < mail::kEditableKinds.size(); ++i) {
            fields.dont_send[i] =
                (suppressed & mail::KindInfo(mail::kEditableKinds[i]).suppression_bit) != 0;
        }
        // The kinds the page does not show keep their bits through the save.
        for (const auto& info : mail::kMailEventKinds) {
            if (!info.editable) {
                // Sets or clears just this kind's bit in email_send and leaves the others as
                // loaded.
                state.email_send = (suppressed & info.suppression_bit) != 0
                                       ? state.email_send | info.suppression_bit
                                       : state.email_send & ~info.suppression_bit;
            }
        }
    }
    // Writes the edited fields and state through Save.
    return Save(session, fields);
}

int RunMailRecipients(const MailOptions& options, RecipientAction action) {
    // The address is checked for add and remove only; listing needs none.
    if (action != RecipientAction::kList && !mail::LooksLikeAddress(options.address)) {
        Fail(fmt::format("\"{}\" does not look like a mail address (name@example.com)",
                         options.address));
        return kExitBadInput;
    }
    Session session;
    int status = kExitOk;
    if (!StartSession(options, session, status)) {
        return status;
    }
    mail::MailPageFields fields = mail::PageFieldsFrom(session.state);
    auto& addresses = fields.addresses;
    // One search serves both add and remove; the match is exact, so addresses that differ only in
    // case are different.
    const auto found = std::find(addresses.begin(), addresses.end(), options.address);
    switch (action) {
        case RecipientAction::kList:
            for (const std::string& address : addresses) {
                fmt::print("{}\n", address);
            }
            return kExitOk;
        case RecipientAction::kAdd:
            // Adding an address that is already present succeeds without saving.
            if (found != addresses.end()) {
                fmt::print("{} is already a recipient\n", options.address);
                return kExitOk;
            }
            // The list is full at mail::kMaxRecipients; nothing is saved.
            if (addresses.size() >= mail::kMaxRecipients) {
                Fail(fmt::format("there are {} recipients already, the most kept; remove one first",
                                 mail::kMaxRecipients));
                return kExitBadInput;
            }
            addresses.push_back(options.address);
            break;
        case RecipientAction::kRemove:
            // Removing an absent address is bad input.
            if (found == addresses.end()) {
                Fail(fmt::format("{} is not a recipient", options.address));
                return kExitBadInput;
            }
            addresses.erase(found);
            break;
    }
    // Only add and remove reach the save.
    return Save(session, fields);
}

int RunMailTest(const MailOptions& options) {
    Session session;
    int status = kExitOk;
    if (!StartSession(options, session, status)) {
        return status;
    }
    // A test needs saved settings; without them nothing is sent.
    if (!session.state.settings_loaded) {
        Fail(fmt::format("mail test: {} No mail settings in {}; raidctl mail set makes them",
                         mail::dispatch_text::kNotReady, session.store->Where()));
        return kExitBadInput;
    }
    platform::SystemClock clock;
    const platform::SystemWallClock wall_clock;
    UnshownMessages messages;
    // The dispatcher gets the store, the host facts, the program title, the connection factory,
    // both clocks and the silent messages; the last member is left default.
    mail::MailDispatch dispatch({*session.store,
                                 console::HostInformation(),
                                 std::string(pages::kProgramTitle),
                                 console::MakeMailConnection,
                                 clock,
                                 wall_clock,
                                 messages,
                                 {}});
    // The loaded state moves into the dispatcher; session.state is not used after this.
    dispatch.state() = std::move(session.state);
    const mail::MailOutcome outcome = dispatch.SendTestMail();
    if (!outcome.sent) {
        // The failure names the sender address from the dispatcher's state, together with the
        // outcome's cause.
        Fail(fmt::format("mail test to {} failed: {}",
                         dispatch.state().settings[mail::kSettingSenderAddress], outcome.cause));
        return kExitCommandFailed;
    }
    fmt::print("{}\n", mail::dispatch_text::kSuccess);
    return kExitOk;
}

}  // namespace raid::cli
