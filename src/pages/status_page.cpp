/*
 * Turns the engine's published records into the texts, colours and pictures of the status page and
 * into the frame around it: caption, device descriptions, tabs and side menu. DrawStatusPage is
 * the main draw; it reads the selected enclosure's status sector and runtime, then fills the
 * sensors, buzzer and mode labels, redraws the bays only when their bytes change, and refills the
 * centre text, the SMART verdicts and the health verdict. SelectDevice, called by the tab,
 * watch-box and page handlers, keeps the shown and addressed device inside the published list and
 * recomputes the caption and menu. NoteRemovals compares each published list with the one seen
 * before, so an enclosure that left can still be reported by ShowNoDevice.
 */
#include "pages/status_page.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "device/storage_inventory.hpp"
#include "model/ata_text.hpp"
#include "model/device_runtime.hpp"
#include "model/drive_state.hpp"
#include "model/health_verdict.hpp"
#include "model/smart_verdict.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"
#include "pages/product_texts.hpp"
#include "pages/smart_page.hpp"

namespace raid::pages {

namespace {

// A sensor byte equal to this whole value keeps the fan panel hidden, even when its reported bits
// match.
constexpr std::uint8_t kSensorsBothFailed = 0xAA;
// The firmware number must be strictly greater than this: 100126 allows the panel, 100125 does
// not.
constexpr std::uint32_t kFanPanelFirmwareAbove = 100125;
constexpr std::size_t kModelKeep = 6;  // a model is never cut shorter than this
// Status panel 1 while the shown enclosure is found and its state read, and when it is not.
constexpr std::string_view kDetectedOkPanel = "Detected OK";
constexpr std::string_view kStatusUnknownPanel = "Unknown";

// The offset and size must lie within the record; the span views the record's own bytes, so it
// lives no longer than the record.
std::span<const std::uint8_t> Field(const std::array<std::uint8_t, model::kRecordSize>& record,
                                    std::size_t offset, std::size_t size) {
    return std::span<const std::uint8_t>(record).subspan(offset, size);
}

// An ATA text field that holds only spaces and NULs counts as empty, so a zeroed serial and a
// blank serial are treated alike.
bool HasText(std::span<const std::uint8_t> ata_field) {
    for (const char c : model::UnswapAtaText(ata_field)) {
        if (c != ' ' && c != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

// Only the first seven characters are read; anything after the point is ignored.
bool FirmwareAllowsFanPanel(const std::string& firmware_text) {
    constexpr std::size_t kDigits = 6;
    // A text of six characters or fewer, or one without a point at index 6, is refused. For
    // example, "12345.67" has '6' at index 6.
    if (firmware_text.size() <= kDigits || firmware_text[kDigits] != '.') {
        return false;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kDigits; ++i) {
        const char c = firmware_text[i];
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // "100126.01" passes both checks, gives 100126 and is allowed; "100125.99" gives 100125 and is
    // not.
    return value > kFanPanelFirmwareAbove;
}

// Example: a model padded with spaces, plus fixed volumes E and F on this slot, gives "Model
// [EF]"; with no matching volume the result is "Model []".
std::string DeviceDescription(const model::InfoRecord& info, std::uint8_t slot,
                              const std::vector<discovery::VolumeEntry>& volumes) {
    std::string model =
        model::UnswapAtaText(Field(info, model::info::kModel, model::info::kModelSize));
    // Only trailing blanks are cut, and the loop stops at six characters, so a blank model still
    // yields six characters.
    while (model.size() > kModelKeep && (model.back() == ' ' || model.back() == '\0')) {
        model.pop_back();
    }
    std::string letters;
    for (const discovery::VolumeEntry& volume : volumes) {
        // Letters are appended in the order of the volume list; volumes of other drive types or
        // other disks are skipped.
        if (volume.drive_type == device::kDriveTypeFixed && volume.disk_number == slot) {
            letters += volume.letter;
        }
    }
    return model + " [" + letters + "]";
}

// The selection and records are taken from the engine once, here, and kept as references, so the
// engine must outlive the page.
StatusPage::StatusPage(const monitor::EngineState& engine, monitor::EngineCommands& commands,
                       const platform::WallClock& clock)
    : engine_(engine),
      commands_(commands),
      selection_(engine.selection()),
      records_(engine.records()),
      clock_(clock) {}

// The list entry carries more than the slot; the mask keeps only the slot. at() throws for a
// position beyond the entry array.
std::size_t StatusPage::SlotOf(std::size_t position) const {
    return selection_.published.entries.at(position) & device::kEntryDriveMask;
}

std::string StatusPage::Description(std::size_t position) const {
    const std::size_t slot = SlotOf(position);
    return DeviceDescription(records_.information.at(slot), static_cast<std::uint8_t>(slot),
                             engine_.Volumes());
}

void StatusPage::ApplyProductTexts() {
    frame_.caption = std::string(kProgramTitle);
    frame_.menu.ApplyMenuSet(kStartMenuSet);
}

int StatusPage::DrawStatusPage(bool full) {
    const std::size_t count = selection_.published.count;
    // Nothing is drawn on another page, with an empty list, or while neither device is watched;
    // the labels keep what they last showed.
    if (page_ != Page::kStatus || count == 0 || (!engine_.IsWatched(0) && !engine_.IsWatched(1))) {
        return -1;
    }
    // A device that left the list is not shown: the last one listed is.
    const std::size_t selected = std::min<std::size_t>(selection_.selected_device, count - 1);
    // The status record is indexed by slot, while the runtime below is indexed by list position.
    const model::StatusSector& record = records_.status.at(SlotOf(selected));
    const model::DeviceRuntime& device = records_.runtime.at(selected);
    // What a failed read would have filled is shown as unknown, never as the record's stale
    // or zero bytes.
    const std::uint8_t unknown = model::UnknownParts(device.reads);
    // known(part) is true when the last reads left that part of the record current.
    const auto known = [unknown](std::uint8_t part) { return (unknown & part) == 0; };
    // The shown device's own firmware, whichever device the firmware page chose last.
    labels_.firmware = model::InfoFirmwareText(records_.information.at(SlotOf(selected)));
    // A device with the sensor flag always allows the panel; otherwise its firmware number
    // decides.
    const bool fan_panel_allowed = device.sensors || FirmwareAllowsFanPanel(labels_.firmware);

    const std::uint8_t sensors = record[model::status::kSensorStatus];
    // Fan, temperature and the buzzer bit come with the controller information: known only
    // once it was read and taken into the record.
    const bool information_known = model::SensorsReported(record, device.reads).has_value();
    labels_.sensors_known = information_known;
    if (labels_.sensors_known) {
        labels_.fan_colour =
            (sensors & model::status::kFanFailedBit) != 0 ? TextColour::kRed : TextColour::kBlue;
        // Red on the controller's over-heat alarm; a warning colour when it runs warm before.
        labels_.temperature_colour = (sensors & model::status::kOverHeatBit) != 0 ? TextColour::kRed
                                     : record[model::status::kTemperature] >= kWarmCelsius
                                         ? TextColour::kMaroon
                                         : TextColour::kBlue;
        // The fan speed is two bytes, little-endian, at kFanRpm.
        labels_.fan = fmt::format("{}", model::ReadLittleEndian(record, model::status::kFanRpm, 2));
        labels_.temperature = fmt::format("{}", record[model::status::kTemperature]);
        // The panel needs permission, the sensor bits in the reported pattern, and the byte not
        // being the both-failed value.
        labels_.fan_panel_visible =
            fan_panel_allowed &&
            (sensors & model::status::kSensorsMask) == model::status::kSensorsReported &&
            sensors != kSensorsBothFailed;
    } else {
        labels_.fan_colour = TextColour::kDefault;
        labels_.temperature_colour = TextColour::kDefault;
        labels_.fan = std::string(kUnknownValue);
        labels_.temperature = std::string(kUnknownValue);
        // With the sensors unknown, permission alone decides whether the panel is shown.
        labels_.fan_panel_visible = fan_panel_allowed;
    }

    if ((device.features & device::kFeatureBuzzer) != 0) {
        labels_.buzzer_visible = true;
        // Without the controller information the box shows nothing it could not know and takes
        // no click.
        if (!information_known) {
            // The checked state is left as it was; only the click is blocked.
            labels_.buzzer_enabled = false;
        } else if (engine_.FirstPass()) {
            // During the first pass the box takes the device's state: checked (muted) when the
            // buzzer-enabled bit is clear. Enabled is not touched here.
            labels_.buzzer_checked =
                (record[model::status::kControlFlags] & model::status::kBuzzerEnabledBit) == 0;
        } else if (!device.buzzer_refresh) {
            // While buzzer_refresh is set, enabled keeps its value, so a box disabled by
            // BuzzerBoxClick stays disabled until this branch runs.
            labels_.buzzer_enabled = true;
        }
    } else {
        labels_.buzzer_visible = false;
    }
    labels_.mode = known(model::shown::kMode)
                       ? std::string(model::RaidModeName(record[model::status::kRaidMode]))
                       : std::string(kUnknownValue);

    // The bays are drawn again when the drives' flags change, and also when a drive's model,
    // serial or capacity does: a drive swapped between two refreshes is a new drive.
    const std::uint8_t drive_flags = record[model::status::kDriveFlags];
    // Each drive's model, serial and capacity bytes are laid end to end, drive after drive, to
    // compare with the last draw.
    DriveFieldBytes fields{};
    auto out = fields.begin();
    for (const model::status::DriveFields& drive : model::status::kDrives) {
        out = std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(drive.model),
                          model::status::kModelSize, out);
        out = std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(drive.serial),
                          model::status::kSerialSize, out);
        out = std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(drive.capacity),
                          model::status::kCapacitySize, out);
    }
    if (full || drive_flags != last_drive_flags_ || fields != last_drive_fields_ ||
        !known(model::shown::kDrives)) {
        // With the drives unknown, kNone is stored, so the next known read is compared with kNone
        // rather than with stale flags. The unknown case itself redraws on every call through the
        // condition above.
        last_drive_flags_ = known(model::shown::kDrives) ? drive_flags : kNone;
        last_drive_fields_ = fields;
        DrawDrives(record, unknown);
    }
    // The centre, the SMART verdicts and the health verdict are refilled on every draw, whether or
    // not the bays changed.
    DrawCentre(record, unknown);
    DrawSmartVerdicts(selected);
    DrawVerdict(selected, record);
    return 0;
}

void StatusPage::DrawDrives(const model::StatusSector& record, std::uint8_t unknown) {
    // When the drive part is unknown, both bays show "unknown" capacity and no model, whatever
    // their state bytes say.
    const bool drives_known = (unknown & model::shown::kDrives) == 0;
    for (std::size_t drive = 0; drive < model::status::kDrives.size(); ++drive) {
        const model::status::DriveFields& fields = model::status::kDrives[drive];
        DriveLabels& labels = labels_.drives[drive];
        const auto set_texts = [&] {
            labels.capacity =
                model::CapacityText(model::CapacitySectors(record, fields.capacity)) + "\n";
            labels.model =
                model::UnswapAtaText(Field(record, fields.model, model::status::kModelSize));
        };
        const auto clear_texts = [&] {
            labels.capacity.clear();
            labels.model.clear();
            labels.capacity_colour = TextColour::kDefault;
        };
        if (!drives_known) {
            clear_texts();
            labels.capacity = std::string(kUnknownValue);
            labels.capacity_enabled = true;
            labels.model_enabled = true;
            continue;
        }
        // Only the enabled flags and the colour differ between states: a failed drive keeps its
        // texts in red with its model disabled, and an absent drive loses both texts and both
        // flags.
        switch (model::DriveStateOf(record, static_cast<int>(drive))) {
            case model::DriveState::kAbsent:
                // A drive that left takes its model and capacity with it.
                clear_texts();
                labels.capacity_enabled = false;
                labels.model_enabled = false;
                break;
            case model::DriveState::kInService:
                labels.capacity_colour = TextColour::kNavy;
                set_texts();
                labels.capacity_enabled = true;
                labels.model_enabled = true;
                break;
            case model::DriveState::kFailed:
                labels.capacity_colour = TextColour::kRed;
                set_texts();
                labels.capacity_enabled = true;
                labels.model_enabled = false;
                break;
            case model::DriveState::kInserted:
                // A drive being taken in shows its own texts once read, never those of the
                // drive that was in the bay before.
                if (HasText(Field(record, fields.serial, model::status::kSerialSize))) {
                    labels.capacity_colour = TextColour::kDefault;
                    set_texts();
                } else {
                    clear_texts();
                }
                labels.capacity_enabled = true;
                labels.model_enabled = true;
                break;
            // An unknown drive state clears the texts but leaves the enabled flags and the look
            // from the previous draw.
            case model::DriveState::kUnknown:
                clear_texts();
                break;
        }
    }
    // System capacity is checked against its own unknown bit, apart from the drives.
    labels_.system_capacity =
        (unknown & model::shown::kCapacity) == 0
            ? model::CapacityText(model::CapacitySectors(record, model::status::kSystemCapacity))
            : std::string(kUnknownValue);
}

void StatusPage::DrawCentre(const model::StatusSector& record, std::uint8_t unknown) {
    const bool drives_known = (unknown & model::shown::kDrives) == 0;
    const std::uint8_t activity = record[model::status::kActivityFlags];
    const std::uint8_t flags = record[model::status::kDriveFlags];
    // The pictures follow every refresh: the bay of the drive being rebuilt shows it.
    for (std::size_t drive = 0; drive < model::status::kDrives.size(); ++drive) {
        const model::status::DriveFields& fields = model::status::kDrives[drive];
        DriveLook look = DriveLook::kEmpty;
        // The state byte chooses the picture, but a set rebuild-target bit overrides it with
        // kRebuilding.
        switch (model::DriveStateOf(record, static_cast<int>(drive))) {
            case model::DriveState::kInService:
                look = DriveLook::kInService;
                break;
            case model::DriveState::kFailed:
                look = DriveLook::kFailed;
                break;
            case model::DriveState::kInserted:
                look = DriveLook::kInserted;
                break;
            case model::DriveState::kAbsent:
            case model::DriveState::kUnknown:
                break;
        }
        if ((activity & fields.rebuild_target_bit) != 0) {
            look = DriveLook::kRebuilding;
        }
        labels_.drives[drive].look = drives_known ? look : DriveLook::kEmpty;
    }
    // Resetting last_progress_ makes the rebuild text be written again as soon as the progress is
    // known.
    if (!drives_known || (unknown & model::shown::kRebuild) != 0) {
        last_progress_ = kNone;
        labels_.centre = "Status\nunknown";
        return;
    }

    if ((activity & model::status::kRebuildTargetBits) != 0) {
        const std::uint8_t percent = record[model::status::kProgressPercent];
        // The text is rebuilt only when the percent changes. For example, 42 with drive 0 as the
        // target gives "42%\n<<<<\nRebuilding", and drive 1 as the target gives ">>>>" instead.
        if (last_progress_ == kNone || last_progress_ != percent) {
            const bool first = (activity & model::status::kDrives[0].rebuild_target_bit) != 0;
            labels_.centre =
                fmt::format("{}{}", percent, first ? "%\n<<<<\nRebuilding" : "%\n>>>>\nRebuilding");
            last_progress_ = percent;
        }
        // A running rebuild also shows the event log button.
        labels_.log_image_visible = true;
        return;
    }
    // Outside a rebuild the choices are tried in order: the rebuild status code first, then bypass
    // mode, then the in-service flags.
    last_progress_ = kNone;
    const std::uint8_t rebuild = record[model::status::kRebuildStatus];
    if (rebuild == model::kRebuildFailed) {
        labels_.centre = "Rebuild Failed";
    } else if (rebuild != model::kRebuildNone) {
        // Any other nonzero rebuild code is shown as two hex digits; a code of 3 gives "03" on the
        // second line.
        labels_.centre = fmt::format("Riad Status\n{:02X}", rebuild);
    } else if (record[model::status::kRaidMode] == model::kModeBypass) {
        labels_.centre = "Failure";
    } else if ((flags & model::status::kBothInService) == model::status::kBothInService) {
        labels_.centre = "Normal";
    } else {
        // Only the in-service bits of the flags are printed, as two hex digits.
        labels_.centre =
            fmt::format("Single HDD\nPresent({:02X})", flags & model::status::kBothInService);
    }
}

void StatusPage::NoteRemovals() {
    const model::DeviceList& listed = selection_.published;
    const auto in = [](const model::DeviceList& list, std::uint32_t entry) {
        const auto entries = list.in_use();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    // The removed verdict is dropped when the entry at removed_position_ in the previous list is
    // in use again.
    if (removed_ && in(listed, last_listed_.entries.at(removed_position_))) {
        removed_.reset();  // it is back
    }
    // Each entry of the previous list that is no longer in use is dated now; when several left at
    // once, the last position is the one kept.
    for (std::size_t position = 0; position < last_listed_.count; ++position) {
        if (!in(listed, last_listed_.entries[position])) {
            const platform::LocalTime now = clock_.Now();
            removed_ = model::GoneVerdict(position, now.hour, now.minute);
            removed_position_ = position;
        }
    }
    // The list is copied, so a removal is noted only on the first look after it happens.
    last_listed_ = listed;
}

void StatusPage::DrawVerdict(std::size_t position, const model::StatusSector& record) {
    // The health verdict weighs the record, the read results and this position's SMART findings
    // together.
    const model::HealthVerdict verdict =
        model::JudgeHealth(record, records_.runtime.at(position).reads,
                           model::SmartFindingsOf(engine_.Smart(), position));
    // The verdict's text and action are converted from Latin-1, as the labels hold UTF-8.
    labels_.verdict = {verdict.state, model::Latin1ToUtf8(verdict.text),
                       model::Latin1ToUtf8(verdict.action), verdict.tone, true};
    labels_.detection = std::string(verdict.state == model::Health::kUnknown ? kStatusUnknownPanel
                                                                             : kDetectedOkPanel);
}

void StatusPage::SelectDevice() {
    // Removals are noted even when neither device is watched and nothing else is done.
    NoteRemovals();
    if (!engine_.IsWatched(0) && !engine_.IsWatched(1)) {
        return;
    }
    const std::size_t count = selection_.published.count;
    // A device that left the list can be neither shown nor addressed: the last one listed is.
    if (count > 0 && selection_.selected_device >= count) {
        commands_.ShowDevice(count - 1);
    }
    if (count > 0 && upgrade_device_ >= count) {
        upgrade_device_ = count - 1;
    }
    // The firmware page works on its own device choice; every other page works on the shown
    // device.
    const std::size_t current =
        page_ == Page::kFirmware ? upgrade_device_ : selection_.selected_device.load();
    commands_.AddressDevice(current);

    for (std::size_t position = 0; position < frame_.descriptions.size(); ++position) {
        // Positions past the list get an empty description, which SelectDevice uses for the tab
        // and watch-box hints.
        frame_.descriptions[position] = position < count ? Description(position) : std::string();
    }
    frame_.static_text10.clear();
    // An empty list gives the bare program title and no firmware text or fan permission.
    if (current >= count) {
        firmware_text_.clear();
        fan_panel_allowed_ = false;
        frame_.caption = std::string(kProgramTitle);
        return;
    }
    firmware_text_ = model::InfoFirmwareText(records_.information.at(SlotOf(current)));
    const model::DeviceRuntime& device = records_.runtime.at(current);
    fan_panel_allowed_ = device.sensors || FirmwareAllowsFanPanel(firmware_text_);
    // Example caption: the program title, " - ", then "Model [EF]".
    frame_.caption = fmt::format("{} - {}", kProgramTitle, frame_.descriptions[current]);
    frame_.menu.ApplyMenuSet(device.menu_set);
}

void StatusPage::ShowNoDevice() {
    NoteRemovals();
    // Every label goes back to its default; only the verdict and the detection panel are filled
    // again, and only when something left.
    labels_ = StatusPageLabels{};
    // What went away is said; a start without an enclosure says nothing more than the page.
    if (removed_) {
        labels_.verdict = {removed_->state, removed_->text, removed_->action, removed_->tone, true};
        // The position is shown counting from one: position 1 gives "Device2 removed".
        labels_.detection = fmt::format("Device{} removed", removed_position_ + 1);
    }
    // The menu is saved before the frame is reset and then given the start set, so the layout
    // survives the reset.
    MenuLayout menu = frame_.menu;
    frame_ = StatusFrame{};
    frame_.caption = std::string(kProgramTitle);
    menu.ApplyMenuSet(kStartMenuSet);
    frame_.menu = menu;
    page_ = Page::kStatus;
    commands_.ShowDevice(0);
    commands_.AddressDevice(0);
    upgrade_device_ = 0;
    firmware_text_.clear();
    fan_panel_allowed_ = false;
    // Clearing the change trackers makes the next draw redraw the bays and the rebuild text.
    last_drive_flags_ = kNone;
    last_drive_fields_ = {};
    last_progress_ = kNone;
}

void StatusPage::DeviceTabClick(std::size_t device) {
    commands_.ShowDevice(device);
    frame_.tab_selected = {device == 0, device == 1};
    commands_.AddressDevice(device);
    // The flag is atomic and is set only while this click selects the device and redraws;
    // tab_switching() lets readers check it.
    tab_switching_ = true;
    SelectDevice();
    DrawStatusPage(true);
    tab_switching_ = false;
}

void StatusPage::DrawSmartVerdicts(std::size_t position) {
    const model::StatusSector& record = records_.status.at(SlotOf(position));
    // The drive part's read state is taken from this position's runtime, as in DrawStatusPage.
    const bool drives_known =
        (model::UnknownParts(records_.runtime.at(position).reads) & model::shown::kDrives) == 0;
    for (std::size_t drive = 0; drive < labels_.drives.size(); ++drive) {
        DriveLabels& labels = labels_.drives[drive];
        // The verdict is cleared first, so every skip below leaves the drive without a SMART text.
        labels.smart.clear();
        labels.smart_colour = TextColour::kDefault;
        if (position >= model::kSmartEnclosures) {
            continue;  // only the first two enclosures are read
        }
        // Only a drive in service has a verdict that counts; one being rebuilt is not yet.
        const bool rebuild_target = (record[model::status::kActivityFlags] &
                                     model::status::kDrives[drive].rebuild_target_bit) != 0;
        if (!drives_known || rebuild_target ||
            model::DriveStateOf(record, static_cast<int>(drive)) != model::DriveState::kInService) {
            continue;
        }
        const model::DriveSmart& smart = engine_.Smart().drives[position][drive];
        if (!smart.overall_known) {
            continue;
        }
        // The colour table is indexed by the verdict's value, so its order follows SmartVerdict's
        // enumerators: 0 is the default colour, 1 maroon and 2 red.
        const model::SmartVerdict verdict = model::SmartVerdictOf(smart.overall);
        labels.smart = SmartVerdictText(verdict);
        static constexpr TextColour kColours[] = {TextColour::kDefault, TextColour::kMaroon,
                                                  TextColour::kRed};
        labels.smart_colour = kColours[static_cast<std::size_t>(verdict)];
    }
}

void StatusPage::ShowSmartVerdicts() {
    if (selection_.published.count == 0) {
        return;
    }
    // The shown position is clamped in the same way as in DrawStatusPage.
    const std::size_t shown =
        std::min<std::size_t>(selection_.selected_device, selection_.published.count - 1);
    DrawSmartVerdicts(shown);
    // The verdict counts the SMART data at once; before the first draw, that draw judges.
    if (labels_.verdict.visible) {
        DrawVerdict(shown, records_.status.at(SlotOf(shown)));
    }
}

void StatusPage::BuzzerBoxClick(bool checked) {
    // The first pass sets the box from the device, so clicks made then are ignored.
    if (engine_.FirstPass()) {
        return;
    }
    labels_.buzzer_checked = checked;
    // The box stays disabled until a later draw finds buzzer_refresh clear and enables it again.
    labels_.buzzer_enabled = false;
    commands_.SetBuzzerMute(checked);
}

void StatusPage::WatchBoxClick(std::size_t position, bool checked) {
    // The position must be 0 or 1; other is then the other device.
    const std::size_t other = 1 - position;
    commands_.SetWatched(position, checked);
    frame_.tabs_visible[position] = checked;
    // A newly watched device becomes the shown one only when the other is not being watched.
    if (checked) {
        if (!engine_.IsWatched(other)) {
            commands_.ShowDevice(position);
            commands_.AddressDevice(position);
        }
    } else {
        // Unwatching the last watched device stops here: its tab is hidden, but nothing is
        // selected, reset or drawn.
        if (!engine_.IsWatched(other)) {
            return;
        }
        commands_.ShowDevice(other);
        commands_.AddressDevice(other);
    }
    frame_.tab_selected = {selection_.selected_device == 0, selection_.selected_device == 1};
    commands_.ResetFailureCount(position);
    SelectDevice();
    if (page_ == Page::kStatus) {
        DrawStatusPage(true);
    }
}

bool StatusPage::PageImageClick(Page page) {
    // A refused click leaves page_ unchanged.
    if (selection_.upgrade_target != device::kNoUpgradeTarget || engine_.FirstPass()) {
        return false;
    }
    page_ = page;
    switch (page) {
        case Page::kStatus:
            // The firmware page may have chosen another device: the caption, the menu and the
            // texts follow the shown one again.
            commands_.AddressDevice(selection_.selected_device.load());
            SelectDevice();
            DrawStatusPage(false);
            break;
        case Page::kFirmware:
            UpgradeTabClick(upgrade_device_);
            break;
        // Other pages change only page_ and need no device work here.
        default:
            break;
    }
    return true;
}

void StatusPage::UpgradeTabClick(std::size_t device) {
    // The device choice stays as it is while an upgrade writes a flash.
    if (selection_.upgrade_target != device::kNoUpgradeTarget) {
        return;
    }
    // SelectDevice uses upgrade_device_ only while page_ is kFirmware; on other pages
    // firmware_text_ belongs to the shown device instead.
    upgrade_device_ = device;
    frame_.upgrade_tab_selected = {device == 0, device == 1};
    commands_.AddressDevice(device);
    SelectDevice();
    frame_.upgrade_firmware = firmware_text_;
}

}  // namespace raid::pages
