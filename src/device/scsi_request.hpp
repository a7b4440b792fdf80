#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace raid::device {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kCdbLength = 10;
inline constexpr std::uint8_t kOpcodeRead10 = 0x28;
inline constexpr std::uint8_t kOpcodeInquiry = 0x12;
inline constexpr std::uint32_t kReadTimeoutSeconds = 3000;
inline constexpr std::uint32_t kInquiryTimeoutSeconds = 200;
inline constexpr std::uint32_t kInquiryLength = 36;

using Cdb = std::array<std::uint8_t, kCdbLength>;

// One request to an enclosure disk. Only READ(10) and INQUIRY can be built, both moving
// data from the device, so nothing that travels through the transport can write to a disk.
class ScsiRequest {
  public:
    // READ(10): lba most significant byte first in bytes 2-5, count in byte 8 (byte 7 is 0).
    static constexpr ScsiRequest Read10(std::uint32_t lba, std::uint8_t count) {
        Cdb cdb{kOpcodeRead10,
                0x00,
                static_cast<std::uint8_t>(lba >> 24),
                static_cast<std::uint8_t>(lba >> 16),
                static_cast<std::uint8_t>(lba >> 8),
                static_cast<std::uint8_t>(lba),
                0x00,
                0x00,
                count,
                0x00};
        return ScsiRequest(cdb, static_cast<std::uint32_t>(count) * kSectorSize,
                           kReadTimeoutSeconds);
    }

    // Standard INQUIRY for 36 bytes, sent as a 10-byte CDB (byte 4 is the allocation length).
    static constexpr ScsiRequest Inquiry() {
        Cdb cdb{kOpcodeInquiry, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(kInquiryLength),
                0x00,           0x00, 0x00, 0x00, 0x00};
        return ScsiRequest(cdb, kInquiryLength, kInquiryTimeoutSeconds);
    }

    constexpr const Cdb& cdb() const { return cdb_; }
    constexpr std::uint8_t opcode() const { return cdb_[0]; }
    constexpr std::uint32_t transfer_length() const { return transfer_length_; }
    constexpr std::uint32_t timeout_seconds() const { return timeout_seconds_; }
    constexpr bool is_read() const { return opcode() == kOpcodeRead10; }
    // Logical block address of a READ(10); 0 for an INQUIRY.
    constexpr std::uint32_t lba() const {
        if (!is_read()) {
            return 0;
        }
        return static_cast<std::uint32_t>(cdb_[2]) << 24 |
               static_cast<std::uint32_t>(cdb_[3]) << 16 |
               static_cast<std::uint32_t>(cdb_[4]) << 8 | cdb_[5];
    }
    constexpr std::uint8_t sector_count() const { return is_read() ? cdb_[8] : 0; }

  private:
    constexpr ScsiRequest(const Cdb& cdb, std::uint32_t transfer_length,
                          std::uint32_t timeout_seconds)
        : cdb_(cdb), transfer_length_(transfer_length), timeout_seconds_(timeout_seconds) {}

    Cdb cdb_;
    std::uint32_t transfer_length_;
    std::uint32_t timeout_seconds_;
};

}  // namespace raid::device
