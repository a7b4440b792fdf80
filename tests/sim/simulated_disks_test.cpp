// The disk backend side of the simulation: opening by selector, decoding CDBs, the request
// record and the opcode counts.
#include "sim/simulated_disks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sim_test_bench.hpp"

namespace raid::sim {
namespace {

using testing::Bench;
using testing::Sector;

// Drive 5 is not in the default scenario, and no volume E: exists there, so both opens fail with
// an error naming the selector.
TEST(SimDisks, OpenRefusesWhatIsNotAListedPhysicalDrive) {
    platform::VirtualClock clock;
    SimulatedDisks disks(DefaultScenario(), clock);
    struct Case {
        device::DiskSelector selector;
        const char* error_part;
    };
    for (const Case c : {Case{device::PhysicalDrive(5), "physical drive 5 cannot be opened"},
                         Case{device::Volume('E'), "volume E: cannot be opened"}}) {
        const auto open = disks.Open(c.selector);
        EXPECT_FALSE(open.ok());
        EXPECT_NE(open.error.find(c.error_part), std::string::npos) << open.error;
    }
    const auto open = disks.Open(device::PhysicalDrive(0));
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(disks.open_handles(), 1u);
    // Once the handle is closed, a read through it must return an error rather than data.
    disks.Close(open.handle);
    EXPECT_EQ(disks.open_handles(), 0u);
    Sector sector{};
    EXPECT_NE(disks.Execute(open.handle, device::ScsiRequest::Read10(0, 1), sector), std::nullopt);
}

TEST(SimDisks, OnlyReadAndInquiryAreServedAndEveryOpcodeIsCounted) {
    // The clock starts at 5000 ms, so the Inquiry after Advance(7) is stamped 5007.
    platform::VirtualClock clock(5000);
    SimulatedDisks disks(DefaultScenario(), clock);
    disks.set_recording(true);
    const auto handle = disks.Open(device::PhysicalDrive(1)).handle;
    std::array<std::uint8_t, 512> buffer{};
    // WRITE(10) for block 0x10 and TEST UNIT READY both get an error, yet each is still counted
    // and recorded, with ok false.
    const device::Cdb write10 = {0x2A, 0, 0, 0, 0, 0x10, 0, 0, 1, 0};
    const device::Cdb test_unit_ready = {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_NE(disks.ExecuteCdb(handle, write10, 512, buffer), std::nullopt);
    EXPECT_NE(disks.ExecuteCdb(handle, test_unit_ready, 0, buffer), std::nullopt);
    EXPECT_EQ(disks.Execute(handle, device::ScsiRequest::Read10(0x10, 1), buffer), std::nullopt);
    clock.Advance(7);
    EXPECT_EQ(disks.Execute(handle, device::ScsiRequest::Inquiry(), buffer), std::nullopt);

    // Four requests: the two refused opcodes make up the foreign count, while the Read10 records
    // disk 1 and a 512-byte transfer.
    EXPECT_EQ(disks.request_count(), 4u);
    EXPECT_EQ(disks.opcode_count(0x2A), 1u);
    EXPECT_EQ(disks.opcode_count(0x28), 1u);
    EXPECT_EQ(disks.foreign_opcode_count(), 2u);
    const auto& record = disks.requests();
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[0].cdb, write10);
    EXPECT_FALSE(record[0].ok);
    EXPECT_EQ(record[2].transfer_length, 512u);
    EXPECT_EQ(record[2].disk, 1);
    EXPECT_EQ(record[3].time_ms, 5007u);
    EXPECT_TRUE(record[3].ok);
}

// A monitor left running on the simulated enclosure reads about 600,000 sectors a day: unless
// a record is asked for, nothing of them is kept, and the counts still show every opcode.
TEST(SimDisks, ALongRunKeepsNoRecordButCountsEveryRequest) {
    platform::VirtualClock clock;
    SimulatedDisks disks(DefaultScenario(), clock);
    const auto handle = disks.Open(device::PhysicalDrive(1)).handle;
    std::array<std::uint8_t, 512> buffer{};
    // Recording is off by default, so none of these reads is kept, yet every one is counted.
    constexpr std::uint64_t kReads = 200000;
    for (std::uint64_t i = 0; i < kReads; ++i) {
        ASSERT_EQ(disks.Execute(handle, device::ScsiRequest::Read10(0x10, 1), buffer),
                  std::nullopt);
        clock.Advance(1);
    }
    const device::Cdb write10 = {0x2A, 0, 0, 0, 0, 0x10, 0, 0, 1, 0};
    EXPECT_NE(disks.ExecuteCdb(handle, write10, 512, buffer), std::nullopt);
    // A write on an unknown handle is still counted, which is why the write count is 2 and the
    // total is kReads + 2.
    EXPECT_NE(disks.ExecuteCdb(device::DiskHandle{9999}, write10, 512, buffer), std::nullopt);

    EXPECT_TRUE(disks.requests().empty());
    EXPECT_EQ(disks.request_count(), kReads + 2);
    EXPECT_EQ(disks.opcode_count(device::kOpcodeRead10), kReads);
    EXPECT_EQ(disks.opcode_count(0x2A), 2u);
    EXPECT_EQ(disks.foreign_opcode_count(), 2u);

    // Asked for, the record keeps what comes from then on, until it is turned off again.
    disks.set_recording(true);
    EXPECT_EQ(disks.Execute(handle, device::ScsiRequest::Inquiry(), buffer), std::nullopt);
    disks.set_recording(false);
    EXPECT_EQ(disks.Execute(handle, device::ScsiRequest::Read10(0x10, 1), buffer), std::nullopt);
    ASSERT_EQ(disks.requests().size(), 1u);
    EXPECT_EQ(disks.requests()[0].cdb[0], device::kOpcodeInquiry);
    EXPECT_EQ(disks.request_count(), kReads + 4);
}

TEST(SimDisks, InquiryCarriesTheScenarioTexts) {
    // The bench opens drive 1 by default; the vendor is at bytes 8-15, the product at 16-31 and
    // the revision at 32-35 of the standard INQUIRY data.
    Bench bench;
    std::array<std::uint8_t, 36> data{};
    ASSERT_EQ(bench.disks.Execute(bench.handle, device::ScsiRequest::Inquiry(), data),
              std::nullopt);
    EXPECT_EQ(data[0], 0x00);  // a direct-access device
    EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "SIMRAID ");
    EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 32), "DUAL BAY RAID   ");
    EXPECT_EQ(std::string(data.begin() + 32, data.end()), "0130");
}

