#include "cli/flash_read_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "cli/console_messages.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "firmware/flash_access.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"

namespace raid::cli {

namespace {

// The controller's flash, read whole.
constexpr std::uint32_t kFlashSize = 512 * 1024;
constexpr std::uint32_t kFlashUnits = kFlashSize / firmware::kFlashBlockSize;
// The controller wants a pause between the probe and the next command.
constexpr std::uint32_t kPauseBetweenCommandsMs = 200;
constexpr int kBarWidth = 30;
// Without a terminal a progress line is printed at every tenth of the flash.
constexpr std::uint32_t kPlainProgressSteps = 10;

std::string ErrnoText() {
    return std::strerror(errno);
}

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

// A file that appears under its name only when complete: written under a temporary name in
// the same directory and renamed over the target by Commit. Removed if not committed.
class AtomicFile {
  public:
    static std::unique_ptr<AtomicFile> Create(const std::string& path, std::string& error) {
        struct stat target {};
        if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
            error = fmt::format("cannot write {}: Is a directory", path);
            return nullptr;
        }
        std::string temp = path + ".XXXXXX.part";
        const int fd = mkstemps(temp.data(), static_cast<int>(std::strlen(".part")));
        if (fd < 0) {
            error = fmt::format("cannot write {}: {}", path, ErrnoText());
            return nullptr;
        }
        // Made as an ordinary new file would be, not private to the user.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return std::unique_ptr<AtomicFile>(new AtomicFile(path, std::move(temp), fd));
    }

    ~AtomicFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (!committed_) {
            unlink(temp_.c_str());
        }
    }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Writes the bytes, makes them durable and puts the file in place.
    bool Commit(std::span<const std::uint8_t> bytes, std::string& error) {
        while (!bytes.empty()) {
            const ssize_t n = write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return Failed(error);
            }
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        if (fsync(fd_) != 0) {
            return Failed(error);
        }
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0 || rename(temp_.c_str(), path_.c_str()) != 0) {
            return Failed(error);
        }
        committed_ = true;
        SyncDirectory();
        return true;
    }

  private:
    AtomicFile(std::string path, std::string temp, int fd)
        : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}

    bool Failed(std::string& error) const {
        error = fmt::format("cannot write {}: {}", path_, ErrnoText());
        return false;
    }

    // Makes the rename durable; the data is already, so a failure here is not reported.
    void SyncDirectory() const {
        const auto slash = path_.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }

    std::string path_;
    std::string temp_;
    int fd_;
    bool committed_ = false;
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
                         device::DescribeResult(result)));
        return kExitNoEnclosure;
    }

    // Before the read, so that a file that cannot be written is found out at once.
    const auto out = AtomicFile::Create(options.out_file, error);
    if (!out) {
        Fail(error);
        return kExitBadInput;
    }
    clock->SleepMs(kPauseBetweenCommandsMs);
    std::vector<std::uint8_t> bytes(kFlashSize);
    const bool read = flash.ReadSPI(source->drive(), 0, bytes);
    display.Show(progress.load());
    display.BreakLine();
    if (!read) {
        Fail(fmt::format("reading the flash of {} failed: {}", disk, messages.last_error()));
        return kExitCommandFailed;
    }
    if (!out->Commit(bytes, error)) {
        Fail(error);
        return kExitBadInput;
    }
    fmt::print("Flash:      {} bytes written to {}\n", bytes.size(), options.out_file);
    std::fflush(stdout);

    if (!source->trace_healthy()) {
        Fail(fmt::format("writing the trace file {} failed", options.source.trace_file));
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace raid::cli
