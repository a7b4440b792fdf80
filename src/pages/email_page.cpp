/*
 * Holds the E-mail page's working copy of the mail settings and turns the window's events into
 * edits of it. Fill loads the copy from the dispatcher's state and clears the edited bits; field
 * edits set those bits in the same shared state. Address edits go through the entry of whichever
 * grid sub-page is shown, and the two grids share a single address list. OK checks the fields
 * first, then each kind's texts, and only then writes through the store and reports the result.
 */
#include "pages/email_page.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "mail/address_check.hpp"
#include "pages/email_save_check.hpp"

namespace raid::pages {

namespace {

struct FieldInfo {
    std::string mail::MailPageFields::*text;
    mail::EditedFields bit;
};
// Per EmailField.
constexpr std::array<FieldInfo, 7> kFields{{
    {&mail::MailPageFields::port, mail::kEditedPort},
    {&mail::MailPageFields::host, mail::kEditedHost},
    {&mail::MailPageFields::sender_name, mail::kEditedSenderName},
    {&mail::MailPageFields::sender_address, mail::kEditedSenderAddress},
    {&mail::MailPageFields::time_out, mail::kEditedTimeOut},
    {&mail::MailPageFields::password, mail::kEditedPassword},
    {&mail::MailPageFields::account, mail::kEditedAccount},
}};

struct TlsNote {
    std::string_view word;
    bool authentication;
    std::string_view note;
};
// Looked up by both the TLS word and the authentication box; a word not in this table gives an
// empty note.
constexpr std::array<TlsNote, 8> kTlsNotes{{
    {"", false, "STARTTLS when offered"},
    {"", true, "STARTTLS required to sign in"},
    {"starttls", false, "STARTTLS required"},
    {"starttls", true, "STARTTLS required"},
    {"tls", false, "TLS from the start"},
    {"tls", true, "TLS from the start"},
    {"none", false, "not encrypted"},
    {"none", true, "password sent unencrypted!"},
}};

std::size_t KindIndex(EmailTab tab) {
    // kHddFail maps to entries_[0] and kDeviceRemove to entries_[1]; kSetup has no entry and must
    // be caught before this is called.
    return static_cast<std::size_t>(tab) - 1;
}

EmailTab TabOfKind(std::size_t kind) {
    // The inverse of KindIndex: kind 0 is the HDD_Fail sub-page.
    return static_cast<EmailTab>(kind + 1);
}

}  // namespace

EmailPage::EmailPage(EmailPageParts parts) : parts_(std::move(parts)) {}

void EmailPage::Fill() {
    mail::MailState& state = parts_.dispatch.state();
    if (state.settings_key_exists) {
        fields_ = mail::PageFieldsFrom(state);
    } else {
        fields_ = mail::MailPageFields();
        fields_.port = mail::kDefaultPort;
        fields_.time_out = mail::kDefaultTimeOut;
    }
    // The stored password is kept in the copy but never shown; only the hint says one exists.
    password_stored_ = !fields_.password.empty();
    password_typed_.clear();
    refused_field_.reset();
    // Keeps the current sub-page but clears both address entries.
    SelectTab(tab_);
    // Cleared last, so the loading above does not count as user edits.
    state.edited_fields = 0;
}

void EmailPage::SelectTab(EmailTab tab) {
    tab_ = tab;
    for (std::string& entry : entries_) {
        entry.clear();
    }
}

void EmailPage::EditField(EmailField field, std::string text) {
    const FieldInfo& info = kFields[static_cast<std::size_t>(field)];
    if (field == EmailField::kPassword) {
        password_typed_ = text;
        // Typing replaces the stored password, so the "password is set" hint goes away at the
        // first keystroke.
        password_stored_ = false;
    }
    fields_.*info.text = std::move(text);
    // The bit is kept in the dispatcher's state, not in the page. Subject, contents, "Don't send",
    // authentication and TLS changes set no bit.
    parts_.dispatch.state().edited_fields |= info.bit;
}

std::string* EmailPage::EntryShown() {
    return tab_ == EmailTab::kSetup ? nullptr : &entries_[KindIndex(tab_)];
}

const std::string& EmailPage::entry(EmailTab tab) const {
    static const std::string kNone;
    return tab == EmailTab::kSetup ? kNone : entries_[KindIndex(tab)];
}

void EmailPage::EditEntry(std::string text) {
    if (std::string* entry = EntryShown(); entry != nullptr) {
        *entry = std::move(text);
    }
}

void EmailPage::EditSubject(std::size_t kind, std::string text) {
    fields_.texts.at(kind).subject = std::move(text);
}

void EmailPage::EditContents(std::size_t kind, std::vector<std::string> lines) {
    fields_.texts.at(kind).contents = std::move(lines);
}

void EmailPage::SetDontSend(std::size_t kind, bool dont_send) {
    fields_.dont_send.at(kind) = dont_send;
}

void EmailPage::SetAuthentication(bool on) {
    fields_.authentication = on;
}

void EmailPage::SetTls(std::string_view word) {
    fields_.tls = word;
}

void EmailPage::Add() {
    std::string* entry = EntryShown();
    // An empty entry, the Setup sub-page or a full list does nothing, and the entry is kept.
    if (entry == nullptr || entry->empty() || fields_.addresses.size() >= mail::kMaxRecipients) {
        return;
    }
    if (mail::LooksLikeAddress(*entry)) {
        // Both sub-pages append to the same list, which is why each grid row shows the same
        // addresses.
        fields_.addresses.push_back(*entry);
    } else {
        parts_.messages.ShowMessage(email_text::kAddressError, email_text::kCaption,
                                    platform::MessageIcon::kWarning);
    }
    // Cleared whether the address was taken or refused.
    entry->clear();
}

void EmailPage::Remove(std::size_t row) {
    std::string* entry = EntryShown();
    // A row past the list, such as a blank grid row, is ignored.
    if (entry == nullptr || row >= fields_.addresses.size()) {
        return;
    }
    fields_.addresses.erase(fields_.addresses.begin() + static_cast<std::ptrdiff_t>(row));
    entry->clear();
}

void EmailPage::SelectRow(std::size_t row) {
    if (std::string* entry = EntryShown(); entry != nullptr) {
        *entry = row < fields_.addresses.size() ? fields_.addresses[row] : std::string();
    }
}

std::string EmailPage::GridRow(std::size_t row) const {
    return row < fields_.addresses.size() ? fields_.addresses[row]
                                          : std::string(email_text::kEmptyRow);
}

std::string_view EmailPage::PasswordHint() const {
    return password_stored_ ? email_text::kPasswordSet : std::string_view();
}

std::string_view EmailPage::TlsNote() const {
    const auto note = std::find_if(kTlsNotes.begin(), kTlsNotes.end(), [&](const auto& n) {
        return n.word == fields_.tls && n.authentication == fields_.authentication;
    });
    return note == kTlsNotes.end() ? std::string_view() : note->note;
}

void EmailPage::Ok() {
    // Reset first, so a refusal is remembered only until the next OK.
    refused_field_.reset();
    if (const std::optional<EmailRefusal> refusal = RefusalOf(fields_)) {
        refused_field_ = refusal->field;
        // Refused fields are all on Setup, so that sub-page is shown.
        SelectTab(EmailTab::kSetup);
        parts_.messages.ShowMessage(refusal->message, email_text::kCaption,
                                    platform::MessageIcon::kWarning);
        return;
    }
    // A text no mail could carry is refused on its own sub-page.
    for (std::size_t kind = 0; kind < fields_.texts.size(); ++kind) {
        if (const std::optional<std::string> fault = mail::KindTextsFault(fields_.texts[kind])) {
            const EmailTab tab = TabOfKind(kind);
            SelectTab(tab);
            parts_.messages.ShowMessage(
                fmt::format("{}on \"{}\", {}. Correct the text and press OK again.",
                            email_text::kNotSaved, kEmailTabCaptions[static_cast<std::size_t>(tab)],
                            *fault),
                email_text::kCaption, platform::MessageIcon::kWarning);
            return;
        }
    }
    const mail::StoreOutcome saved =
        mail::SaveMailSettings(parts_.dispatch.state(), fields_, parts_.store);
    // The reload is asked for whenever the save wants one, even if the save then reports an error.
    if (saved.reload_wanted && parts_.request_reload) {
        parts_.request_reload();
    }
    if (!saved.ok) {
        parts_.messages.ShowMessage(std::string(email_text::kNotSaved) + saved.error,
                                    mail::dispatch_text::kErrorCaption,
                                    platform::MessageIcon::kError);
        return;
    }
    parts_.messages.ShowMessage(SavedSummary(fields_), email_text::kCaption,
                                platform::MessageIcon::kInformation);
}

mail::MailOutcome EmailPage::Test() {
    // Calls the dispatcher without the working copy, so unsaved edits are not passed to the test
    // mail.
    return parts_.dispatch.SendTestMail();
}

}  // namespace raid::pages
