/*
 * Runs a user's program for each notification on one worker thread, with the event's RAID_*
 * variables in an environment stripped of the monitor's own. ComposeNotification builds the event
 * line and variables and queues them under mutex_. Work takes them one at a time, drops the lock
 * and calls Run. Run spawns the program through SpawnSetup and polls it with Ended until it exits,
 * the stop callback turns true or the time limit passes, and in the last two cases EndGroup ends
 * its process group. Stop sets stopping_, reports every queued notification as not run and joins
 * the worker; SendTest calls Run on the caller's thread.
 */
#include "cli/program_notifier.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "cli/error_line.hpp"
#include "mail/mail_event_kind.hpp"
#include "model/smart_attribute_names.hpp"
#include "model/smart_verdict.hpp"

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
bool IsSmartKind(events::MailEventKind kind) {
    return kind == events::MailEventKind::kSmartError ||
           kind == events::MailEventKind::kSmartWarning;
}
// How often a running program is looked at.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Device and drive arrive already one-based, and 0 means none, as the test notification passes for
// both.
std::vector<std::string> EventVariables(int kind, std::string_view name, std::size_t device,
                                        int drive, std::string_view line) {
    return {fmt::format("RAID_EVENT_KIND={}", kind), fmt::format("RAID_EVENT_NAME={}", name),
            fmt::format("RAID_DEVICE={}", device), fmt::format("RAID_DRIVE={}", drive),
            fmt::format("RAID_EVENT_LINE={}", line)};
}

// This process's environment without its RAID_* variables, then ours.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& ours) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        // environ is read afresh at each run; a monitor variable such as RAID_DEVICE=9 is dropped,
        // and only the value appended from `ours` remains.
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
    // Each step runs only if all before it succeeded, so error_ holds the first failure, which Run
    // reports as "cannot run" without spawning.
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
            // Group 0 makes the child's own pid its group id, which kill(-pid, ...) in EndGroup
            // relies on.
            error_ = posix_spawnattr_setpgroup(&attributes_, 0);
        }
        if (error_ == 0) {
            error_ = posix_spawnattr_setsigmask(&attributes_, &none);
        }
        if (error_ == 0) {
            // Every signal goes back to its default in the child, including any this process
            // ignores, since ignored signals otherwise survive exec.
            error_ = posix_spawnattr_setsigdefault(&attributes_, &all);
        }
        if (error_ == 0) {
            // Closes every descriptor from 3 up in the child, so files and sockets the monitor
            // holds open are not passed to the program.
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
    // WNOWAIT looks at an exit without consuming it; with WNOHANG and nothing ended the call
    // succeeds and leaves si_pid at the zero set above, which reads as still running.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) {
            return true;  // not our child any more: nothing left to wait for
        }
    }
    return info.si_pid == pid;
}

int Reap(pid_t pid, int& status) {
    pid_t done = 0;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    // Retries when a signal interrupts the wait; returns 0 once pid is reaped, else the errno of
    // the failed wait.
    return done == pid ? 0 : errno;
}

}  // namespace

std::string MailEventName(events::MailEventKind kind) {
    return std::string(mail::KindInfo(kind).name);
}

// worker_ is declared, and so constructed, after every member Work uses, so the thread never sees
// one unconstructed.
ProgramNotifier::ProgramNotifier(std::string program, std::string path, SmartSource smart)
    : program_(std::move(program)),
      path_(std::move(path)),
      smart_(std::move(smart)),
      worker_([this] { Work(); }) {}

ProgramNotifier::~ProgramNotifier() {
    Stop();
}

void ProgramNotifier::ComposeNotification(events::MailEventKind kind, std::size_t position,
                                          int drive) {
    // A drive failure and the SMART kinds name a drive; the others concern the whole enclosure.
    const model::DriveSmart* smart = SmartOf(kind, position, drive);
    const bool names_drive = kind == events::MailEventKind::kHddFail || IsSmartKind(kind);
    // Checked in order: a removal names no drive; a SMART kind whose drive has a known verdict
    // gets the attribute text; other drive kinds name the drive; the rest name only the enclosure.
    // For position 0 and drive 1, a drive failure gives "D1 HDD2 " followed by the kind's name.
    std::string line =
        kind == events::MailEventKind::kDeviceRemoved
            ? fmt::format("D{} Device was removed.", position + 1)
        : smart != nullptr
            ? fmt::format("D{} {}", position + 1, model::SmartAlertText(drive, *smart))
        : names_drive ? fmt::format("D{} HDD{} {}", position + 1, drive + 1, MailEventName(kind))
                      : fmt::format("D{} {}", position + 1, MailEventName(kind));
    // Position and drive are zero-based on entry and one-based in the variables; kinds that name
    // no drive pass drive 0.
    std::vector<std::string> variables =
        EventVariables(static_cast<int>(kind), MailEventName(kind), position + 1,
                       names_drive ? drive + 1 : 0, line);
    if (smart != nullptr) {
        variables.push_back(fmt::format("RAID_DRIVE_SERIAL={}", smart->serial));
        // Empty when the drive's worst attribute is recorded as 0.
        variables.push_back(fmt::format("RAID_SMART_ATTRIBUTE={}",
                                        smart->worst_attribute != 0
                                            ? model::SmartAttributeLabel(smart->worst_attribute)
                                            : std::string()));
    }
    Notification notification{std::move(variables), std::move(line)};
    // The line and variables are built before locking, so the lock covers only the checks and the
    // push.
    std::lock_guard lock(mutex_);
    if (stopping_) {
        Fail(fmt::format("--exec: the monitor is stopping; \"{}\" is not passed to {}",
                         notification.line, program_));
        return;
    }
    // A notification beyond kQueueLimit is reported and dropped, so this call never waits for a
    // running program.
    if (waiting_.size() >= kQueueLimit) {
        Fail(
            fmt::format("--exec: {} notifications are already waiting for {}; \"{}\" is not "
                        "passed on (see the day log)",
                        waiting_.size(), program_, notification.line));
        return;
    }
    waiting_.push_back(std::move(notification));
    wake_.notify_one();
}

