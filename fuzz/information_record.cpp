// The controller-information answer: the identification rule on its firmware field, its
// firmware and model texts, and the sensors, buzzer, schedule and capacity it puts into the
// status record; then the record shown.
#include <cstddef>
#include <cstdint>
#include <span>

#include "discovery/enclosure_identity.hpp"
#include "fuzz_input.hpp"
#include "model/ata_text.hpp"
#include "model/status_decoder.hpp"
#include "model/status_text.hpp"
#include "status_record_texts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace raid;
    fuzz::FuzzInput input(data, size);
    const std::uint8_t switches = input.Byte();
    model::DeviceRuntime device;
    device.features = input.Byte();
    device.sensors = (switches & 0x01) != 0;
    device.buzzer_refresh = (switches & 0x02) != 0;
    model::StatusSector record = input.Block<model::kRecordSize>();
    const model::InfoRecord info = input.Block<model::kRecordSize>();

    const std::span<const std::uint8_t> all(info);
    (void)discovery::TakenAsEnclosure(
        all.subspan<model::info::kFirmware, model::info::kFirmwareSize>());
    (void)model::InfoFirmwareText(info);
    (void)model::FirmwareText(all.subspan<model::answer::kFirmware, model::info::kFirmwareSize>());
    (void)model::Latin1ToUtf8(
        model::UnswapAtaText(all.subspan(model::info::kModel, model::info::kModelSize)));

    model::DecodeControllerInfo(info, device, record, (switches & 0x04) != 0);
    model::FillSystemCapacity(record, info, (switches & 0x08) != 0, nullptr);
    fuzz::ShowStatusRecord(record);
    return 0;
}
