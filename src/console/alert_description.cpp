/*
 * Fills an alert's texts from the engine's state at the moment it is raised. The mail lines and
 * the desktop notification text come first, from the device list, records and SMART records. The
 * position is then checked against the list and the slot against kSlots before the disk path,
 * enclosure model, SMART text and health verdict are looked up. An out-of-range position or slot
 * leaves only the mail and desktop texts set.
 */
#include "console/alert_description.hpp"

#include <span>

#include "device/command_target.hpp"
#include "mail/notification_composer.hpp"
#include "model/ata_text.hpp"
#include "model/health_verdict.hpp"
#include "model/smart_verdict.hpp"
#include "pages/desktop_alerts.hpp"

namespace raid::console {

void DescribeAlert(events::Alert& alert, const monitor::EngineState& engine,
                   device::StorageInventory& inventory, const platform::WallClock& clock) {
    const events::AlertFacts& facts = alert.facts;
    const model::DeviceList& devices = engine.selection().published;
    const model::EnclosureRecords& records = engine.records();
    const model::SmartRecords& smart = engine.Smart();

    // The mail's lines, whatever the settings suppress: the mail channel decides that itself.
    if (const auto composed =
            mail::ComposeNotification(facts.kind, facts.position, facts.drive < 0 ? 0 : facts.drive,
                                      {devices, records, 0, &smart})) {
        alert.event_text = composed->event_text;
    }
    const pages::DesktopAlert desktop = pages::DescribeAlert(
        facts.kind, facts.position, facts.drive < 0 ? 0 : facts.drive, devices, records, smart);
    alert.title = desktop.title;
    alert.body = desktop.body;
    alert.critical = desktop.critical;

    // The position must lie within both the published count and the entries array.
    if (facts.position >= devices.count || facts.position >= devices.entries.size()) {
        return;
    }
    const auto slot =
        static_cast<std::uint8_t>(devices.entries[facts.position] & device::kEntryDriveMask);
    // The slot indexes the record arrays, which hold kSlots entries.
    if (slot >= model::kSlots) {
        return;
    }
    if (const auto disk = inventory.PhysicalDisk(slot)) {
        alert.disk = disk->path;
    }
    const model::InfoRecord& info = records.information[slot];
    alert.enclosure = model::TrimmedField(model::UnswapAtaText(
        std::span(info).subspan(model::info::kModel, model::info::kModelSize)));
    if (facts.drive >= 0) {
        if (const model::DriveSmart* read =
                model::KnownSmartDrive(smart, facts.position, facts.drive)) {
            // SMART text goes only with alert kinds that name a drive, and never with kHddFail.
            if (events::KindInfo(facts.kind).names_drive &&
                facts.kind != events::MailEventKind::kHddFail) {
                alert.smart_text = model::SmartAlertText(facts.drive, *read);
            }
        }
    }
    // A removed enclosure gets the gone verdict stamped with the current hour and minute. Any
    // other alert is judged as the status command judges it.
    const model::HealthVerdict verdict =
        facts.kind == events::MailEventKind::kDeviceRemoved
            ? model::GoneVerdict(facts.position, clock.Now().hour, clock.Now().minute)
            : model::JudgeHealth(records.status[slot], records.runtime.at(facts.position).reads,
                                 model::SmartFindingsOf(smart, facts.position));
    alert.health = verdict.health;
    alert.verdict = verdict.text;
    alert.action = verdict.action;
}

}  // namespace raid::console
