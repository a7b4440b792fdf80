/*
 * Formats the SMART page. It holds the helpers that turn raw values, levels and verdicts into
 * text, colours and hints. SmartPage remembers the chosen drive and whether its grid was shown.
 * Refresh rebuilds the whole SmartView from the drive's state and data on each call, and
 * SelectCell reads from that last view. kDriveStateViews decides, per drive state, which note to
 * show, whether attributes are listed and whether they are judged.
 */
#include "pages/smart_page.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace raid::pages {

namespace {

constexpr std::string_view kTitlePrefix = " SMART - ";
// A raw value has 48 bits.
constexpr std::uint64_t kRawMask = (std::uint64_t{1} << (8 * model::smart::kRawSize)) - 1;
static_assert(kRawMask == 0xFFFF'FFFF'FFFFu);
constexpr std::array<std::string_view, model::kSmartDrives> kDriveHeadings{"HDD1", "HDD2"};
constexpr std::string_view kSectorLineYes = " 4K Sector supported : Yes ";
constexpr std::string_view kSectorLineNo = " 4K Sector supported : No ";
constexpr std::string_view kSectorLineUnknown = " 4K Sector supported : Unknown ";

// What the page shows of a drive in each state: a sentence (formatted with the drive's
// heading), whether its attributes are listed and whether they are judged.
struct DriveStateView {
    model::DriveState state;
    std::string_view note;
    SmartColour note_colour;
    bool rows;
    bool verdict;
};
// The notes are formatted at run time with the drive heading. An empty note, as for a drive in
// service, stays empty unless no row is read.
constexpr std::array<DriveStateView, 5> kDriveStateViews{{
    {model::DriveState::kUnknown, "{} state unknown: no SMART verdict", SmartColour::kBlack, true,
     false},
    {model::DriveState::kAbsent, "{} absent: no drive in this bay", SmartColour::kBlack, false,
     false},
    {model::DriveState::kInService, "", SmartColour::kBlack, true, true},
    {model::DriveState::kFailed, "{} failed: SMART cannot be read", SmartColour::kRed, false,
     false},
    {model::DriveState::kInserted, "{} not in service: no SMART verdict", SmartColour::kBlack, true,
     false},
}};
// A drive that is listed but has no attribute to list.
constexpr std::string_view kNothingRead = "{}: no SMART attributes read yet";
constexpr std::string_view kNoEnclosure = "No enclosure found: no SMART to show";

// A state the table lacks is shown as unknown.
const DriveStateView& ViewOf(model::DriveState state) {
    const auto* found =
        std::find_if(kDriveStateViews.begin(), kDriveStateViews.end(),
                     [state](const DriveStateView& view) { return view.state == state; });
    // A state missing from the table falls back to the first entry, kUnknown.
    return found != kDriveStateViews.end() ? *found : kDriveStateViews.front();
}

}  // namespace

std::string SmartRawText(std::uint64_t raw) {
    // Bits above 48 are dropped before formatting. For example, 0x12'0000'0000'00FF gives
    // "0000000000FF".
    return fmt::format("{:012X}", raw & kRawMask);
}

std::string SmartNameHint(std::uint8_t id) {
    // For example, id 9 gives the attribute name, then "id 9 (0x09)" on the next line.
    return fmt::format("{}\nid {} (0x{:02X})", SmartAttributeName(id), id, id);
}

std::string SmartRawHint(std::uint64_t raw) {
    return fmt::format("{} hexadecimal = {} decimal", SmartRawText(raw), raw & kRawMask);
}

std::string_view SmartLevelText(std::uint8_t level) {
    if (level == model::kSmartLevelError) {
        return "Error";
    }
    // Any level other than good or error reads "Alert" and is coloured yellow below.
    return level != model::kSmartLevelGood ? "Alert" : "Good";
}

SmartColour SmartLevelColour(std::uint8_t level) {
    if (level == model::kSmartLevelError) {
        return SmartColour::kRed;
    }
    return level != model::kSmartLevelGood ? SmartColour::kYellow : SmartColour::kWhite;
}

std::string_view SmartVerdictText(model::SmartVerdict verdict) {
    switch (verdict) {
        case model::SmartVerdict::kError:
            return " Error ";
        case model::SmartVerdict::kWarning:
            return " Warning ";
        case model::SmartVerdict::kGood:
            break;
    }
    // A verdict value outside the three cases also reads " Good " and is coloured black.
    return " Good ";
}

SmartColour SmartVerdictColour(model::SmartVerdict verdict) {
    switch (verdict) {
        case model::SmartVerdict::kError:
            return SmartColour::kRed;
        case model::SmartVerdict::kWarning:
            return SmartColour::kMaroon;
        case model::SmartVerdict::kGood:
            break;
    }
    return SmartColour::kBlack;
}