// Plain content never looks like a reply, whatever the sector, on either kind of disk.
TEST(SimDisks, PlainSectorsCarryNoMarkers) {
    for (const std::uint8_t drive : {0, 1}) {
        Bench bench(DefaultScenario(), drive);
        // Each plain sector begins with its own LBA, little-endian, so sector 0x43 starts 43 00 00
        // 00; this holds up to 0xFFFFFFFF.
        for (const std::uint32_t lba : {0x0u, 0x11u, 0x43u, 0x5F5Fu, 0x5FFFu, 0xFFFFFFFFu}) {
            Sector sector{};
            ASSERT_TRUE(bench.Read(lba, sector));
            EXPECT_FALSE(testing::MarkerPair(sector)) << "drive " << int{drive} << " lba " << lba;
            EXPECT_EQ(testing::LittleEndian(std::span(sector).first(4)), lba);
        }
    }
}

TEST(SimDisks, BadTransferLengthsAreRefused) {
    Bench bench;
    std::array<std::uint8_t, 1024> two{};
    const device::Cdb read_two = {0x28, 0, 0, 0, 0, 0x10, 0, 0, 2, 0};
    EXPECT_EQ(bench.disks.ExecuteCdb(bench.handle, read_two, 1024, two), std::nullopt);
    // The second block starts with its own LBA, 0x11, so byte 512 is 0x11.
    EXPECT_EQ(two[512], 0x11);  // the second sector is sector 0x11
    // A 512-byte transfer against a CDB asking for two blocks is refused, as is 2048 bytes for a
    // 1024-byte buffer.
    EXPECT_NE(bench.disks.ExecuteCdb(bench.handle, read_two, 512, two),
              std::nullopt);  // CDB says two
    EXPECT_NE(bench.disks.ExecuteCdb(bench.handle, read_two, 2048, two),
              std::nullopt);  // buffer too small
}

}  // namespace
}  // namespace raid::sim
