/*
 * Plays a recorded trace back as a disk backend. Each open and request must match the next step of
 * the trace in kind and content; otherwise the run stops with a ReplayMismatch naming that step's
 * seq. A matching step returns the recorded result and data and moves the clock forward to the
 * step's time, so timed waits see the recorded times. Device changes are taken by TakeChange once
 * their time is near. Drive and volume queries answer from the trace's recorded facts.
 */
#include "device/replay_disks.hpp"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

namespace raid::device {

namespace {

std::string DescribeOpen(DiskSelector selector) {
    return "an open of " + DescribeSelector(selector);
}

std::string DescribeStep(const TraceStep& step) {
    if (const auto* request = std::get_if<TracedRequest>(&step)) {
        return DescribeCdb(request->cdb);
    }
    if (const auto* open = std::get_if<TracedOpen>(&step)) {
        return DescribeOpen(open->selector);
    }
    return "a device change";
}

std::uint64_t SeqOf(const TraceStep& step) {
    // Every kind of step has a seq field, so visit reads it whatever the step is.
    return std::visit([](const auto& s) { return s.seq; }, step);
}

}  // namespace

std::string ReplayDisks::MismatchText(const std::string& expected, std::uint64_t seq,
                                      const std::string& asked) const {
    return fmt::format(
        "the run differs from the trace {} at seq {}: the trace holds {}, the run asks for {}; "
        "the trace was recorded with another command or version; record it again with --trace",
        file_name_, seq, expected, asked);
}

void ReplayDisks::Mismatch(const std::string& expected, std::uint64_t seq,
                           const std::string& asked) const {
    throw ReplayMismatch(MismatchText(expected, seq, asked));
}

template <typename T>
const T& ReplayDisks::Next(const std::string& asked) {
    if (used_up()) {
        // A run that asks for more than the trace holds is reported at the seq one past the last
        // step, or at 0 for an empty trace. For example, a last seq of 41 gives 42. This case
        // throws ReplayEnded rather than ReplayMismatch.
        const std::uint64_t seq = trace_.steps.empty() ? 0 : SeqOf(trace_.steps.back()) + 1;
        throw ReplayEnded(MismatchText("nothing more (it ends there)", seq, asked));
    }
    const TraceStep& step = trace_.steps[next_];
    const T* wanted = std::get_if<T>(&step);
    // A step of another kind, such as an open where a read is asked, is a mismatch. Next checks
    // only the kind and leaves next_ alone; callers compare the content and advance.
    if (wanted == nullptr) {
        Mismatch(DescribeStep(step), SeqOf(step), asked);
    }
    return *wanted;
}

void ReplayDisks::EndRun() const {
    // Any step left unused means the run ended early, and it is reported as the trace holding that
    // step.
    if (next_ < trace_.steps.size()) {
        const TraceStep& step = trace_.steps[next_];
        Mismatch(DescribeStep(step), SeqOf(step), "nothing more (it ends there)");
    }
}

void ReplayDisks::MoveClockTo(std::uint64_t t_ms) {
    const std::uint64_t now = clock_.NowMs();
    // The clock only moves forward. With the clock at 500, a step at 300 changes nothing, and a
    // step at 800 advances it by 300.
    if (t_ms > now) {
        clock_.Advance(t_ms - now);
    }
}

// The lock wait is ignored, and the recorded outcome is returned as it was, including a busy or
// failed open.
OpenResult ReplayDisks::Open(DiskSelector selector, std::chrono::milliseconds) {
    const TracedOpen& open = Next<TracedOpen>(DescribeOpen(selector));
    if (open.selector != selector) {
        Mismatch(DescribeOpen(open.selector), open.seq, DescribeOpen(selector));
    }
    // Advances past the step before answering, so a recorded failed open is also used up.
    ++next_;
    MoveClockTo(open.t_ms);
    if (!open.ok) {
        return {kInvalidDisk, open.error, open.cause};
    }
    // Handles are numbered by the order of successful opens, not taken from the trace. Execute
    // ignores the handle and matches requests by CDB alone.
    return {next_handle_++};
}

std::optional<DiskError> ReplayDisks::Execute(DiskHandle, const ScsiRequest& request,
                                              std::span<std::uint8_t> data) {
    const TracedRequest& traced = Next<TracedRequest>(DescribeCdb(request.cdb()));
    if (traced.cdb != request.cdb()) {
        Mismatch(DescribeCdb(traced.cdb), traced.seq, DescribeCdb(request.cdb()));
    }
    ++next_;
    MoveClockTo(traced.t_ms);
    // Zero-fills first, so a buffer longer than the recorded data gets zeros past it, and recorded
    // data longer than the buffer is cut off.
    std::fill(data.begin(), data.end(), std::uint8_t{0});
    std::copy_n(traced.data.begin(), std::min(traced.data.size(), data.size()), data.begin());
    // A recorded failure is returned after its data has been copied in.
    if (traced.error) {
        return DiskError(*traced.error);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ReplayDisks::next_step_ms() const {
    if (used_up()) {
        return std::nullopt;
    }
    // The time of the next step, whatever its kind; nullopt once the trace is used up.
    return std::visit([](const auto& s) { return s.t_ms; }, trace_.steps[next_]);
}

bool ReplayDisks::TakeChange(std::uint64_t lead_ms) {
    if (used_up()) {
        return false;
    }
    const auto* change = std::get_if<TracedChange>(&trace_.steps[next_]);
    // A change is taken only when it is the next step and its time falls within lead_ms of now.
    // For example, with now at 1000 and a lead of 200, a change at 1200 is taken but one at 1201
    // is not.
    if (change == nullptr || clock_.NowMs() + lead_ms < change->t_ms) {
        return false;
    }
    ++next_;
    MoveClockTo(change->t_ms);
    return true;
}

// Facts not recorded answer with defaults: no drives here, and likewise an unknown drive type, an
// empty volume query, the letter with a colon ('E' gives "E:") and no physical disk below.
std::uint32_t ReplayDisks::LogicalDriveMask() {
    return trace_.facts.drive_mask.value_or(0);
}

std::uint8_t ReplayDisks::DriveType(char letter) {
    const auto it = trace_.facts.drive_types.find(letter);
    return it != trace_.facts.drive_types.end() ? it->second : kDriveTypeUnknown;
}

VolumeQuery ReplayDisks::QueryVolume(char letter) {
    const auto it = trace_.facts.volumes.find(letter);
    return it != trace_.facts.volumes.end() ? it->second : VolumeQuery{};
}

std::string ReplayDisks::VolumeName(char letter) {
    const auto it = trace_.facts.volume_names.find(letter);
    return it != trace_.facts.volume_names.end() ? it->second : std::string(1, letter) + ":";
}

std::optional<PhysicalDiskInfo> ReplayDisks::PhysicalDisk(std::uint8_t number) {
    const auto it = trace_.facts.physical_disks.find(number);
    return it != trace_.facts.physical_disks.end() ? it->second : std::nullopt;
}

}  // namespace raid::device
