#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/discovery.hpp"
#include "model/device_selection.hpp"
#include "model/enclosure_records.hpp"
#include "model/health_verdict.hpp"
#include "monitor/engine_commands.hpp"
#include "pages/menu_layout.hpp"
#include "platform/wall_clock.hpp"

namespace raid::pages {

enum class TextColour { kDefault, kNavy, kRed, kBlue, kMaroon };

// How a drive bay is pictured.
enum class DriveLook { kEmpty, kInService, kInserted, kFailed, kRebuilding };

// The labels of one drive.
struct DriveLabels {
    std::string capacity;  // "Capacity" value; ends with a line break
    std::string model;
    TextColour capacity_colour = TextColour::kDefault;
    bool capacity_enabled = true;
    bool model_enabled = true;
    DriveLook look = DriveLook::kEmpty;
    // The overall SMART verdict, " Good ", " Warning " or " Error "; empty until the drive's
    // SMART data have been read.
    std::string smart;
    TextColour smart_colour = TextColour::kDefault;
};

// The shown value of a field whose read failed.
inline constexpr std::string_view kUnknownValue = "unknown";

// The enclosure's state in words above the drive pictures, with what to do, in its colour.
struct VerdictLine {
    model::Health state = model::Health::kUnknown;
    std::string text;    // UTF-8: "Degraded: HDD2 failed (serial WD-123)"
    std::string action;  // UTF-8; empty when there is nothing to do
    model::HealthTone tone = model::HealthTone::kGrey;
    bool visible = false;
};

// Everything the status page shows; the window copies it into its controls.
struct StatusPageLabels {
    std::string firmware;  // "Firmware Version:" value
    std::string fan;       // fan speed, RPM; "unknown" when it could not be read
    std::string temperature;
    bool sensors_known = true;  // false: fan and temperature show "unknown" without units
    TextColour fan_colour = TextColour::kDefault;
    TextColour temperature_colour = TextColour::kDefault;
    bool fan_panel_visible = false;
    bool buzzer_visible = false;  // "Buzzer Mute"
    bool buzzer_checked = false;
    bool buzzer_enabled = true;
    std::string mode;  // "Mode:" value
    std::array<DriveLabels, 2> drives;
    std::string system_capacity;  // "System Capacity:" value
    std::string centre;           // the status text between the drives
    bool log_image_visible = false;
    VerdictLine verdict;
    // Status panel 1: "Detected OK" only while the shown enclosure is found and its state was
    // read; empty when nothing is listed and nothing went away.
    std::string detection;
};

// The frame around the pages: title, device tabs, watch boxes, side menu.
struct StatusFrame {
    std::string caption;                                    // window caption
    std::array<std::string, 2> descriptions;                // device tab and watch box hints
    std::array<bool, 2> tab_selected{true, false};          // device tab yellow
    std::array<bool, 2> upgrade_tab_selected{true, false};  // firmware page device tab yellow
    std::array<bool, 2> tabs_visible{false, false};         // hidden with their watch box
    std::string upgrade_firmware;                           // firmware page's firmware text
    std::string static_text10;
    MenuLayout menu;
};

// The status page of the main window and the device choice around it: which enclosure is
// shown, its texts, colours and pictures, the window caption and the side menu. All of it runs
// on the user-interface thread; the window only copies the results into its controls.
class StatusPage {
  public:
    static constexpr std::uint8_t kNone = 0xFF;

    // Reads the engine's state; the device choice and the watch boxes go through its commands.
    // `clock` dates the removal of an enclosure.
    StatusPage(const monitor::EngineState& engine, monitor::EngineCommands& commands,
               const platform::WallClock& clock);

    // Draws the selected enclosure's status, its firmware text included. Returns 0 when drawn,
    // -1 when the status page is not shown, nothing is published or no device is watched.
    int DrawStatusPage(bool full);
    // Discovery published no enclosure: the page, the frame and the device choice return to
    // what a start without an enclosure shows, on the status page.
    void ShowNoDevice();
    // Chooses the current device again and recomputes its firmware text, the fan-panel
    // permission, the device descriptions, the caption and the menu set.
    void SelectDevice();
    // Title, about text and the first menu set; once at start-up.
    void ApplyProductTexts();
    void ApplyMenuSet(std::uint8_t flags) { frame_.menu.ApplyMenuSet(flags); }

