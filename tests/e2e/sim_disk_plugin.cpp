// An nbdkit plugin that serves the disks of a simulated scenario over NBD, so that a virtual
// machine's real kernel and USB storage stack stand between raidctl and the controller model.
//
//   nbdkit -U SOCKET build/tests/e2e/raid-sim-disk.so [scenario=FILE] [record=FILE]
//
// The export name is the physical drive number of the scenario's disk ("0" to "9"). Every
// read becomes one READ(10) of the simulated disks at the same sector and length, so the
// controller model sees exactly the sector numbers the guest's requests carry. Writes, trims
// and zeroing are refused and counted: the console must never write. When nbdkit unloads the
// plugin it writes the record FILE: one JSON line per request the disks received
// ({"disk","lba","sectors","t_ms","ok"}), then one summary line with the refused writes and
// each controller's packet counts.
#define NBDKIT_API_VERSION 2
#include <nbdkit-plugin.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "device/disk_selector.hpp"
#include "device/scsi_request.hpp"
#include "platform/clock.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_disks.hpp"

namespace {

using raid::device::kSectorSize;

constexpr std::uint64_t kExportSectors = 0x20000;  // 64 MiB: past every sector a command uses
constexpr std::uint64_t kExportBytes = kExportSectors * kSectorSize;
static_assert(kExportBytes % 4096 == 0, "whole pages, so the guest reads its page cache whole");
constexpr std::uint32_t kMaxSectorsPerRead = 0xFFFF;  // the 16-bit count of READ(10)
constexpr std::size_t kReadLbaByte = 2;
constexpr std::size_t kReadCountHighByte = 7;
constexpr std::size_t kReadCountByte = 8;

// nbdkit's callbacks carry no context of their own but the connection handle, so the plugin's
// state lives here, made in config_complete and dropped at unload.
struct PluginState {
    std::string scenario_path;
    std::string record_path;
    raid::platform::SystemClock clock;
    std::unique_ptr<raid::sim::SimulatedDisks> disks;
    std::mutex mutex;  // guards the counts below
    std::uint64_t writes_refused = 0;
    std::uint64_t unaligned_reads = 0;
};
PluginState* g_state = nullptr;

struct Connection {
    std::uint8_t drive = 0;
    raid::device::DiskHandle handle = raid::device::kInvalidDisk;
};

void Load() {
    g_state = new PluginState;
}

void WriteRecord() {
    std::ofstream out(g_state->record_path, std::ios::trunc);
    if (!out) {
        nbdkit_error("cannot write the record %s: %s", g_state->record_path.c_str(),
                     std::strerror(errno));
        return;
    }
    const auto& disks = *g_state->disks;
    for (const auto& r : disks.requests()) {
        const std::uint32_t lba = static_cast<std::uint32_t>(r.cdb[kReadLbaByte]) << 24 |
                                  static_cast<std::uint32_t>(r.cdb[kReadLbaByte + 1]) << 16 |
                                  static_cast<std::uint32_t>(r.cdb[kReadLbaByte + 2]) << 8 |
                                  r.cdb[kReadLbaByte + 3];
        const std::uint32_t sectors =
            static_cast<std::uint32_t>(r.cdb[kReadCountHighByte]) << 8 | r.cdb[kReadCountByte];
        out << nlohmann::json{{"disk", r.disk ? int{*r.disk} : -1},
                              {"opcode", r.cdb[0]},
                              {"lba", lba},
                              {"sectors", sectors},
                              {"t_ms", r.time_ms},
                              {"ok", r.ok}}
                   .dump()
            << '\n';
    }
    nlohmann::json controllers = nlohmann::json::object();
    for (std::uint8_t d = 0; d <= raid::sim::kMaxPhysicalDrive; ++d) {
        if (const auto* c = disks.enclosure(d)) {
            const auto s = c->stats();
            controllers[std::to_string(d)] = {{"packets", s.packets},
                                              {"answered", s.answered},
                                              {"bad_checksums", s.bad_checksums},
                                              {"bad_headers", s.bad_headers},
                                              {"abandoned", s.abandoned}};
        }
    }
    out << nlohmann::json{{"summary", true},
                          {"requests", disks.request_count()},
                          {"foreign_opcodes", disks.foreign_opcode_count()},
                          {"writes_refused", g_state->writes_refused},
                          {"unaligned_reads", g_state->unaligned_reads},
                          {"controllers", controllers}}
               .dump()
        << '\n';
}

void Unload() {
    if (g_state->disks && !g_state->record_path.empty()) {
        WriteRecord();
    }
    delete g_state;
    g_state = nullptr;
}

int Config(const char* key, const char* value) {
    const std::string_view k(key);
    if (k == "scenario") {
        g_state->scenario_path = value;
    } else if (k == "record") {
        g_state->record_path = value;
    } else {
        nbdkit_error("unknown parameter '%s' (scenario=FILE, record=FILE)", key);
        return -1;
    }
    return 0;
}

int ConfigComplete() {
    try {
        const auto scenario = g_state->scenario_path.empty()
                                  ? raid::sim::DefaultScenario()
                                  : raid::sim::LoadScenarioFile(g_state->scenario_path);
        g_state->disks = std::make_unique<raid::sim::SimulatedDisks>(scenario, g_state->clock);
        g_state->disks->set_recording(!g_state->record_path.empty());
    } catch (const std::exception& e) {
        nbdkit_error("%s", e.what());
        return -1;
    }
    return 0;
}

void* Open(int /*readonly*/) {
    const std::string_view name = nbdkit_export_name();
    unsigned drive = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), drive);
    if (ec != std::errc{} || end != name.data() + name.size() ||
        drive > raid::sim::kMaxPhysicalDrive) {
        nbdkit_error("export '%.*s': name a physical drive number, 0 to %d",
                     static_cast<int>(name.size()), name.data(), raid::sim::kMaxPhysicalDrive);
        return nullptr;
    }
    auto opened =
        g_state->disks->Open(raid::device::PhysicalDrive(static_cast<std::uint8_t>(drive)));
    if (!opened.ok()) {
        nbdkit_error("export %u: %s", drive, opened.error.c_str());
        return nullptr;
    }
    return new Connection{static_cast<std::uint8_t>(drive), opened.handle};
}

