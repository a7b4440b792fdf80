/*
 * Implements `probe` for one disk source. It first opens the disk, then prints its standard
 * inquiry strings. Next it runs enclosure identification over a command channel and prints the
 * firmware text and a hex dump of the controller information answer. The transport and channel
 * take their clock, backend, trace and drive from the source. Exit statuses tell apart a disk that
 * cannot be opened or is not an enclosure, a failed information command, and a trace file that
 * could not be written.
 */
#include "cli/probe_command.hpp"

#include <cstdio>
#include <span>

#include <fmt/format.h>

#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/hex_dump.hpp"
#include "device/command_channel.hpp"
#include "device/command_codes.hpp"
#include "discovery/enclosure_identity.hpp"
#include "model/ata_text.hpp"
#include "platform/clock.hpp"
#include "platform/message_pump.hpp"

namespace raid::cli {

namespace {

// Reads the disk's standard inquiry answer and formats its vendor (bytes 8-15), product (16-31)
// and revision (32-35) fields. Non-printable bytes become '.', and trailing spaces are cut.
std::string InquiryLine(device::DiskTransport& transport, device::DiskSelector drive) {
    const device::ScopedDisk disk(transport, drive);
    std::array<std::uint8_t, device::kInquiryLength> answer{};
    if (!disk.ok()) {
        return fmt::format("no answer ({})", disk.error());
    }
    if (!transport.InquireDisk(disk.handle(), answer)) {
        return fmt::format("no answer ({})", transport.DescribeLastError());
    }
    const auto text = [&](std::size_t from, std::size_t size) {
        std::string s(answer.begin() + static_cast<std::ptrdiff_t>(from),
                      answer.begin() + static_cast<std::ptrdiff_t>(from + size));
        for (char& c : s) {
            c = (c >= 0x20 && c < 0x7F) ? c : '.';
        }
        // An all-space field makes find_last_not_of return npos, and npos + 1 wraps to 0, so the
        // field comes out empty.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    return fmt::format("vendor \"{}\", product \"{}\", revision \"{}\"", text(8, 8), text(16, 16),
                       text(32, 4));
}

}  // namespace

int RunProbe(const ProbeOptions& options) {
    platform::SystemClock system_clock;
    std::string error;
    const auto source = DiskSource::Open(options.source, system_clock, error);
    if (!source) {
        Fail(error);
        return kExitBadInput;
    }
    // Every later step uses the source's clock rather than system_clock directly.
    platform::Clock& clock = source->clock();

    device::DiskTransport transport(source->backend(), clock);
    transport.set_trace(source->trace());
    platform::NoMessagePump pump;
    const device::FixedCommandTarget target(source->drive());
    device::CommandChannel channel(transport, clock, pump, target);
    const std::string disk = source->description();

    {
        // Opening the disk once up front, and closing it at the end of this block, separates a
        // disk that cannot be opened (its open error, kExitNoEnclosure) from one that opens but
        // does not identify.
        const device::ScopedDisk check(transport, source->drive());
        if (!check.ok()) {
            Fail(check.error());
            return kExitNoEnclosure;
        }
    }
    fmt::print("Disk:       {}\n", disk);
    fmt::print("Inquiry:    {}\n", InquiryLine(transport, source->drive()));

    device::ReplySector answer{};
    // `answer` receives the controller information answer, which the firmware text and the hex
    // dump below are both taken from.
    const discovery::Identification id = discovery::IdentifyDisk(channel, clock, answer);
    if (!id.probe_succeeded()) {
        fmt::print("Enclosure:  no\n");
        Fail(fmt::format("{} is not taken as an enclosure: {}", disk,
                         discovery::DescribeIdentification(id)));
        return kExitNoEnclosure;
    }
    // The disk answered the probe, but the information command failed, so there is no answer to
    // show: only the marker pair is printed, and the exit status is kExitCommandFailed.
    if (id.finding == discovery::ProbeFinding::kInfoFailed) {
        fmt::print("Enclosure:  yes, answers with marker pair {}\n", id.bridge_type);
        Fail(fmt::format("the controller information command failed on {}: {}", disk, id.cause));
        return kExitCommandFailed;
    }
    const bool enclosure = id.finding == discovery::ProbeFinding::kEnclosure;
    fmt::print("Enclosure:  {}, answers with marker pair {}\n", enclosure ? "yes" : "no",
               id.bridge_type);
    // A fixed-size view into the answer at model::answer::kFirmware, sized as FirmwareText
    // expects.
    const auto firmware = std::span<const std::uint8_t, model::info::kFirmwareSize>(
        answer.data() + model::answer::kFirmware, model::info::kFirmwareSize);
    fmt::print("Firmware:   {}\n", model::FirmwareText(firmware));
    fmt::print("Controller information answer:\n{}", HexDump(answer));
    std::fflush(stdout);
    // A disk that answered but was not judged an enclosure still has its firmware and dump printed
    // before this failure, so its answer can be inspected.
    if (!enclosure) {
        Fail(fmt::format("{} is not taken as an enclosure: {}", disk,
                         discovery::DescribeIdentification(id)));
        return kExitNoEnclosure;
    }

    // Only a run that gets this far finishes the trace, and a trace that cannot be written turns
    // an otherwise good probe into kExitBadInput.
    if (!source->FinishTrace()) {
        Fail(fmt::format("writing the trace file {} failed", options.source.trace_file));
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace raid::cli
