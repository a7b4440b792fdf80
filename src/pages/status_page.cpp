#include "pages/status_page.hpp"

#include <cctype>

#include <fmt/format.h>

#include "device/storage_inventory.hpp"
#include "model/ata_text.hpp"
#include "model/device_runtime.hpp"
#include "model/drive_state.hpp"
#include "model/status_text.hpp"
#include "pages/product_texts.hpp"
#include "pages/smart_page.hpp"

namespace raid::pages {

namespace {

constexpr std::uint8_t kSensorsBothFailed = 0xAA;
constexpr std::uint32_t kFanPanelFirmwareAbove = 100125;
constexpr std::size_t kModelKeep = 6;  // a model is never cut shorter than this

std::span<const std::uint8_t> Field(const std::array<std::uint8_t, model::kRecordSize>& record,
                                    std::size_t offset, std::size_t size) {
    return std::span<const std::uint8_t>(record).subspan(offset, size);
}

bool HasText(std::span<const std::uint8_t> ata_field) {
    for (const char c : model::UnswapAtaText(ata_field)) {
        if (c != ' ' && c != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

bool FirmwareAllowsFanPanel(const std::string& firmware_text) {
    constexpr std::size_t kDigits = 6;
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
    return value > kFanPanelFirmwareAbove;
}

std::string DeviceDescription(const model::InfoRecord& info, std::uint8_t slot,
                              const std::vector<discovery::VolumeEntry>& volumes) {
    std::string model =
        model::UnswapAtaText(Field(info, model::info::kModel, model::info::kModelSize));
    while (model.size() > kModelKeep && (model.back() == ' ' || model.back() == '\0')) {
        model.pop_back();
    }
    std::string letters;
    for (const discovery::VolumeEntry& volume : volumes) {
        if (volume.drive_type == device::kDriveTypeFixed && volume.disk_number == slot) {
            letters += volume.letter;
        }
    }
    return model + " [" + letters + "]";
}

StatusPage::StatusPage(const monitor::EngineState& engine, monitor::EngineCommands& commands)
    : engine_(engine),
      commands_(commands),
      selection_(engine.selection()),
      records_(engine.records()) {}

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
    if (page_ != Page::kStatus || count == 0 || (!engine_.IsWatched(0) && !engine_.IsWatched(1))) {
        return -1;
    }
    // A device that left the list is not shown: the last one listed is.
    const std::size_t selected = std::min<std::size_t>(selection_.selected_device, count - 1);
    const model::StatusSector& record = records_.status.at(SlotOf(selected));
    const model::DeviceRuntime& device = records_.runtime.at(selected);
    // The shown device's own firmware, whichever device the firmware page chose last.
    labels_.firmware = model::InfoFirmwareText(records_.information.at(SlotOf(selected)));
    const bool fan_panel_allowed = device.sensors || FirmwareAllowsFanPanel(labels_.firmware);

    const std::uint8_t sensors = record[model::status::kSensorStatus];
    labels_.fan_colour =
        (sensors & model::status::kFanFailedBit) != 0 ? TextColour::kRed : TextColour::kBlue;
    // Red on the controller's over-heat alarm; a warning colour when it runs warm before that.
    labels_.temperature_colour = (sensors & model::status::kOverHeatBit) != 0 ? TextColour::kRed
                                 : record[model::status::kTemperature] >= kWarmCelsius
                                     ? TextColour::kMaroon
                                     : TextColour::kBlue;
    labels_.fan = fmt::format("{}", model::ReadLittleEndian(record, model::status::kFanRpm, 2));
    labels_.temperature = fmt::format("{}", record[model::status::kTemperature]);
    labels_.fan_panel_visible =
        fan_panel_allowed &&
        (sensors & model::status::kSensorsMask) == model::status::kSensorsReported &&
        sensors != kSensorsBothFailed;

    if ((device.features & device::kFeatureBuzzer) != 0) {
        labels_.buzzer_visible = true;
        if (engine_.FirstPass()) {
            labels_.buzzer_checked =
                (record[model::status::kControlFlags] & model::status::kBuzzerEnabledBit) == 0;
        } else if (!device.buzzer_refresh) {
            labels_.buzzer_enabled = true;
        }
    } else {
        labels_.buzzer_visible = false;
    }
    labels_.mode = std::string(model::RaidModeName(record[model::status::kRaidMode]));

    const std::uint8_t drive_flags = record[model::status::kDriveFlags];
    if (full || drive_flags != last_drive_flags_) {
        last_drive_flags_ = drive_flags;
        DrawDrives(record);
    }
    DrawCentre(record);
    DrawSmartVerdicts(selected);
    return 0;
}

void StatusPage::DrawDrives(const model::StatusSector& record) {
    for (std::size_t drive = 0; drive < model::status::kDrives.size(); ++drive) {
        const model::status::DriveFields& fields = model::status::kDrives[drive];
        DriveLabels& labels = labels_.drives[drive];
        const auto set_texts = [&] {
            labels.capacity =
                model::CapacityText(model::CapacitySectors(record, fields.capacity)) + "\n";
            labels.model =
                model::UnswapAtaText(Field(record, fields.model, model::status::kModelSize));
        };
        switch (model::DriveStateOf(record, static_cast<int>(drive))) {
            case model::DriveState::kAbsent:
                if (HasText(Field(record, fields.serial, model::status::kSerialSize))) {
                    set_texts();
                }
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
                break;  // a drive being taken in keeps what was shown
            case model::DriveState::kUnknown:
                labels.capacity.clear();
                labels.model.clear();
                break;
        }
    }
    labels_.system_capacity =
        model::CapacityText(model::CapacitySectors(record, model::status::kSystemCapacity));
}

void StatusPage::DrawCentre(const model::StatusSector& record) {
    const std::uint8_t activity = record[model::status::kActivityFlags];
    const std::uint8_t flags = record[model::status::kDriveFlags];
    // The pictures follow every refresh: the bay of the drive being rebuilt shows it.
    for (std::size_t drive = 0; drive < model::status::kDrives.size(); ++drive) {
        const model::status::DriveFields& fields = model::status::kDrives[drive];
        DriveLook look = DriveLook::kEmpty;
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
        labels_.drives[drive].look = look;
    }

    if ((activity & model::status::kRebuildTargetBits) != 0) {
        const std::uint8_t percent = record[model::status::kProgressPercent];
        if (last_progress_ == kNone || last_progress_ != percent) {
            const bool first = (activity & model::status::kDrives[0].rebuild_target_bit) != 0;
            labels_.centre =
                fmt::format("{}{}", percent, first ? "%\n<<<<\nRebuilding" : "%\n>>>>\nRebuilding");
            last_progress_ = percent;
        }
        labels_.log_image_visible = true;
        return;
    }
    last_progress_ = kNone;
    const std::uint8_t rebuild = record[model::status::kRebuildStatus];
    if (rebuild == model::kRebuildFailed) {
        labels_.centre = "Rebuild Failed";
    } else if (rebuild != model::kRebuildNone) {
        labels_.centre = fmt::format("Riad Status\n{:02X}", rebuild);
    } else if (record[model::status::kRaidMode] == model::kModeBypass) {
        labels_.centre = "Failure";
    } else if ((flags & model::status::kBothInService) == model::status::kBothInService) {
        labels_.centre = "Normal";
    } else {
        labels_.centre =
            fmt::format("Single HDD\nPresent({:02X})", flags & model::status::kBothInService);
    }
}

void StatusPage::SelectDevice() {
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
    const std::size_t current =
        page_ == Page::kFirmware ? upgrade_device_ : selection_.selected_device.load();
    commands_.AddressDevice(current);

    for (std::size_t position = 0; position < frame_.descriptions.size(); ++position) {
        frame_.descriptions[position] = position < count ? Description(position) : std::string();
    }
    frame_.static_text10.clear();
    if (current >= count) {
        firmware_text_.clear();
        fan_panel_allowed_ = false;
        frame_.caption = std::string(kProgramTitle);
        return;
    }
    firmware_text_ = model::InfoFirmwareText(records_.information.at(SlotOf(current)));
    const model::DeviceRuntime& device = records_.runtime.at(current);
    fan_panel_allowed_ = device.sensors || FirmwareAllowsFanPanel(firmware_text_);
    frame_.caption = fmt::format("{} - {}", kProgramTitle, frame_.descriptions[current]);
    frame_.menu.ApplyMenuSet(device.menu_set);
}

void StatusPage::ShowNoDevice() {
    labels_ = StatusPageLabels{};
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
    last_drive_flags_ = kNone;
    last_progress_ = kNone;
}

void StatusPage::DeviceTabClick(std::size_t device) {
    commands_.ShowDevice(device);
    frame_.tab_selected = {device == 0, device == 1};
    commands_.AddressDevice(device);
    tab_switching_ = true;
    SelectDevice();
    DrawStatusPage(true);
    tab_switching_ = false;
}

void StatusPage::DrawSmartVerdicts(std::size_t position) {
    for (std::size_t drive = 0; drive < labels_.drives.size(); ++drive) {
        DriveLabels& labels = labels_.drives[drive];
        labels.smart.clear();
        labels.smart_colour = TextColour::kDefault;
        if (position >= model::kSmartEnclosures) {
            continue;  // only the first two enclosures are read
        }
        const model::DriveSmart& smart = engine_.Smart().drives[position][drive];
        if (!smart.overall_known) {
            continue;
        }
        const model::SmartVerdict verdict = model::SmartVerdictOf(smart.overall);
        labels.smart = SmartVerdictText(verdict);
        static constexpr TextColour kColours[] = {TextColour::kDefault, TextColour::kMaroon,
                                                  TextColour::kRed};
        labels.smart_colour = kColours[static_cast<std::size_t>(verdict)];
    }
}

void StatusPage::ShowSmartVerdicts() {
    if (selection_.published.count != 0) {
        DrawSmartVerdicts(
            std::min<std::size_t>(selection_.selected_device, selection_.published.count - 1));
    }
}

void StatusPage::BuzzerBoxClick(bool checked) {
    if (engine_.FirstPass()) {
        return;
    }
    labels_.buzzer_checked = checked;
    labels_.buzzer_enabled = false;
    commands_.SetBuzzerMute(checked);
}

void StatusPage::WatchBoxClick(std::size_t position, bool checked) {
    const std::size_t other = 1 - position;
    commands_.SetWatched(position, checked);
    frame_.tabs_visible[position] = checked;
    if (checked) {
        if (!engine_.IsWatched(other)) {
            commands_.ShowDevice(position);
            commands_.AddressDevice(position);
        }
    } else {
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
    upgrade_device_ = device;
    frame_.upgrade_tab_selected = {device == 0, device == 1};
    commands_.AddressDevice(device);
    SelectDevice();
    frame_.upgrade_firmware = firmware_text_;
}

}  // namespace raid::pages