    // Event handlers of the page's controls.
    void DeviceTabClick(std::size_t device);                 // Image0_D1 / Image0_D2
    void WatchBoxClick(std::size_t position, bool checked);  // CheckBox1 / CheckBox3
    // CheckBox5 "Buzzer Mute": the command is sent, and the box stays disabled until a refresh
    // has read the buzzer back. Ignored during the first pass.
    void BuzzerBoxClick(bool checked);
    // Side menu images; false when the click is refused (an upgrade or the first pass runs).
    // Back on the status page the shown device is chosen again, with its caption and menu.
    bool PageImageClick(Page page);
    void UpgradeTabClick(std::size_t device);  // Image2_D1 / Image2_D2

    // New SMART data were read: the shown enclosure's drives show their verdicts.
    void ShowSmartVerdicts();
    // Discovery found enclosures: the event log button is shown.
    void ShowLogImage() { labels_.log_image_visible = true; }
    // Discovery shows a device slot's tab and watch box, or hides them.
    void ShowDeviceSlot(std::size_t slot, bool shown) { frame_.tabs_visible.at(slot) = shown; }
    // Shows a page directly (the start-up and the publish step).
    void SetPage(Page page) { page_ = page; }

    Page page() const { return page_; }
    const StatusPageLabels& labels() const { return labels_; }
    const StatusFrame& frame() const { return frame_; }
    const std::string& firmware_text() const { return firmware_text_; }
    bool fan_panel_allowed() const { return fan_panel_allowed_; }
    std::size_t upgrade_device() const { return upgrade_device_; }
    // Set while a device tab click is handled.
    const std::atomic<bool>& tab_switching() const { return tab_switching_; }

  private:
    // The drive fields the bays show: when they change, the drives are drawn again.
    static constexpr std::size_t kDriveFieldSize =
        model::status::kModelSize + model::status::kSerialSize + model::status::kCapacitySize;
    using DriveFieldBytes = std::array<std::uint8_t, 2 * kDriveFieldSize>;

    std::size_t SlotOf(std::size_t position) const;
    // Notes the enclosures that left the list since the last look, with the time.
    void NoteRemovals();
    void DrawVerdict(std::size_t position, const model::StatusSector& record);
    std::string Description(std::size_t position) const;
    // `unknown`: the parts of the record that a failed read left without a current value.
    void DrawDrives(const model::StatusSector& record, std::uint8_t unknown);
    void DrawCentre(const model::StatusSector& record, std::uint8_t unknown);
    void DrawSmartVerdicts(std::size_t position);

    const monitor::EngineState& engine_;
    monitor::EngineCommands& commands_;
    const model::DeviceSelection& selection_;
    const model::EnclosureRecords& records_;
    const platform::WallClock& clock_;
    Page page_ = Page::kStatus;
    std::size_t upgrade_device_ = 0;
    std::string firmware_text_;
    bool fan_panel_allowed_ = false;
    std::uint8_t last_drive_flags_ = kNone;
    std::uint8_t last_progress_ = kNone;
    DriveFieldBytes last_drive_fields_{};
    // The list as last looked at, and the verdict of the last enclosure that left it.
    model::DeviceList last_listed_;
    std::optional<model::HealthVerdict> removed_;
    std::size_t removed_position_ = 0;
    std::atomic<bool> tab_switching_{false};
    StatusPageLabels labels_;
    StatusFrame frame_;
};

// From this temperature (degrees Celsius) on, the status page shows it in its warning colour.
inline constexpr std::uint8_t kWarmCelsius = 50;

// The firmware texts that allow the fan panel on enclosures without the sensor flag: six
// decimal digits and a point ("100126.01"), the number above 100125.
bool FirmwareAllowsFanPanel(const std::string& firmware_text);

// The description of an enclosure: its model and its volumes' letters, "Model [EF]".
std::string DeviceDescription(const model::InfoRecord& info, std::uint8_t slot,
                              const std::vector<discovery::VolumeEntry>& volumes);

}  // namespace raid::pages