void Close(void* handle) {
    auto* connection = static_cast<Connection*>(handle);
    g_state->disks->Close(connection->handle);
    delete connection;
}

int64_t GetSize(void*) {
    return static_cast<int64_t>(kExportBytes);
}

// Writable as far as the protocol goes, so that any write the guest makes reaches the plugin
// and is counted, then refused.
int CanWrite(void*) {
    return 1;
}

int Pread(void* handle, void* buf, uint32_t count, uint64_t offset, uint32_t /*flags*/) {
    const auto* connection = static_cast<Connection*>(handle);
    if (count % kSectorSize != 0 || offset % kSectorSize != 0) {
        std::lock_guard lock(g_state->mutex);
        ++g_state->unaligned_reads;
        nbdkit_error("read of %u bytes at %llu is not in whole sectors", count,
                     static_cast<unsigned long long>(offset));
        nbdkit_set_error(EINVAL);
        return -1;
    }
    auto* bytes = static_cast<std::uint8_t*>(buf);
    std::uint64_t lba = offset / kSectorSize;
    std::uint64_t left = count / kSectorSize;
    while (left > 0) {
        const auto sectors =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kMaxSectorsPerRead));
        const raid::device::Cdb cdb{raid::device::kOpcodeRead10,
                                    0x00,
                                    static_cast<std::uint8_t>(lba >> 24),
                                    static_cast<std::uint8_t>(lba >> 16),
                                    static_cast<std::uint8_t>(lba >> 8),
                                    static_cast<std::uint8_t>(lba),
                                    0x00,
                                    static_cast<std::uint8_t>(sectors >> 8),
                                    static_cast<std::uint8_t>(sectors),
                                    0x00};
        const std::uint32_t length = sectors * static_cast<std::uint32_t>(kSectorSize);
        const auto error = g_state->disks->ExecuteCdb(connection->handle, cdb, length,
                                                      std::span<std::uint8_t>(bytes, length));
        if (error) {
            nbdkit_error("drive %u, read at sector %llu: %s", connection->drive,
                         static_cast<unsigned long long>(lba), error->describe().c_str());
            nbdkit_set_error(EIO);
            return -1;
        }
        bytes += length;
        lba += sectors;
        left -= sectors;
    }
    return 0;
}

int RefuseWrite(void* handle) {
    const auto* connection = static_cast<Connection*>(handle);
    std::lock_guard lock(g_state->mutex);
    ++g_state->writes_refused;
    nbdkit_error("drive %u: a write reached the disk and was refused", connection->drive);
    nbdkit_set_error(EPERM);
    return -1;
}
int Pwrite(void* handle, const void*, uint32_t, uint64_t, uint32_t) {
    return RefuseWrite(handle);
}
int Trim(void* handle, uint32_t, uint64_t, uint32_t) {
    return RefuseWrite(handle);
}
int Zero(void* handle, uint32_t, uint64_t, uint32_t) {
    return RefuseWrite(handle);
}
int CanTrim(void*) {
    return 1;
}
int CanZero(void*) {
    return 1;
}

nbdkit_plugin MakePlugin() {
    nbdkit_plugin p{};
    p.name = "raidsim";
    p.longname = "simulated RAID enclosure disks";
    p.description = "Serves the disks of a simulated scenario; refuses and counts writes.";
    p.load = Load;
    p.unload = Unload;
    p.config = Config;
    p.config_complete = ConfigComplete;
    p.config_help =
        "scenario=FILE  the scenario (default: the built-in one)\n"
        "record=FILE    where to write every request and the counts at exit";
    p.open = Open;
    p.close = Close;
    p.get_size = GetSize;
    p.can_write = CanWrite;
    p.can_trim = CanTrim;
    p.can_zero = CanZero;
    p.pread = Pread;
    p.pwrite = Pwrite;
    p.trim = Trim;
    p.zero = Zero;
    return p;
}

nbdkit_plugin plugin = MakePlugin();

}  // namespace

#define THREAD_MODEL NBDKIT_THREAD_MODEL_SERIALIZE_ALL_REQUESTS
NBDKIT_REGISTER_PLUGIN(plugin)
