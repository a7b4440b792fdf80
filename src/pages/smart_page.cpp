#include "pages/smart_page.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace raid::pages {

namespace {

constexpr std::string_view kTitlePrefix = " SMART - ";
constexpr std::array<std::string_view, model::kSmartDrives> kDriveHeadings{"HDD1", "HDD2"};
constexpr std::string_view kSectorLineYes = " 4K Sector supported : Yes ";
constexpr std::string_view kSectorLineNo = " 4K Sector supported : No ";
constexpr std::string_view kSectorLineUnknown = " 4K Sector supported : Unknown ";

}  // namespace

std::string SmartRawText(std::uint64_t raw) {
    return fmt::format("{:012X}", raw & 0xFFFF'FFFF'FFFFu);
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

const SmartView& SmartPage::Refresh(const model::DriveSmart& drive, std::string_view model_text) {
    view_ = SmartView{};
    view_.drive = drive_;
    // The model as the status page shows it: without the padding of its ATA field.
    const std::size_t end = model_text.find_last_not_of(" \n");
    model_text = end == std::string_view::npos ? std::string_view() : model_text.substr(0, end + 1);
    view_.title = fmt::format("{}{} : {}", kTitlePrefix, kDriveHeadings[drive_], model_text);
    const std::vector<model::SmartAttributeRow> rows =
        model::SmartAttributeRows(drive.data, drive.thresholds);
    if (rows.empty()) {
        grid_shown_ = false;
        return view_;
    }
    view_.grid_visible = true;
    view_.focus_grid = !grid_shown_;
    grid_shown_ = true;
    for (const model::SmartAttributeRow& row : rows) {
        view_.rows.push_back({{SmartAttributeLabel(row.id), fmt::format("{}", row.value),
                               fmt::format("{}", row.worst), fmt::format("{}", row.threshold),
                               SmartRawText(row.raw), std::string(SmartLevelText(row.level))},
                              SmartLevelColour(row.level)});
    }
    view_.overall = model::SmartOverall(rows);
    const model::SmartVerdict verdict = model::SmartVerdictOf(view_.overall);
    view_.verdict = SmartVerdictText(verdict);
    view_.verdict_colour = SmartVerdictColour(verdict);
    const SectorFormatLine line = DescribeSectorFormat(drive);
    view_.sector_line = line.text;
    view_.sector_hint = line.hint;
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
