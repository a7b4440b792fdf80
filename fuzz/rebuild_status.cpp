// The controller's rebuild-status answer, decoded into a status record as the refresh does
// while a rebuild runs, and as discovery fills the capacity of a mirror from it; then shown.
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
    device.rebuild_active = (switches & 0x01) != 0;
    device.port_swap = (switches & 0x02) != 0;
    model::StatusSector record = input.Block<model::kRecordSize>();
    const model::Answer answer = input.Block<model::kRecordSize>();
    (void)model::DecodeRebuildStatus(answer, device, record);
    fuzz::ShowStatusRecord(record);

    model::StatusSector filled = record;
    const model::InfoRecord info{};
    model::FillSystemCapacity(filled, info, (switches & 0x04) != 0, &answer);
    fuzz::ShowStatusRecord(filled);
    return 0;
}
