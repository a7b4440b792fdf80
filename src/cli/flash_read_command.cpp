#include "cli/flash_read_command.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/console_messages.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "firmware/flash_access.hpp"
#include "platform/clock.hpp"
#include "platform/file_output.hpp"
#include "platform/message_pump.hpp"

namespace raid::cli {

namespace {

using firmware::kFlashSize;
constexpr std::uint32_t kFlashUnits = kFlashSize / firmware::kFlashBlockSize;
// The controller wants a pause between the probe and the next command.
constexpr int kBarWidth = 30;
// Without a terminal a progress line is printed at every tenth of the flash.
constexpr std::uint32_t kPlainProgressSteps = 10;

// The flash progress on stdout: one line redrawn in place on a terminal, else a line at every
// tenth of the flash.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(bool terminal) : terminal_(terminal) {}

    void Show(std::uint32_t units) {
        const std::uint32_t percent = units * 100 / kFlashUnits;
        const std::uint32_t kib = units * firmware::kFlashBlockSize / 1024;
        if (!terminal_) {
            const std::uint32_t step = units * kPlainProgressSteps / kFlashUnits;
            if (step > shown_step_) {
                shown_step_ = step;
                fmt::print("Reading flash: {:3}%  {} KiB / {} KiB\n", percent, kib,
                           kFlashSize / 1024);
                std::fflush(stdout);
            }
            return;
        }
        const auto filled = static_cast<int>(units * kBarWidth / kFlashUnits);
        std::string line =
            fmt::format("Reading flash  [{:#<{}}{:<{}}] {:3}%  {} KiB / {} KiB", "", filled, "",
                        kBarWidth - filled, percent, kib, kFlashSize / 1024);
        if (line_open_ && line == shown_line_) {
            return;
        }
        fmt::print("\r{}", line);
        std::fflush(stdout);
        shown_line_ = std::move(line);
        line_open_ = true;
    }

    // Ends a line being redrawn, so that other output starts on a line of its own.
    void BreakLine() {
        if (line_open_) {
            fmt::print("\n");
            std::fflush(stdout);
            line_open_ = false;
        }
    }

  private:
    bool terminal_;
    bool line_open_ = false;
    std::string shown_line_;
    std::uint32_t shown_step_ = 0;
};

// The command line's "user interface" during the read: shows the progress counter whenever the
// flash operation or the channel lets it run.
class ProgressPump final : public platform::MessagePump {
  public:
    ProgressPump(const std::atomic<std::uint32_t>& progress, ProgressDisplay& display)
        : progress_(progress), display_(display) {}
    void ProcessPending() override { display_.Show(progress_.load()); }

  private:
    const std::atomic<std::uint32_t>& progress_;
    ProgressDisplay& display_;
};

// Set by SIGINT and SIGTERM while the flash is read: the read stops before its next try. A
// signal handler can reach nothing but such a flag.
std::atomic<bool> g_stop_requested{false};
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnFlashReadStop(int signal) {
    g_stop_signal.store(signal);
    g_stop_requested.store(true);
}

// Catches SIGINT and SIGTERM for its lifetime and puts the previous handlers back after.
class StopSignals {
  public:
    StopSignals() {
        g_stop_requested.store(false);
        g_stop_signal.store(0);
        struct sigaction action {};
        action.sa_handler = OnFlashReadStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], &action, &previous_[i]);
        }
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    const std::atomic<bool>& requested() const { return g_stop_requested; }
    // "SIGINT" or "SIGTERM", once one came.
    static std::string_view Name() { return g_stop_signal.load() == SIGINT ? "SIGINT" : "SIGTERM"; }

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    struct sigaction previous_[std::size(kSignals)]{};
};

}  // namespace

int RunFlashRead(const FlashReadOptions& options) {
    if (options.no_wait && !options.source.simulated) {
        Fail("--no-wait works only with the simulated enclosure (--sim)");
        return kExitBadInput;
    }
    std::unique_ptr<platform::Clock> clock;
    if (options.no_wait) {
        clock = std::make_unique<platform::VirtualClock>();
    } else {
        clock = std::make_unique<platform::SystemClock>();
    }
    std::string error;
    const auto source = DiskSource::Open(options.source, *clock, error);
    if (!source) {
        Fail(error);
        return kExitBadInput;
    }

    ProgressDisplay display(isatty(STDOUT_FILENO) == 1);
    std::atomic<std::uint32_t> progress{0};
    ProgressPump pump(progress, display);
    ConsoleMessages messages([&display] { display.BreakLine(); });
    device::DiskTransport transport(source->backend(), *clock);
    transport.set_trace(source->trace());
    const device::FixedCommandTarget target(source->drive());
    device::CommandChannel channel(transport, *clock, pump, target);
    firmware::FlashAccess flash(transport, channel, pump, messages, progress);
    const std::string disk = source->description();

    {
        const device::ScopedDisk check(transport, source->drive());
        if (!check.ok()) {
            Fail(check.error());
            return kExitNoEnclosure;
        }
    }
    fmt::print("Disk:       {}\n", disk);
    std::fflush(stdout);
    device::ReplySector answer{};
    if (const auto result = channel.ExecuteCommand(device::kCmdProbe, answer);
        !device::Succeeded(result)) {
        Fail(fmt::format("{} did not answer as an enclosure: {}", disk,
                         channel.DescribeFailure(result)));
        return kExitNoEnclosure;
    }

    // Before the read, so that a file that cannot be written is found out at once. Nothing
    // reaches the file before every block was read.
    // The signals are caught from here on, so that none can end the program between the
    // creation of a temporary file and its removal.
    const StopSignals stop;
    const auto out = platform::FileOutput::Open(options.out_file, error);
    if (!out) {
        Fail(fmt::format("cannot write {}: {}", options.out_file, error));
        return kExitBadInput;
    }
    clock->SleepMs(device::kCommandPauseMs);
    std::vector<std::uint8_t> bytes(kFlashSize);
    const bool read = flash.ReadSPI(source->drive(), 0, bytes, &stop.requested());
    display.Show(progress.load());
    display.BreakLine();
    if (stop.requested().load()) {
        // The temporary file goes with `out`; a file already there stays as it was.
        Fail(fmt::format("reading the flash of {} was stopped by {}: nothing was written to {}",
                         disk, StopSignals::Name(), options.out_file));
        return kExitCommandFailed;
    }
    if (!read) {
        Fail(fmt::format("reading the flash of {} failed: {}: {}", disk, messages.last_error(),
                         flash.failure()));
        return kExitCommandFailed;
    }
    if (!out->Write(bytes, error) || !out->Commit(error)) {
        Fail(fmt::format("cannot write {}: {}", options.out_file, error));
        return kExitBadInput;
    }
    fmt::print("Flash:      {} bytes written to {}\n", bytes.size(), options.out_file);
    std::fflush(stdout);

    if (!source->FinishTrace()) {
        Fail(source->trace()->failure());
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace raid::cli
