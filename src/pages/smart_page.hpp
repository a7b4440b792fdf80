#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/drive_state.hpp"
#include "model/smart_attribute_names.hpp"
#include "model/smart_attributes.hpp"
#include "model/smart_records.hpp"

namespace raid::pages {

// Colours of the SMART page as RGB values with red in the low byte, as the window takes them.
enum class SmartColour : std::uint32_t {
    kBlack = 0x000000,
    kRed = 0x0000FF,
    kMaroon = 0x000080,
    kYellow = 0x00FFFF,
    kWhite = 0xFFFFFF,
};

// The attribute grid: header texts and column widths, and what each column holds.
inline constexpr std::size_t kSmartColumns = 6;
inline constexpr std::array<std::string_view, kSmartColumns> kSmartHeaders{
    "ID", "Value", "Worst", "Threshold", "RAW", "Status"};
inline constexpr std::array<int, kSmartColumns> kSmartColumnWidths{145, 36, 36, 54, 75, 40};
inline constexpr std::size_t kSmartNameColumn = 0;
inline constexpr std::size_t kSmartRawColumn = 4;
inline constexpr std::size_t kSmartVerdictColumn = 5;

// The attribute's name and its "05-Reallocated sector count" label.
using model::SmartAttributeLabel;
using model::SmartAttributeName;
// The raw value as 12 upper-case hexadecimal digits.
std::string SmartRawText(std::uint64_t raw);
// "Good", "Alert" or "Error" for a level, and the row's colour.
std::string_view SmartLevelText(std::uint8_t level);
SmartColour SmartLevelColour(std::uint8_t level);
// " Good ", " Warning " or " Error ".
std::string_view SmartVerdictText(model::SmartVerdict verdict);
SmartColour SmartVerdictColour(model::SmartVerdict verdict);

// " 4K Sector supported : Yes " and its hint "WORD[106]=0x6003"; a code for a failed read gives
// " 4K Sector supported : Unknown " with "Code=0xFFF7".
struct SectorFormatLine {
    std::string text;
    std::string hint;
};
SectorFormatLine DescribeSectorFormat(const model::DriveSmart& drive);

// The tool tip of a name cell: the whole name and the id in decimal and hexadecimal,
// "Reallocated sector count\nid 5 (0x05)".
std::string SmartNameHint(std::uint8_t id);
// The tool tip of a raw cell: the 12 digits and their decimal value.
std::string SmartRawHint(std::uint64_t raw);

struct SmartRowView {
    std::array<std::string, kSmartColumns> cells;
    SmartColour colour = SmartColour::kWhite;
    std::string name_hint;
    std::string raw_hint;
};

// Everything the SMART page shows of one drive; the window copies it into its controls.
struct SmartView {
    std::size_t drive = 0;  // the highlighted drive button: 0 HDD1, 1 HDD2
    std::string title;      // " SMART - HDD1 : <model>"
    bool grid_visible = false;
    std::vector<SmartRowView> rows;
    std::string verdict;
    SmartColour verdict_colour = SmartColour::kBlack;
    std::string sector_line;
    std::string sector_hint;
    std::uint8_t overall = 0;
    bool focus_grid = false;  // select the top-left cell and give the grid the focus
    // A sentence about the drive when it has no verdict to show: failed or absent (in place
    // of the grid), not in service, or nothing read yet. Empty for a drive in service.
    std::string note;
    SmartColour note_colour = SmartColour::kBlack;
};

// What selecting a grid cell shows: a text for status panel 4 (none: the panel keeps its
// text) and the grid's hint.
struct SmartCellSelection {
    std::optional<std::string> panel;
    std::string hint;
};

// The SMART page: the selected drive, its attribute rows with their verdicts, the overall
// verdict and the sector-format line. Runs on the user-interface thread; it only displays
// what the engine read last.
class SmartPage {
  public:
    // Drive buttons; ignored (false) while an upgrade runs.
    bool DriveButtonClick(std::size_t drive, bool upgrading);
    std::size_t selected_drive() const { return drive_; }

    // The view of the selected drive from its state in the status record and what was read
    // of it; `model_text` is the drive's model as the status page shows it. A failed or absent
    // drive shows a sentence instead of its attributes; only a drive in service is judged.
    const SmartView& Refresh(model::DriveState state, const model::DriveSmart& drive,
                             std::string_view model_text);
    // The view when no enclosure is listed: nothing to read, and a sentence saying so.
    const SmartView& RefreshWithoutEnclosure();
    const SmartView& view() const { return view_; }

    // A click on cell (column, row) of the grid.
    SmartCellSelection SelectCell(std::size_t column, std::size_t row) const;

  private:
    std::size_t drive_ = 0;
    bool grid_shown_ = false;
    SmartView view_;
};

}  // namespace raid::pages
