// The controller's drive-status answer, decoded into an enclosure's status record as the
// refresh and discovery do, then shown.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "model/status_decoder.hpp"
#include "status_record_texts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace raid;
    fuzz::FuzzInput input(data, size);
    const std::uint8_t switches = input.Byte();
    model::DeviceRuntime device;
    device.port_swap = (switches & 0x01) != 0;
    device.rebuild_active = (switches & 0x02) != 0;
    const auto form =
        (switches & 0x04) != 0 ? model::DecodeForm::kDiscovery : model::DecodeForm::kRefresh;
    const std::uint8_t slot = input.Byte();
    // The record as an earlier answer left it, then the answer.
    model::StatusSector record = input.Block<model::kRecordSize>();
    const model::Answer answer = input.Block<model::kRecordSize>();
    model::DecodeDriveStatus(answer, device, record, form, slot);
    fuzz::ShowStatusRecord(record);
    return 0;
}
