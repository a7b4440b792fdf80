#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/status_decoder.hpp"
#include "model/status_layout.hpp"
#include "support/ata_text.hpp"

namespace raid::testing {

// A drive-status answer reporting the record's drives, texts and capacities unchanged, with
// these state codes.
inline model::Answer DriveStatusAnswer(const model::StatusSector& record, std::uint8_t first,
                                       std::uint8_t second) {
    namespace status = model::status;
    namespace answer = model::answer;
    model::Answer a{};
    a[answer::kModeByte] = 2;  // mirroring
    const std::array<std::uint8_t, 2> codes{first, second};
    for (std::size_t d = 0; d < 2; ++d) {
        const status::DriveFields& fields = status::kDrives[d];
        const std::size_t block = answer::kPortBlocks[d];
        a[block + answer::kPortState] = codes[d];
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(fields.model), status::kModelSize,
                    a.begin() + static_cast<std::ptrdiff_t>(block + answer::kPortModel));
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(fields.serial),
                    status::kSerialSize,
                    a.begin() + static_cast<std::ptrdiff_t>(block + answer::kPortSerial));
        for (std::size_t i = 0; i < status::kCapacitySize; ++i) {
            a[block + answer::kPortCapacity + i] =
                record[fields.capacity + status::kCapacitySize - 1 - i];
        }
    }
    return a;
}

// Gives both drives these state codes, as a refresh that read them would: through the decoder,
// which fills driveFlags and activityFlags from them.
inline void SetStates(model::StatusSector& record, std::uint8_t first, std::uint8_t second) {
    model::DeviceRuntime device;
    model::DecodeDriveStatus(DriveStatusAnswer(record, first, second), device, record);
}

// Puts a drive's model, serial number and capacity into the record.
inline void SetDrive(model::StatusSector& record, int drive, std::string_view model,
                     std::string_view serial, std::uint64_t capacity) {
    namespace status = model::status;
    const status::DriveFields& fields = status::kDrives[static_cast<std::size_t>(drive)];
    PutAta(record, fields.model, model, status::kModelSize);
    PutAta(record, fields.serial, serial, status::kSerialSize);
    model::WriteLittleEndian(record, fields.capacity, status::kCapacitySize, capacity);
}

}  // namespace raid::testing
