/*
 * Reads the whole controller flash of one disk-attached enclosure into a file. RunFlashRead opens
 * the disk source with a system clock, or a virtual one under --no-wait, and builds the transport,
 * the command channel and the flash access on it. It checks that the disk opens and answers the
 * probe command, opens the output, and reads kFlashSize bytes from offset 0. ProgressPump is the
 * pump of the channel and the flash access, so the progress line follows the atomic counter they
 * share. The output is opened after the probe and before the read, with the stop signals already
 * caught.
 */
#include "cli/flash_read_command.hpp"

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
#include "cli/progress_line.hpp"
#include "cli/stop_signals.hpp"
#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "firmware/flash_access.hpp"
#include "platform/clock.hpp"
#include "platform/file_output.hpp"
#include "platform/message_pump.hpp"

namespace raid::cli {

namespace {

using firmware::kFlashSize;
// The progress counter counts flash blocks; the label turns them back into KiB as units times
// block size over 1024.
constexpr std::uint32_t kFlashUnits = kFlashSize / firmware::kFlashBlockSize;

// The command line's "user interface" during the read: shows the progress counter whenever the
// flash operation or the channel lets it run.
class ProgressPump final : public platform::MessagePump {
  public:
    ProgressPump(const std::atomic<std::uint32_t>& progress, ProgressLine& display)
        : progress_(progress), display_(display) {}
    void ProcessPending() override { display_.Show(progress_.load()); }

  private:
    const std::atomic<std::uint32_t>& progress_;
    ProgressLine& display_;
};

}  // namespace

int RunFlashRead(const FlashReadOptions& options) {
    // Checked first, before any source is opened.
    if (options.no_wait && !options.source.simulated) {
        Fail("--no-wait works only with the simulated enclosure (--sim)");
        return kExitBadInput;
    }
    std::unique_ptr<platform::Clock> chosen_clock;
    if (options.no_wait) {
        chosen_clock = std::make_unique<platform::VirtualClock>();
    } else {
        chosen_clock = std::make_unique<platform::SystemClock>();
    }
    std::string error;
    const auto source = DiskSource::Open(options.source, *chosen_clock, error);
    if (!source) {
        Fail(error);
        return kExitBadInput;
    }

    ProgressLine display(isatty(STDOUT_FILENO) == 1);
    display.Start("Reading flash", kFlashUnits, [](std::uint32_t units) {
        return fmt::format("{} KiB / {} KiB", units * firmware::kFlashBlockSize / 1024,
                           kFlashSize / 1024);
    });
    std::atomic<std::uint32_t> progress{0};
    ProgressPump pump(progress, display);
    ConsoleMessages messages([&display] { display.BreakLine(); });
    // From here the transport and the channel use the source's clock.
    platform::Clock* const clock = &source->clock();
    device::DiskTransport transport(source->backend(), *clock);
    transport.set_trace(source->trace());
    const device::FixedCommandTarget target(source->drive());
    device::CommandChannel channel(transport, *clock, pump, target);
    firmware::FlashAccess flash(transport, channel, pump, messages, progress);
    const std::string disk = source->description();

    {
        // Opened in a block of its own only to learn whether the disk can be opened; the check
        // ends with the block.
        const device::ScopedDisk check(transport, source->drive());
        if (!check.ok()) {
            Fail(check.error());
            return kExitNoEnclosure;
        }
    }
    fmt::print("Disk:       {}\n", disk);
    std::fflush(stdout);
    // A failed probe means the disk is no enclosure; no output file has been opened yet.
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
    // Reads from flash offset 0 into the whole buffer; stop's flag is passed so that a signal ends
    // the read.
    const bool read = flash.ReadSPI(source->drive(), 0, bytes, &stop.requested());
    // Shows the counter's final value before ending the line, so the last redraw is not lost.
    display.Show(progress.load());
    display.BreakLine();
    // Checked before the read's result, so a stopped read reports the signal rather than a
    // failure.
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
    // Commit runs only after a whole write; a failure of either is reported as bad input.
    if (!out->Write(bytes, error) || !out->Commit(error)) {
        Fail(fmt::format("cannot write {}: {}", options.out_file, error));
        return kExitBadInput;
    }
    fmt::print("Flash:      {} bytes written to {}\n", bytes.size(), options.out_file);
    std::fflush(stdout);

    // The trace is finished after the file was committed, so a trace failure leaves the file in
    // place but still fails the command.
    if (!source->FinishTrace()) {
        Fail(source->trace()->failure());
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace raid::cli
