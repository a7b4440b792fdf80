#include "cli/probe_command.hpp"

#include <cstdio>
#include <span>

#include <fmt/format.h>

#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/hex_dump.hpp"
#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "monitor/ata_text.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"

namespace raid::cli {

namespace {

// The controller wants a pause between the probe and the next command.
constexpr std::uint32_t kPauseBetweenCommandsMs = 200;
// Where the controller-information answer carries its firmware field.
constexpr std::size_t kInfoFirmwareOffset = 88;
constexpr std::size_t kFirmwareFieldSize = 8;

std::string InquiryLine(device::DiskTransport& transport, device::DiskSelector drive) {
    const device::ScopedDisk disk(transport, drive);
    std::array<std::uint8_t, device::kInquiryLength> answer{};
    if (!disk.ok() || !transport.InquireDisk(disk.handle(), answer)) {
        return "no answer";
    }
    const auto text = [&](std::size_t from, std::size_t size) {
        std::string s(answer.begin() + static_cast<std::ptrdiff_t>(from),
                      answer.begin() + static_cast<std::ptrdiff_t>(from + size));
        for (char& c : s) {
            c = (c >= 0x20 && c < 0x7F) ? c : '.';
        }
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    return fmt::format("vendor \"{}\", product \"{}\", revision \"{}\"", text(8, 8), text(16, 16),
                       text(32, 4));
}

}  // namespace

int RunProbe(const ProbeOptions& options) {
    platform::SystemClock clock;
    std::string error;
    const auto source = DiskSource::Open(options.source, clock, error);
    if (!source) {
        Fail(error);
        return kExitBadInput;
    }

    device::DiskTransport transport(source->backend(), clock);
    transport.set_trace(source->trace());
    platform::NoMessagePump pump;
    const device::FixedCommandTarget target(source->drive());
    device::CommandChannel channel(transport, clock, pump, target);
    const std::string disk = source->description();

    {
        const device::ScopedDisk check(transport, source->drive());
        if (!check.ok()) {
            Fail(check.error());
            return kExitNoEnclosure;
        }
    }
    fmt::print("Disk:       {}\n", disk);
    fmt::print("Inquiry:    {}\n", InquiryLine(transport, source->drive()));

    device::ReplySector answer{};
    if (const auto result = channel.ExecuteCommand(device::kCmdProbe, answer);
        !device::Succeeded(result)) {
        fmt::print("Enclosure:  no\n");
        Fail(fmt::format("{} did not answer as an enclosure: {}", disk,
                         device::DescribeResult(result)));
        return kExitNoEnclosure;
    }
    fmt::print("Enclosure:  yes, answers with marker pair {}\n", channel.bridge_type());

    clock.SleepMs(kPauseBetweenCommandsMs);
    if (const auto result = channel.ExecuteCommand(device::kCmdReadInfo, answer);
        !device::Succeeded(result)) {
        Fail(fmt::format("the controller information command failed on {}: {}", disk,
                         device::DescribeResult(result)));
        return kExitCommandFailed;
    }
    const auto firmware = std::span<const std::uint8_t, kFirmwareFieldSize>(
        answer.data() + kInfoFirmwareOffset, kFirmwareFieldSize);
    fmt::print("Firmware:   {}\n", monitor::FirmwareText(firmware));
    fmt::print("Controller information answer:\n{}", HexDump(answer));
    std::fflush(stdout);

    if (!source->FinishTrace()) {
        Fail(fmt::format("writing the trace file {} failed", options.source.trace_file));
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace raid::cli
