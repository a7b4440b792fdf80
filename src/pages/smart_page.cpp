#include "pages/smart_page.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace raid::pages {

namespace {

struct AttributeName {
    std::uint8_t id;
    std::string_view name;
};

// Names by id. Three ids have two names each; the first one is shown.
constexpr AttributeName kAttributeNames[] = {
    {0x01, "Raw read error rate"},
    {0x02, "Throughput performance"},
    {0x03, "Spinup time"},
    {0x04, "Start/Stop count"},
    {0x05, "Reallocated sector count"},
    {0x06, "Read channel margin"},
    {0x07, "Seek error rate"},
    {0x08, "Seek timer performance"},
    {0x09, "Power-on hours count"},
    {0x0A, "Spinup retry count"},
    {0x0B, "Calibration retry count"},
    {0x0C, "Power cycle count"},
    {0x0D, "Soft read error rate"},
    {0xB4, "Unused Reserved Block Count Total"},
    {0xB7, "SATA Downshift Error Count"},
    {0xB8, "End-to-End error / IOEDC"},
    {0xB9, "Head Stability"},
    {0xBA, "Induced Op-Vibration Detection"},
    {0xBB, "Reported Uncorrectable Errors"},
    {0xBC, "Command Timeout"},
    {0xBD, "High Fly Writes"},
    {0xBE, "Airflow Temperature"},
    {0xBF, "G-sense error rate"},
    {0xC0, "Power-off retract count"},
    {0xC1, "Load/Unload cycle count"},
    {0xC2, "Temperature"},
    {0xC3, "Hardware ECC recovered"},
    {0xC4, "Reallocation Event count"},
    {0xC5, "Current pending sector count"},
    {0xC6, "Offline scan uncorrectable count"},
    {0xC7, "UDMA CRC error rate"},
    {0xC8, "Multi-Zone Error Rate"},
    {0xC9, "Soft Read Error Rate"},
    {0xCA, "Data Address Mark errors"},
    {0xCB, "Run Out Cancel"},
    {0xCC, "Soft ECC Correction"},
    {0xCD, "Thermal Asperity Rate (TAR)"},
    {0xCE, "Flying Height"},
    {0xCF, "Spin High Current"},
    {0xD0, "Spin Buzz"},
    {0xD1, "Offline Seek Performance"},
    {0xD3, "Vibration During Write"},
    {0xD4, "Shock During Write"},
    {0xDC, "Disk Shift"},
    {0xDD, "G-Sense Error Rate"},
    {0xDE, "Loaded Hours"},
    {0xDF, "Load/Unload Retry Count"},
    {0xE0, "Load Friction"},
    {0xE1, "Load/Unload Cycle Count"},
    {0xE2, "Load 'In'-time"},
    {0xE3, "Torque Amplification Count"},
    {0xE4, "Power-Off Retract Cycle"},
    {0xE6, "GMR Head Amplitude"},
    {0xE7, "Drive temperature"},
    {0xE8, "Endurance Remaining"},
    {0xE8, "Available Reserved Space"},
    {0xE9, "Power-On Hours"},
    {0xE9, "Media Wearout Indicator"},
    {0xF0, "Head Flying Hours"},
    {0xF0, "Transfer Error Rate"},
    {0xF1, "Total LBAs Written"},
    {0xF2, "Total LBAs Read"},
    {0xFA, "Read Error Retry Rate"},
    {0xFE, "Free Fall Protection"},
};
static_assert(std::size(kAttributeNames) == 64);

constexpr std::string_view kTitlePrefix = " SMART - ";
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
    return found != kDriveStateViews.end() ? *found : kDriveStateViews.front();
}

}  // namespace

namespace {

const AttributeName* FindName(std::uint8_t id) {
    const auto* found = std::find_if(std::begin(kAttributeNames), std::end(kAttributeNames),
                                     [id](const AttributeName& entry) { return entry.id == id; });
    return found == std::end(kAttributeNames) ? nullptr : found;
}

constexpr std::string_view kUnknownName = "UnKnown";

}  // namespace

std::string_view SmartAttributeName(std::uint8_t id) {
    const AttributeName* found = FindName(id);
    return found != nullptr ? found->name : kUnknownName;
}

std::string SmartAttributeLabel(std::uint8_t id) {
    if (FindName(id) == nullptr) {
        return fmt::format("{:02X}h-{}", id, kUnknownName);
    }
    return fmt::format("{:02X}-{}", id, SmartAttributeName(id));
}

std::string SmartRawText(std::uint64_t raw) {
    return fmt::format("{:012X}", raw & 0xFFFF'FFFF'FFFFu);
}

std::string SmartNameHint(std::uint8_t id) {
    return fmt::format("{}\nid {} (0x{:02X})", SmartAttributeName(id), id, id);
}

std::string SmartRawHint(std::uint64_t raw) {
    return fmt::format("{} hexadecimal = {} decimal", SmartRawText(raw), raw & 0xFFFF'FFFF'FFFFu);
}

std::string_view SmartLevelText(std::uint8_t level) {
    if (level == model::kSmartLevelError) {
        return "Error";
    }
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
    if (model::IsSectorFormatCode(drive)) {
        return {std::string(kSectorLineUnknown), fmt::format("Code=0x{:04X}", word)};
    }
    const std::string hint = fmt::format("WORD[106]=0x{:04X}", word);
    if (word == model::smart::kSectorFormat4K) {
        return {std::string(kSectorLineYes), hint};
    }
    return {std::string(kSectorLineNo), hint};
}

bool SmartPage::DriveButtonClick(std::size_t drive, bool upgrading) {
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
    model_text = end == std::string_view::npos ? std::string_view() : model_text.substr(0, end + 1);
    view_.title = fmt::format("{}{} : {}", kTitlePrefix, heading, model_text);
    const DriveStateView& shown = ViewOf(state);
    view_.note = fmt::format(fmt::runtime(shown.note), heading);
    view_.note_colour = shown.note_colour;
    const std::vector<model::SmartAttributeRow> rows =
        shown.rows ? model::SmartAttributeRows(drive.data, drive.thresholds)
                   : std::vector<model::SmartAttributeRow>();
    if (rows.empty()) {
        grid_shown_ = false;
        if (view_.note.empty()) {
            view_.note = fmt::format(fmt::runtime(kNothingRead), heading);
        }
        return view_;
    }
    view_.grid_visible = true;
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
    if (shown.verdict) {
        view_.overall = model::SmartOverall(rows);
        const model::SmartVerdict verdict = model::SmartVerdictOf(view_.overall);
        view_.verdict = SmartVerdictText(verdict);
        view_.verdict_colour = SmartVerdictColour(verdict);
    }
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
    grid_shown_ = false;
    return view_;
}

SmartCellSelection SmartPage::SelectCell(std::size_t column, std::size_t row) const {
    if (row >= view_.rows.size() || (column != kSmartNameColumn && column != kSmartRawColumn)) {
        return {};
    }
    const std::string& text = view_.rows[row].cells[column];
    return {text, text};
}

}  // namespace raid::pages
