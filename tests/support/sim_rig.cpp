/*
 * Keeps one opcode tally for the whole test binary. Each SimRig adds its disks' request counts
 * when it is destroyed, and a global test environment checks the tally after the last test. Only
 * READ(10) and INQUIRY may appear; any other opcode fails the run.
 */
#include "support/sim_rig.hpp"

#include <gtest/gtest.h>

#include <array>
#include <iostream>

namespace raid::testing {

namespace {

struct RunAudit {
    std::array<std::uint64_t, 256> opcodes{};
};

// A function-local static, so the tally exists on first use whatever the order of static
// initialization across files.
RunAudit& Audit() {
    static RunAudit audit;
    return audit;
}

// Checked once after every test of the binary has run.
class OpcodeAuditEnvironment final : public ::testing::Environment {
  public:
    void TearDown() override {
        const auto& opcodes = Audit().opcodes;
        std::uint64_t total = 0;
        for (int op = 0; op < 256; ++op) {
            total += opcodes[op];
            if (op != device::kOpcodeRead10 && op != device::kOpcodeInquiry) {
                EXPECT_EQ(opcodes[op], 0u) << "a disk request carried opcode 0x" << std::hex << op;
            }
        }
        if (total > 0) {
            std::cout << "[ audit    ] disk requests in this run: "
                      << opcodes[device::kOpcodeRead10] << " READ(10), "
                      << opcodes[device::kOpcodeInquiry] << " INQUIRY, "
                      << total - opcodes[device::kOpcodeRead10] - opcodes[device::kOpcodeInquiry]
                      << " other\n";
        }
    }
};

// Registered during static initialization, before main runs the tests; googletest owns the
// environment from here.
[[maybe_unused]] ::testing::Environment* const kAuditEnvironment =
    ::testing::AddGlobalTestEnvironment(new OpcodeAuditEnvironment);

}  // namespace

void AuditRequests(const sim::SimulatedDisks& disks) {
    for (int op = 0; op < 256; ++op) {
        Audit().opcodes[op] += disks.opcode_count(static_cast<std::uint8_t>(op));
    }
}

// Members are built in their declaration order, so the clock exists before the disks and the
// transport take it.
SimRig::SimRig(const sim::Scenario& scenario, std::uint8_t drive)
    : disks(scenario, clock),
      transport(disks, clock),
      target(device::PhysicalDrive(drive)),
      channel(transport, clock, pump, target) {
    disks.set_recording(true);  // the tests read back the sector sequences
}

SimRig::~SimRig() {
    AuditRequests(disks);
}

std::vector<std::uint32_t> SimRig::ReadLbas() const {
    std::vector<std::uint32_t> lbas;
    for (const auto& r : disks.requests()) {
        if (r.cdb[0] == device::kOpcodeRead10) {
            // Bytes 2 to 5 of the CDB hold the LBA, most significant first: 00 00 01 02 gives
            // 0x102, or 258.
            lbas.push_back(static_cast<std::uint32_t>(r.cdb[2]) << 24 |
                           static_cast<std::uint32_t>(r.cdb[3]) << 16 |
                           static_cast<std::uint32_t>(r.cdb[4]) << 8 | r.cdb[5]);
        }
    }
    return lbas;
}

// Decodes the whole request record again on every call.
std::size_t SimRig::ReadsOf(std::uint32_t lba) const {
    std::size_t n = 0;
    for (const std::uint32_t l : ReadLbas()) {
        n += l == lba ? 1 : 0;
    }
    return n;
}

}  // namespace raid::testing
