/*
 * Runs the user's --exec program once per notification and hands it the alert through RAID_*
 * environment variables. Run spawns the program in its own process group, with default signals and
 * only descriptors 0-2 open. It then polls the program every 20 ms without reaping it. When the
 * time limit passes or `stop` turns true, EndGroup ends the whole group. Only a clean exit with
 * status 0 counts as delivered. ProgramEventLine builds the one-line event text, which is also
 * passed as RAID_EVENT_LINE.
 */
#include "cli/program_channel.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "cli/error_line.hpp"
#include "events/alert_kind.hpp"

// The process environment that ProgramEnvironment walks to build the child's variables.
extern char** environ;

namespace raid::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Every variable of this prefix the program sees is ours.
constexpr std::string_view kOurPrefix = "RAID_";
// A test notification: kind 0, named "Test", no enclosure (device and drive 0).
constexpr int kTestKind = 0;
constexpr std::string_view kTestName = "Test";
constexpr std::string_view kTestLine = "Test notification from raidctl monitor";
// How often a running program is looked at.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The five variables every notification carries, test ones included. Device and drive are 1-based,
// and 0 means none.
std::vector<std::string> EventVariables(int kind, std::string_view name, std::size_t device,
                                        int drive, std::string_view line) {
    return {fmt::format("RAID_EVENT_KIND={}", kind), fmt::format("RAID_EVENT_NAME={}", name),
            fmt::format("RAID_DEVICE={}", device), fmt::format("RAID_DRIVE={}", drive),
            fmt::format("RAID_EVENT_LINE={}", line)};
}

// The variables of an alert that are set only when the alert has the fact.
struct OptionalVariable {
    // Each entry sets exactly one of `text` (a field of Alert) or `fact` (a field of AlertFacts),
    // and AlertVariables reads whichever is non-null.
    std::string_view name;
    std::string events::Alert::*text;
    std::string events::AlertFacts::*fact;
};
// Entries appear in the environment in this order, after RAID_CAUSE.
constexpr OptionalVariable kOptionalVariables[] = {
    {"RAID_DISK", &events::Alert::disk, nullptr},
    {"RAID_DRIVE_SERIAL", nullptr, &events::AlertFacts::serial},
    {"RAID_OLD_STATE", nullptr, &events::AlertFacts::old_state},
    {"RAID_NEW_STATE", nullptr, &events::AlertFacts::new_state},
    {"RAID_HEALTH", &events::Alert::health, nullptr},
    {"RAID_VERDICT", &events::Alert::verdict, nullptr},
    {"RAID_SINCE", nullptr, &events::AlertFacts::since},
    {"RAID_SMART_ATTRIBUTE", nullptr, &events::AlertFacts::attribute},
};

std::vector<std::string> AlertVariables(const events::Alert& alert) {
    const events::AlertFacts& facts = alert.facts;
    // A test alert gets only the five fixed variables, with no RAID_CAUSE and no optional ones.
    if (facts.cause == events::AlertCause::kTest) {
        return EventVariables(kTestKind, kTestName, 0, 0, kTestLine);
    }
    // A drive number is given only for kinds that name a drive and have one known; otherwise
    // RAID_DRIVE is 0. Example: position 0, drive 2 gives RAID_DEVICE=1, RAID_DRIVE=3.
    const bool names_drive = events::KindInfo(facts.kind).names_drive && facts.drive >= 0;
    std::vector<std::string> variables = EventVariables(
        static_cast<int>(facts.kind), events::AlertKindName(facts.kind), facts.position + 1,
        names_drive ? facts.drive + 1 : 0, ProgramEventLine(alert));
    variables.push_back(fmt::format("RAID_CAUSE={}", events::AlertCauseWord(facts.cause)));
    for (const OptionalVariable& variable : kOptionalVariables) {
        const std::string& value =
            variable.text != nullptr ? alert.*variable.text : facts.*variable.fact;
        // An empty value leaves the variable out entirely rather than setting it empty.
        if (!value.empty()) {
            variables.push_back(fmt::format("{}={}", variable.name, value));
        }
    }
    return variables;
}

// This process's environment without its RAID_* variables, then ours.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& ours) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        // Dropping inherited RAID_* variables means one this alert leaves unset cannot leak in
        // from the monitor's own environment.
        if (!std::string_view(*e).starts_with(kOurPrefix)) {
            environment.emplace_back(*e);
        }
    }
    environment.insert(environment.end(), ours.begin(), ours.end());
    return environment;
}

// How the program starts: in a process group of its own, every signal at its default and none
// blocked, and no descriptor beyond 0-2, whatever this process has open.
class SpawnSetup {
  public:
    // Each step runs only if the previous ones succeeded; the first nonzero error is kept for Run
    // to report, and the destructor still destroys both objects.
    SpawnSetup() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        error_ = posix_spawnattr_setflags(
            &attributes_, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                             POSIX_SPAWN_SETSIGDEF));
        if (error_ == 0) {
            // Group 0 makes the child's own pid its group id, so kill(-pid) reaches it and every
            // descendant that stays in the group.
            error_ = posix_spawnattr_setpgroup(&attributes_, 0);
        }
        if (error_ == 0) {
            error_ = posix_spawnattr_setsigmask(&attributes_, &none);
        }
        if (error_ == 0) {
            // Resets every signal the child inherits as ignored back to its default action.
            error_ = posix_spawnattr_setsigdefault(&attributes_, &all);
        }
        if (error_ == 0) {
            // Closes every descriptor from 3 upward in the child.
            error_ = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        }
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int error() const { return error_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
    int error_ = 0;
};

