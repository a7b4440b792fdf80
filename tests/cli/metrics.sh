#!/usr/bin/env bash
# raidctl monitor --metrics end to end: the node_exporter textfile after a refresh, accepted by
# promtool; each enclosure's and drive's state in it; the SMART verdicts once read; a file that
# cannot be written said once; and the sample alert rules with their unit tests.
# Usage: metrics.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"
repository=$(cd "$(dirname "$0")/../.." && pwd)

# metrics NAME ARGS...: one monitor run writing $work/NAME.prom, checked by promtool.
metrics() {
    local name=$1; shift
    "$raidctl" monitor --log-dir "$work/$name-log" --metrics "$work/$name.prom" "$@" \
        >/dev/null 2>"$work/$name.err"
    promtool check metrics <"$work/$name.prom" >"$work/$name.lint" 2>&1 ||
        fail "promtool refuses the metrics of $name: $(cat "$work/$name.lint")"
}
# sample NAME LINE: the metrics of NAME hold exactly this sample.
sample() {
    grep -qxF -- "$2" "$work/$1.prom" || fail "$1 lacks '$2': $(grep -F "${2%%\{*}" "$work/$1.prom")"
}
labels='device="Device1",path="sim:1",id="sim-disk-1"'

metrics healthy --once --sim
sample healthy "raid_enclosure_up{$labels} 1"
sample healthy "raid_enclosure_health{$labels,health=\"healthy\"} 1"
sample healthy "raid_enclosure_health{$labels,health=\"degraded\"} 0"
sample healthy "raid_enclosure_info{$labels,model=\"SIM-2BAY RAID ENCLOSURE\",firmware=\"1.30.08A\",mode=\"Mirroring(RAID1)\"} 1"
sample healthy "raid_enclosure_temperature_celsius{$labels} 38"
sample healthy "raid_drive_in_service{$labels,drive=\"HDD2\"} 1"
grep -q '^raid_monitor_last_refresh_timestamp_seconds [0-9]' "$work/healthy.prom" ||
    fail "no refresh time in the metrics"

metrics degraded --once --sim "$examples/degraded.json"
sample degraded "raid_enclosure_health{$labels,health=\"degraded\"} 1"
sample degraded "raid_drive_failed{$labels,drive=\"HDD2\"} 1"
sample degraded "raid_drive_failed{$labels,drive=\"HDD1\"} 0"

metrics rebuilding --once --sim "$examples/rebuilding.json"
sample rebuilding "raid_enclosure_health{$labels,health=\"rebuilding\"} 1"
grep -q "^raid_enclosure_rebuild_percent{$labels} [0-9]" "$work/rebuilding.prom" ||
    fail "no rebuild percent while rebuilding"

# The SMART data are read after the first refresh: the next refresh's metrics carry them.
metrics worn --sim "$examples/worn-drives.json" --duration 12
sample worn "raid_drive_smart_verdict{$labels,drive=\"HDD1\"} 1"
sample worn "raid_drive_smart_verdict{$labels,drive=\"HDD2\"} 2"
sample worn "raid_drive_smart_raw{$labels,drive=\"HDD2\",attribute=\"5\",name=\"Reallocated sector count\"} 4080"

# A metrics file that cannot be written: one error line, and the monitor goes on.
"$raidctl" monitor --once --sim --log-dir "$work/bad-log" --metrics /proc/raid.prom \
    >/dev/null 2>"$work/bad.err"
[[ $? -eq 0 ]] || fail "an unwritable metrics file changed the exit status"
[[ $(grep -c 'metrics file /proc/raid.prom' "$work/bad.err") -eq 1 ]] ||
    fail "an unwritable metrics file is not said once: $(cat "$work/bad.err")"

promtool check rules "$repository/packaging/prometheus/raid-console.rules.yml" >"$work/rules" 2>&1 ||
    fail "promtool refuses the alert rules: $(cat "$work/rules")"
promtool test rules "$repository/tests/prometheus/raid-console.rules.test.yml" >"$work/rules" 2>&1 ||
    fail "the alert rules' unit tests fail: $(cat "$work/rules")"

finish metrics
