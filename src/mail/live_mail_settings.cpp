/*
 * Keeps a shared snapshot of the mail settings and loads it again only when something may have
 * changed. Current takes the lock and stamps the store and the mail texts of the snapshot's
 * folder, or of the default one. It reloads on the first call, after a load with problems, while a
 * change is too recent to trust, or when any stamp differs. Problems from a reload are reported
 * after the lock is released, and only those the previous load did not already have.
 */
#include "mail/live_mail_settings.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "mail/mail_text_files.hpp"

namespace raid::mail {

namespace {

namespace fs = std::filesystem;

// The text files in the order of their stamps: per kind, subject then contents.
std::array<fs::path, 2 * kMailEventKinds.size()> TextFiles(const std::string& folder) {
    std::array<fs::path, 2 * kMailEventKinds.size()> files;
    for (std::size_t i = 0; i < kMailEventKinds.size(); ++i) {
        files[2 * i] = SubjectFile(folder, kMailEventKinds[i].kind);
        files[2 * i + 1] = ContentsFile(folder, kMailEventKinds[i].kind);
    }
    return files;
}

// A text that could not be read keeps what was last read of it from the same folder.
void KeepLastReadTexts(MailState& state, const MailState& before) {
    // Texts carry over only from a loaded snapshot of the same folder, so a folder change never
    // shows another folder's texts.
    if (!before.settings_loaded || before.mail_folder != state.mail_folder) {
        return;
    }
    for (std::size_t slot = 0; slot < kKindSlots; ++slot) {
        if (state.text_origins[slot].subject == TextOrigin::kUnreadable) {
            state.kind_subject[slot] = before.kind_subject[slot];
        }
        if (state.text_origins[slot].contents == TextOrigin::kUnreadable) {
            state.kind_contents[slot] = before.kind_contents[slot];
        }
    }
}

}  // namespace

LiveMailSettings::LiveMailSettings(LiveMailSettingsParts parts)
    : parts_(std::move(parts)), snapshot_(std::make_shared<const MailState>()) {}

LiveMailSettings::Stamps LiveMailSettings::Look(const std::string& folder) const {
    Stamps stamps;
    std::string ignored;  // a store that cannot be looked at is loaded, which says why
    stamps.store_seen = parts_.store->ChangeStamp(stamps.store, ignored);
    stamps.folder = folder;
    const auto files = TextFiles(folder);
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code code;
        TextStamp& stamp = stamps.texts[i];
        stamp.modified = fs::last_write_time(files[i], code);
        if (!code) {
            stamp.size = fs::file_size(files[i], code);
            stamp.exists = !code;
        }
        // An error on either the time or the size leaves the stamp all-default, like an absent
        // file, so a file that vanishes compares as changed.
        if (code) {
            stamp = {};
        }
    }
    return stamps;
}

std::shared_ptr<const MailState> LiveMailSettings::Current() {
    std::vector<std::string> to_report;
    std::shared_ptr<const MailState> current;
    {
        const std::lock_guard lock(mutex_);
        // A folder newly named in the store is first looked at on the call after the load that
        // read it; since stamps_ record the folder, that look differs and loads again.
        const std::string& folder =
            snapshot_->mail_folder.empty() ? parts_.default_folder : snapshot_->mail_folder;
        const Stamps seen = Look(folder);
        if (!loaded_once_ || retry_ || unsure_ || !seen.store_seen || seen != stamps_) {
            to_report = Reload(seen);
        }
        current = snapshot_;
    }
    if (parts_.report) {
        for (const std::string& line : to_report) {
            parts_.report(line);
        }
    }
    return current;
}

std::vector<std::string> LiveMailSettings::Reload(const Stamps& seen) {
    // The stamps are recorded before loading, so a failed load is tried again because retry_ is
    // set, not because a stamp changed.
    loaded_once_ = true;
    stamps_ = seen;
    std::vector<std::string> problems;
    MailState state;
    state.default_folder = parts_.default_folder;
    state.settings_key_exists = parts_.store->KeyExists();
    if (!state.settings_key_exists) {
        // No settings (yet, or any more): nothing is sent.
        state.mail_folder = parts_.default_folder;
        snapshot_ = std::make_shared<const MailState>(std::move(state));
        retry_ = false;
    } else {
        StoreOutcome loaded = LoadMailSettings(state, *parts_.store);
        // A failed load leaves the previous snapshot in force; only its error is reported.
        if (!loaded.ok) {
            problems.push_back(std::move(loaded.error));
        } else {
            KeepLastReadTexts(state, *snapshot_);
            problems = std::move(loaded.warnings);
            snapshot_ = std::make_shared<const MailState>(std::move(state));
        }
        retry_ = !problems.empty();
    }

    const auto recent = fs::file_time_type::clock::now() - kUnsureWindow;
    unsure_ = seen.store.recent ||
              std::any_of(seen.texts.begin(), seen.texts.end(), [recent](const TextStamp& text) {
                  return text.exists && text.modified > recent;
              });

    std::vector<std::string> news;
    for (const std::string& problem : problems) {
        // Only problems missing from the previous load's list are returned; since reported_ is
        // replaced, a problem that clears and returns is reported again.
        if (std::find(reported_.begin(), reported_.end(), problem) == reported_.end()) {
            news.push_back(problem);
        }
    }
    reported_ = std::move(problems);
    return news;
}

}  // namespace raid::mail