SectorFormatLine DescribeSectorFormat(const model::DriveSmart& drive) {
    const std::uint32_t word = drive.sector_format;
    // The code check comes first, so a code value shows "Unknown" with its code rather than a
    // word-106 hint.
    if (model::IsSectorFormatCode(drive)) {
        return {std::string(kSectorLineUnknown), fmt::format("Code=0x{:04X}", word)};
    }
    const std::string hint = fmt::format("WORD[106]=0x{:04X}", word);
    // Only an exact match with kSectorFormat4K reads "Yes". Every other word reads "No".
    if (word == model::smart::kSectorFormat4K) {
        return {std::string(kSectorLineYes), hint};
    }
    return {std::string(kSectorLineNo), hint};
}

bool SmartPage::DriveButtonClick(std::size_t drive, bool upgrading) {
    // During an upgrade, or for a drive index past kSmartDrives, the choice is refused and
    // `drive_` is kept.
    if (upgrading || drive >= model::kSmartDrives) {
        return false;
    }
    drive_ = drive;
    return true;
}

const SmartView& SmartPage::Refresh(model::DriveState state, const model::DriveSmart& drive,
                                    std::string_view model_text) {
    view_ = SmartView{};
    view_.drive = drive_;
    const std::string_view heading = kDriveHeadings[drive_];
    // The model as the status page shows it: without the padding of its ATA field.
    const std::size_t end = model_text.find_last_not_of(" \n");
    // For example, "ABC123  \n" becomes "ABC123". A model made only of blanks becomes empty, which
    // gives " SMART - HDD1 : ".
    model_text = end == std::string_view::npos ? std::string_view() : model_text.substr(0, end + 1);
    view_.title = fmt::format("{}{} : {}", kTitlePrefix, heading, model_text);
    const DriveStateView& shown = ViewOf(state);
    view_.note = fmt::format(fmt::runtime(shown.note), heading);
    view_.note_colour = shown.note_colour;
    const std::vector<model::SmartAttributeRow> rows =
        shown.rows ? model::SmartAttributeRows(drive.data, drive.thresholds)
                   : std::vector<model::SmartAttributeRow>();
    if (rows.empty()) {
        // Clearing `grid_shown_` makes the next refresh that has rows set `focus_grid`.
        grid_shown_ = false;
        if (view_.note.empty()) {
            // Only a state with an empty note gets this sentence, so a state with its own note
            // keeps that note.
            view_.note = fmt::format(fmt::runtime(kNothingRead), heading);
        }
        return view_;
    }
    view_.grid_visible = true;
    // Focus goes to the grid only when it appears, not on every refresh while it stays shown.
    view_.focus_grid = !grid_shown_;
    grid_shown_ = true;
    for (const model::SmartAttributeRow& row : rows) {
        view_.rows.push_back({{SmartAttributeLabel(row.id), fmt::format("{}", row.value),
                               fmt::format("{}", row.worst), fmt::format("{}", row.threshold),
                               SmartRawText(row.raw), std::string(SmartLevelText(row.level))},
                              SmartLevelColour(row.level),
                              SmartNameHint(row.id),
                              SmartRawHint(row.raw)});
    }
    // Only the in-service state computes the overall result. The other listed states leave the
    // verdict empty.
    if (shown.verdict) {
        view_.overall = model::SmartOverall(rows);
        const model::SmartVerdict verdict = model::SmartVerdictOf(view_.overall);
        view_.verdict = SmartVerdictText(verdict);
        view_.verdict_colour = SmartVerdictColour(verdict);
    }
    // The sector line is filled only on this path, that is, when rows are listed.
    const SectorFormatLine line = DescribeSectorFormat(drive);
    view_.sector_line = line.text;
    view_.sector_hint = line.hint;
    return view_;
}

const SmartView& SmartPage::RefreshWithoutEnclosure() {
    view_ = SmartView{};
    view_.drive = drive_;
    view_.title = fmt::format("{}{} : ", kTitlePrefix, kDriveHeadings[drive_]);
    view_.note = kNoEnclosure;
    // With no enclosure there is no grid, so the next refresh with rows focuses it again.
    grid_shown_ = false;
    return view_;
}

SmartCellSelection SmartPage::SelectCell(std::size_t column, std::size_t row) const {
    // Only the name and raw columns can be selected. Any other cell, or a row past the last view,
    // gives an empty selection.
    if (row >= view_.rows.size() || (column != kSmartNameColumn && column != kSmartRawColumn)) {
        return {};
    }
    const std::string& text = view_.rows[row].cells[column];
    // Both members get the same cell text.
    return {text, text};
}

}  // namespace raid::pages
