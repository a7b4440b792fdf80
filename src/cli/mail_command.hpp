#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace raid::cli {

struct MailOptions {
    std::string config_dir;  // --config DIR; empty: the default settings folder
    bool json = false;
    // mail set: the options given; absent ones stay as they are.
    std::optional<std::string> server;
    std::optional<std::string> port;
    std::optional<std::string> tls;
    std::optional<std::string> from;
    std::optional<std::string> name;
    std::optional<std::string> account;
    std::optional<std::string> auth;
    std::optional<std::string> timeout;
    std::vector<std::string> suppress;  // kinds, or "none"
    bool password_stdin = false;
    // mail recipients add|remove
    std::string address;
};

enum class RecipientAction { kAdd, kRemove, kList };

// raidctl mail show: the settings as the console uses them; the password never, only whether
// one is set. Returns raidctl's exit status.
int RunMailShow(const MailOptions& options);
// raidctl mail set: changes the settings given, the password read from the first line of
// `input` with --password-stdin.
int RunMailSet(const MailOptions& options, std::istream& input);
// raidctl mail recipients add|remove|list.
int RunMailRecipients(const MailOptions& options, RecipientAction action);
// raidctl mail test: sends the test mail to the sender's own address with the saved settings
// and says in one line whether it went out, or why not.
int RunMailTest(const MailOptions& options);

}  // namespace raid::cli