const model::DriveSmart* ProgramNotifier::SmartOf(events::MailEventKind kind, std::size_t position,
                                                  int drive) const {
    // The source is asked on every call, even for kinds without SMART, and may return null before
    // the engine exists.
    const model::SmartRecords* records = smart_ ? smart_() : nullptr;
    if (!IsSmartKind(kind) || records == nullptr) {
        return nullptr;
    }
    return model::KnownSmartDrive(*records, position, drive);
}

std::string ProgramNotifier::Describe() const {
    return "exec " + program_;
}

AlertOutcome ProgramNotifier::SendTest(const std::function<bool()>& cancelled) {
    // A test is not queued; the program is ended when the monitor stops or the caller cancels.
    return Run(EventVariables(kTestKind, kTestName, 0, 0, kTestLine),
               [&] { return stopping_ || cancelled(); });
}

void ProgramNotifier::Stop() {
    std::deque<Notification> dropped;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that Work cannot miss it between its check and its wait; a Run in
        // progress sees it through its stop callback and ends the program's group.
        stopping_ = true;
        // The queue is taken under the lock and reported after it, so Fail never runs with mutex_
        // held.
        dropped.swap(waiting_);
    }
    wake_.notify_all();
    for (const Notification& notification : dropped) {
        Fail(fmt::format("--exec: the monitor stopped before \"{}\" was passed to {}",
                         notification.line, program_));
    }
    // After the first join the thread is no longer joinable, so a second Stop from the destructor
    // skips the join.
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ProgramNotifier::Work() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        // Stop empties the queue when it sets stopping_, so returning here leaves nothing
        // unreported.
        if (stopping_) {
            return;
        }
        const Notification notification = std::move(waiting_.front());
        waiting_.pop_front();
        // Unlocked while the program runs, so ComposeNotification can queue more and Stop can take
        // the lock.
        lock.unlock();
        const AlertOutcome outcome =
            Run(notification.environment, [this] { return stopping_.load(); });
        if (!outcome.sent) {
            Fail(
                fmt::format("--exec: notification \"{}\": {}", notification.line, outcome.problem));
        }
        lock.lock();
    }
}

AlertOutcome ProgramNotifier::Run(const std::vector<std::string>& ours,
                                  const std::function<bool()>& stop) {
    // envp points into the strings of `environment`, which must outlive posix_spawn. argv[0] is
    // the name the user gave, copied because argv needs non-const pointers; the file actually run
    // is path_.
    std::vector<std::string> environment = ProgramEnvironment(ours);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string name = program_;
    std::vector<char*> argv{name.data(), nullptr};

    const SpawnSetup setup;
    pid_t pid = 0;
    int error = setup.error();
    if (error == 0) {
        error = posix_spawn(&pid, path_.c_str(), setup.actions(), setup.attributes(), argv.data(),
                            envp.data());
    }
    if (error != 0) {
        return {false, fmt::format("cannot run {}: {}", program_, std::strerror(error))};
    }

    // Stop is checked before the deadline, so a stop that arrives after the time limit is reported
    // as a stop.
    const auto deadline = Clock::now() + std::chrono::seconds(kTimeLimitSeconds);
    while (!Ended(pid)) {
        if (stop()) {
            EndGroup(pid);
            return {false, fmt::format("{} was still running when the monitor stopped and was "
                                       "ended",
                                       program_)};
        }
        if (Clock::now() >= deadline) {
            EndGroup(pid);
            return {false, fmt::format("{} ran longer than {} s and was ended; a notification "
                                       "program must finish within that time",
                                       program_, kTimeLimitSeconds)};
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    int status = 0;
    if (const int reap_error = Reap(pid, status); reap_error != 0) {
        return {false, fmt::format("the exit status of {} could not be read: {}", program_,
                                   std::strerror(reap_error))};
    }
    // Only exit status 0 counts as sent; any other status or a signal is reported with its number.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {true, {}};
    }
    if (WIFEXITED(status)) {
        return {false, fmt::format("{} ended with status {}", program_, WEXITSTATUS(status))};
    }
    return {false, fmt::format("{} was ended by signal {} ({})", program_, WTERMSIG(status),
                               strsignal(WTERMSIG(status)))};
}

void ProgramNotifier::EndGroup(int pid) {
    // The negative pid signals the whole process group, whose id SpawnSetup made the program's
    // pid.
    kill(-pid, SIGTERM);
    const auto give_up = Clock::now() + std::chrono::milliseconds(kEndGraceMs);
    // Waits at most kEndGraceMs, leaving early once the program itself has ended.
    while (!Ended(pid) && Clock::now() < give_up) {
        std::this_thread::sleep_for(kPollInterval);
    }
    // The program is not reaped yet, so the group id is still its own: whatever is left of the
    // group goes, its children included.
    kill(-pid, SIGKILL);
    int status = 0;
    // Reaped last, which frees the group id; the status is not used.
    Reap(pid, status);
}

}  // namespace raid::cli
