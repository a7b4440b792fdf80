#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_dispatch.hpp"
#include "mail/mail_settings.hpp"
#include "platform/settings_store.hpp"
#include "platform/user_messages.hpp"

namespace raid::pages {

// The E-mail page's sub-pages, in the order of their tab images.
enum class EmailTab : std::size_t { kSetup = 0, kHddFail = 1, kDeviceRemove = 2 };
inline constexpr std::size_t kEmailTabs = 3;
// Rows of each recipient grid.
inline constexpr std::size_t kEmailGridRows = mail::kMaxRecipients;

// The fields the user types into on "Setup", each with its EditedFields bit.
enum class EmailField : std::size_t {
    kPort,           // Edit1
    kHost,           // Edit2
    kSenderName,     // Edit3
    kSenderAddress,  // Edit4
    kTimeOut,        // Edit5
    kPassword,       // Edit8
    kAccount,        // Edit12
};

namespace email_text {
inline constexpr std::string_view kAddressError = "E-Mail Address formula error!";
inline constexpr std::string_view kCaption = "E-Mail Message";
// Begins every message of a save that wrote nothing.
inline constexpr std::string_view kNotSaved = "The mail settings were not saved: ";
// Shown beside the empty password field when a password is stored; typing replaces it.
inline constexpr std::string_view kPasswordSet = "password is set";
// What a grid row shows when the list is shorter.
inline constexpr std::string_view kEmptyRow = " ";
// The labels of the "Setup" fields that messages name.
inline constexpr std::string_view kHostLabel = "E-Mail Host (SMTP)";
inline constexpr std::string_view kPortLabel = "Port";
inline constexpr std::string_view kLocalInformation = "Local Information";
inline constexpr std::string_view kSenderAddressLabel = "E-Mail Address";
inline constexpr std::string_view kTimeOutLabel = "Time Out";
inline constexpr std::string_view kAuthenticationBox = "SMTP Login Authentication";
inline constexpr std::string_view kAccountLabel = "Account:";
}  // namespace email_text

// The captions of the sub-pages' tab images, per EmailTab.
inline constexpr std::array<std::string_view, kEmailTabs> kEmailTabCaptions{"Setup", "HDD_Fail",
                                                                            "DeviceRemove"};

// The choices of how the connection is protected ("TLS" setting), as the page offers them.
struct TlsChoice {
    std::string_view word;  // the stored value; empty: the default rule
    std::string_view label;
};
inline constexpr std::array<TlsChoice, 4> kTlsChoices{{
    {"", "Default"},
    {"starttls", "STARTTLS"},
    {"tls", "TLS"},
    {"none", "None"},
}};

// What the page needs: the settings the dispatcher loaded (and its test mail), the store a save
// writes to, where its message boxes go, and how a reload is asked for after a save.
struct EmailPageParts {
    mail::MailDispatch& dispatch;
    platform::SettingsStore& store;
    platform::UserMessages& messages;
    std::function<void()> request_reload;
};

// The E-mail page's logic without the window: a working copy of the mail settings that the
// user edits on three sub-pages, saved with OK, thrown away with Ignore. The window copies what
// it holds into the controls after every call; texts the window sets itself are not changes.
class EmailPage {
  public:
    explicit EmailPage(EmailPageParts parts);

    // On opening the page and on Ignore: the working copy from the loaded settings (or the
    // defaults when there are none yet), the selected sub-page shown, no field edited.
    void Fill();
    void SelectTab(EmailTab tab);

    // The user changed a field's text.
    void EditField(EmailField field, std::string text);
    // The address entry of the sub-page shown (Edit7 or Edit6).
    void EditEntry(std::string text);
    // The subject, contents and "Don't send" box of an editable kind (per kEditableKinds).
    void EditSubject(std::size_t kind, std::string text);
    void EditContents(std::size_t kind, std::vector<std::string> lines);
    void SetDontSend(std::size_t kind, bool dont_send);
    void SetAuthentication(bool on);  // CheckBox8
    void SetTls(std::string_view word);

    // The add and remove images of the sub-page shown; `row` is its grid's current row.
    void Add();
    void Remove(std::size_t row);
    // A grid cell was selected: its address goes into the entry.
    void SelectRow(std::size_t row);

    // Saves the working copy, unless it could not send a mail: then the message names the
    // field to correct, the "Setup" sub-page is shown and nothing is written. A save says what
    // it kept.
    void Ok();
    void Ignore() { Fill(); }
    mail::MailOutcome Test();

    // What the window shows.
    EmailTab tab() const { return tab_; }
    const mail::MailPageFields& fields() const { return fields_; }
    // The entry of a sub-page with a grid (HDD_Fail, DeviceRemove); Setup has none.
    const std::string& entry(EmailTab tab) const;
    // Row i of both grids.
    std::string GridRow(std::size_t row) const;
    bool account_visible() const { return fields_.authentication; }
    // Edit8: what the user typed since the fill, never the stored password.
    const std::string& password_shown() const { return password_typed_; }
    // The hint beside Edit8: a stored password the field does not show.
    std::string_view PasswordHint() const;
    // The note beside the TLS choice: how the connection will be protected.
    std::string_view TlsNote() const;
    mail::EditedFields edited() const { return parts_.dispatch.state().edited_fields; }
    // The field the last OK refused the settings for, until the next OK or fill.
    std::optional<EmailField> refused_field() const { return refused_field_; }

  private:
    std::string* EntryShown();

    EmailPageParts parts_;
    mail::MailPageFields fields_;
    EmailTab tab_ = EmailTab::kSetup;
    std::array<std::string, 2> entries_;  // Edit7 (HDD_Fail), Edit6 (DeviceRemove)
    std::string password_typed_;
    bool password_stored_ = false;
    std::optional<EmailField> refused_field_;
};

}  // namespace raid::pages