// True once `pid` has ended. It is left unreaped, so its process group keeps its id and may
// still be signalled safely.
bool Ended(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child as a zombie, so its pid, and with it the group id, cannot be
    // reused before Reap. EINTR is retried, and any other error counts as ended.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) {
            return true;  // not our child any more: nothing left to wait for
        }
    }
    // With WNOHANG and no ended child, waitid returns 0 and leaves si_pid 0 (info starts zeroed),
    // so this comparison tells ended from still running.
    return info.si_pid == pid;
}

// Blocks until `pid` is collected, retrying on EINTR. It returns 0 on success, or the errno of the
// failure.
int Reap(pid_t pid, int& status) {
    pid_t done = 0;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    return done == pid ? 0 : errno;
}

}  // namespace

// Device numbers are 1-based, as in "D1". Removal is checked first, then SMART text, then a named
// drive. Example: position 0, drive 1, on a kind that names a drive, gives "D1 HDD2 " followed by
// the kind's name.
std::string ProgramEventLine(const events::Alert& alert) {
    const events::AlertFacts& facts = alert.facts;
    const std::size_t number = facts.position + 1;
    if (facts.kind == events::MailEventKind::kDeviceRemoved) {
        return fmt::format("D{} Device was removed.", number);
    }
    if (!alert.smart_text.empty()) {
        return fmt::format("D{} {}", number, alert.smart_text);
    }
    if (events::KindInfo(facts.kind).names_drive && facts.drive >= 0) {
        return fmt::format("D{} HDD{} {}", number, facts.drive + 1,
                           events::AlertKindName(facts.kind));
    }
    return fmt::format("D{} {}", number, events::AlertKindName(facts.kind));
}

ProgramChannel::ProgramChannel(std::string program, std::string path)
    : program_(std::move(program)), path_(std::move(path)) {}

std::string ProgramChannel::Describe() const {
    return "exec " + program_;
}

events::DeliveryOutcome ProgramChannel::Deliver(events::Delivery& delivery,
                                                const std::atomic<bool>& stop) {
    // The delivery's outcome is exactly the program run's outcome.
    return Run(AlertVariables(delivery.alert), stop);
}

events::DeliveryOutcome ProgramChannel::Run(const std::vector<std::string>& ours,
                                            const std::atomic<bool>& stop) {
    using events::DeliveryResult;
    // envp and argv point into `environment` and `name`, which stay alive as locals until
    // posix_spawn has returned.
    std::vector<std::string> environment = ProgramEnvironment(ours);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // argv needs a mutable char*, hence the copy. argv[0] is the program as given, while path_ is
    // the executable that FindProgram found.
    std::string name = program_;
    std::vector<char*> argv{name.data(), nullptr};

    const SpawnSetup setup;
    pid_t pid = 0;
    int error = setup.error();
    if (error == 0) {
        error = posix_spawn(&pid, path_.c_str(), setup.actions(), setup.attributes(), argv.data(),
                            envp.data());
    }
    // A setup or spawn error is reported as kGivenUp, with the strerror text.
    if (error != 0) {
        return {DeliveryResult::kGivenUp,
                fmt::format("cannot run {}: {}", program_, std::strerror(error))};
    }

    // The deadline uses the steady clock, so wall-clock changes neither shorten nor stretch the
    // time limit.
    const auto deadline = Clock::now() + std::chrono::seconds(kTimeLimitSeconds);
    while (!Ended(pid)) {
        // `stop` is checked on every poll, so stopping the monitor ends a running program within
        // about one poll interval plus EndGraceMs.
        if (stop.load()) {
            EndGroup(pid);
            return {DeliveryResult::kGivenUp,
                    fmt::format("{} was still running when the monitor stopped and was "
                                "ended",
                                program_)};
        }
        if (Clock::now() >= deadline) {
            EndGroup(pid);
            return {DeliveryResult::kGivenUp,
                    fmt::format("{} ran longer than {} s and was ended; a notification "
                                "program must finish within that time",
                                program_, kTimeLimitSeconds)};
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    int status = 0;
    // Ended already saw the child finish, so this waitpid returns at once.
    if (const int reap_error = Reap(pid, status); reap_error != 0) {
        return {DeliveryResult::kGivenUp, fmt::format("the exit status of {} could not be read: {}",
                                                      program_, std::strerror(reap_error))};
    }
    // Only exit status 0 counts as delivered; a nonzero exit or death by signal is given up, with
    // the reason in its text.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {DeliveryResult::kDelivered, {}, {}};
    }
    if (WIFEXITED(status)) {
        return {DeliveryResult::kGivenUp,
                fmt::format("{} ended with status {}", program_, WEXITSTATUS(status))};
    }
    return {DeliveryResult::kGivenUp, fmt::format("{} was ended by signal {} ({})", program_,
                                                  WTERMSIG(status), strsignal(WTERMSIG(status)))};
}

void ProgramChannel::EndGroup(int pid) {
    // SIGTERM goes to the whole group (negative pid), and the group leader then gets up to
    // kEndGraceMs to finish, checked every poll interval.
    kill(-pid, SIGTERM);
    const auto give_up = Clock::now() + std::chrono::milliseconds(kEndGraceMs);
    while (!Ended(pid) && Clock::now() < give_up) {
        std::this_thread::sleep_for(kPollInterval);
    }
    // The program is not reaped yet, so the group id is still its own: whatever is left of the
    // group goes, its children included.
    kill(-pid, SIGKILL);
    int status = 0;
    // Reaping frees the pid and group id. Its status is not looked at, because the caller already
    // reports why the program was ended.
    Reap(pid, status);
}

}  // namespace raid::cli
