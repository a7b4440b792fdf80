#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mail/mail_event_kind.hpp"
#include "mail/mail_settings.hpp"
#include "platform/settings_store.hpp"

namespace raid::mail {

// What the live settings are made of.
struct LiveMailSettingsParts {
    // The store, for this object alone: it is used under its lock, from whichever thread asks.
    std::unique_ptr<platform::SettingsStore> store;
    // The mail folder when the store names none.
    std::string default_folder;
    // One line for each problem of a load (a store that cannot be read, a mail text that
    // cannot be read), said once until the problem changes; may be empty. Called without the
    // lock held, on the thread that asked for the settings.
    std::function<void(const std::string&)> report;
};

// The mail settings in force, followed as they change on disk: the store and the mail texts
// are looked at on every Current() (the store's change stamp and each text file's size and
// modification time) and loaded again only when something changed, so a recipient removed by
// raidctl or a subject edited by hand counts for the next mail without any reload request.
//
// A store that cannot be read keeps the settings last loaded; a mail text that cannot be read
// keeps its text last read. Either is tried again on every call until it reads, and said once.
// The store is only read: it is expected prepared (PrepareSettingsStore) by the console.
class LiveMailSettings {
  public:
    explicit LiveMailSettings(LiveMailSettingsParts parts);

    // The settings in force; never null. Thread-safe; cheap when nothing changed (the same
    // snapshot is handed out again). Before any settings exist the snapshot is not loaded
    // (settings_loaded false), so nothing is sent.
    std::shared_ptr<const MailState> Current();

    // How long after its last change a text file's stamp is not trusted on its own: a file
    // written twice within the file system's time granularity, at the same size, would look
    // unchanged. While a text (or the store, by its stamp) changed more recently than this,
    // every call loads again.
    static constexpr std::filesystem::file_time_type::duration kUnsureWindow =
        std::chrono::seconds(platform::kRecentChangeSeconds);

  private:
    // What a text file looked like: absent, or its size and modification time.
    struct TextStamp {
        bool exists = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified{};
        friend bool operator==(const TextStamp&, const TextStamp&) = default;
    };
    static constexpr std::size_t kTextFiles = 2 * kMailEventKinds.size();
    struct Stamps {
        bool store_seen = false;  // false when the store's stamp could not be taken
        platform::SettingsStamp store;
        std::string folder;
        std::array<TextStamp, kTextFiles> texts{};
        friend bool operator==(const Stamps&, const Stamps&) = default;
    };

    Stamps Look(const std::string& folder) const;
    // Loads again; returns the problems to say.
    std::vector<std::string> Reload(const Stamps& seen);

    LiveMailSettingsParts parts_;
    std::mutex mutex_;
    std::shared_ptr<const MailState> snapshot_;
    bool loaded_once_ = false;
    bool retry_ = false;   // the last load had a problem: try again at the next call
    bool unsure_ = false;  // a text changed too recently for its stamp to be trusted
    Stamps stamps_;        // what the last load started from
    std::vector<std::string> reported_;
};

}  // namespace raid::mail
