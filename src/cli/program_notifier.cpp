#include "cli/program_notifier.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace raid::cli {

std::string MailEventName(events::MailEventKind kind) {
    switch (kind) {
        case events::MailEventKind::kHddFail:
            return "Hard Disks Fail";
        case events::MailEventKind::kDeviceRemoved:
            return "Device Removed";
        case events::MailEventKind::kOverHeat:
            return "Over Heat";
        case events::MailEventKind::kFanFail:
            return "Fan Fail";
    }
    return "Unknown";
}

ProgramNotifier::~ProgramNotifier() {
    std::lock_guard lock(mutex_);
    for (std::thread& run : runs_) {
        run.join();
    }
}

void ProgramNotifier::ComposeNotification(events::MailEventKind kind, std::size_t position,
                                          int drive) {
    const std::string line =
        kind == events::MailEventKind::kDeviceRemoved
            ? fmt::format("D{} Device was removed.", position + 1)
            : fmt::format("D{} HDD{} {}", position + 1, drive + 1, MailEventName(kind));
    std::vector<std::string> environment{
        fmt::format("RAID_EVENT_KIND={}", static_cast<int>(kind)),
        "RAID_EVENT_NAME=" + MailEventName(kind), fmt::format("RAID_DEVICE={}", position + 1),
        fmt::format("RAID_DRIVE={}", drive + 1), "RAID_EVENT_LINE=" + line};
    std::lock_guard lock(mutex_);
    runs_.emplace_back([this, environment = std::move(environment)]() mutable {
        RunProgram(std::move(environment));
    });
}

void ProgramNotifier::RunProgram(std::vector<std::string> environment) {
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv{program_.data(), nullptr};

    pid_t pid = 0;
    const int error =
        posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (error != 0) {
        fmt::print(stderr, "raidctl: cannot run {}: {}\n", program_, std::strerror(error));
        return;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimitSeconds);
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            fmt::print(stderr, "raidctl: {} ran longer than {} s and was stopped\n", program_,
                       kTimeLimitSeconds);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        fmt::print(stderr, "raidctl: {} ended with status {}\n", program_, WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        fmt::print(stderr, "raidctl: {} was ended by signal {}\n", program_, WTERMSIG(status));
    }
}

}  // namespace raid::cli
