/*
 * Writes the first enclosure's SMART data blocks and thresholds blocks into two files, each
 * holding both drives one after the other. FreeDumpPath picks a name that is not yet taken.
 * WriteDump then opens, writes and commits the file and reports to the user. DumpSmartBlocks
 * writes the data file first and only goes on to the thresholds file if that succeeded.
 */
#include "pages/smart_dump.hpp"

#include <system_error>

#include "platform/file_output.hpp"

namespace raid::pages {

namespace {

constexpr std::string_view kCreateFileError = "Create File Error";
constexpr std::string_view kSaveFileOk = "Svae File OK :";
constexpr std::string_view kCreateFailedText = "Fail to create file";
constexpr std::string_view kCreateFailedCaption = "GetSPIFWInfo:";

char NextCounter(char counter) {
    // The counter runs '0' to '9', then 'A' onward. There is no wrap, so FreeDumpPath stops at
    // kDumpCounterEnd.
    return counter == '9' ? 'A' : static_cast<char>(counter + 1);
}

// The blocks of both drives of the first enclosure, one after the other.
template <typename Select>
bool WriteDump(const model::SmartRecords& smart, const std::filesystem::path& folder,
               std::string_view name, Select select, platform::UserMessages& messages) {
    std::filesystem::path last;
    const std::optional<std::filesystem::path> path = FreeDumpPath(folder, name, last);
    if (!path) {
        // All names are taken. The status panel shows the path that reached 'Z', and no file is
        // opened.
        messages.SetStatusPanel(platform::kErrorPanel,
                                std::string(kCreateFileError) + last.string());
        return false;
    }
    std::string error;
    auto file = platform::FileOutput::Open(*path, error);
    bool written = file != nullptr;
    for (const model::DriveSmart& drive : smart.drives[0]) {
        // The `&&` short-circuits, so a failed Open (null file) or a failed write skips every
        // later call and `error` keeps the first cause.
        written = written && file->Write(select(drive), error);
    }
    written = written && file->Commit(error);
    if (!written) {
        // Open, write and commit failures all end in the same message box, with the path and cause
        // added to the panel detail.
        messages.ShowMessage(kCreateFailedText, kCreateFailedCaption,
                             platform::MessageIcon::kError);
        messages.SetStatusPanelDetail(platform::kErrorPanel, path->string() + ": " + error);
        return false;
    }
    messages.SetStatusPanel(platform::kErrorPanel, std::string(kSaveFileOk) + path->string());
    return true;
}

}  // namespace

std::optional<std::filesystem::path> FreeDumpPath(const std::filesystem::path& folder,
                                                  std::string_view name,
                                                  std::filesystem::path& last) {
    std::string candidate(name);
    for (;;) {
        last = folder / candidate;
        // The end marker is checked before the disk, so the path with 'Z' is never tested and only
        // ends up in `last`.
        if (candidate[kDumpCounterIndex] == kDumpCounterEnd) {
            return std::nullopt;
        }
        std::error_code error;
        // symlink_status counts a dangling link as taken. A path whose status cannot be read gets
        // file_type::none, which exists treats as free.
        if (!std::filesystem::exists(std::filesystem::symlink_status(last, error))) {
            return last;
        }
        candidate[kDumpCounterIndex] = NextCounter(candidate[kDumpCounterIndex]);
    }
}

bool DumpSmartBlocks(const model::SmartRecords& smart, const std::filesystem::path& folder,
                     platform::UserMessages& messages) {
    const bool data = WriteDump(
        smart, folder, kSmartDataDumpName,
        [](const model::DriveSmart& drive) { return std::span<const std::uint8_t>(drive.data); },
        messages);
    // If the data dump fails, the thresholds dump is not attempted, and its own message is never
    // shown.
    if (!data) {
        return false;
    }
    return WriteDump(
        smart, folder, kSmartThresholdsDumpName,
        [](const model::DriveSmart& drive) {
            return std::span<const std::uint8_t>(drive.thresholds);
        },
        messages);
}

}  // namespace raid::pages
