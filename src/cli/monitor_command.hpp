#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace raid::cli {

struct MonitorOptions {
    bool simulated = false;
    std::vector<std::string> scenario_files;
    std::string log_dir;                         // empty: the default place
    std::string state_dir;                       // the alerts not yet mailed; empty: the log folder
    std::int64_t remind_seconds = 24 * 60 * 60;  // --remind: a lasting danger again; 0 never
    double duration_s = 0;                       // 0: until interrupted
    bool once = false;         // one discovery and one refresh, then the status bits
    std::uint32_t speed = 1;   // the scenario's timeline runs this many times faster
    std::string exec_program;  // run once per notification
    bool test_alert = false;   // one test notification through every channel, then exit
    bool json = false;
    bool verbose = false;      // also the refresh's progress marks, on stderr
    bool probe_all = false;    // probe every disk, also those not attached through USB
    std::string config_dir;    // --config: the settings folder; empty: the default one
    bool no_mail = false;      // --no-mail: notifications are not mailed
    std::string metrics_file;  // --metrics: node_exporter textfile written after each refresh
    std::string announce_log;  // --announce-log: names the log folder there while running
    std::string trace_file;    // --trace: every disk request written there
    std::string replay_file;   // --replay: the disks answer from this trace, in virtual time
};

// Watches the enclosures headless: discovery, the 5-second refresh, change detection and the
// day log, each new log line printed. Returns raidctl's exit status. A replay runs in the
// virtual time of its trace and ends where the recording ended; a request the recording did
// not make throws device::ReplayMismatch.
int RunMonitor(const MonitorOptions& options);

}  // namespace raid::cli
