#!/usr/bin/env bash
# raidctl status and scan end to end on every example scenario: the JSON, the texts and the
# exit status bits (8 a drive failed, 16 a drive absent or inserted, 32 a rebuild runs).
# Usage: status.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

# status_json WANT_EXIT ARGS...: runs status --json, checks the exit status, keeps the JSON.
status_json() {
    local want=$1; shift
    "$raidctl" status --json --no-wait "$@" >"$work/out.json" 2>"$work/err"
    local got=$?
    [[ $got -eq $want ]] || fail "status $* exited $got, expected $want: $(cat "$work/err")"
}
# check JQ_FILTER EXPECTED: the filter applied to the last JSON gives EXPECTED.
check() {
    local got
    got=$(jq -r "$1" "$work/out.json" 2>&1)
    [[ $got == "$2" ]] || fail "$1 is '$got', expected '$2' (status $last)"
}

last="--sim"
status_json 0 --sim
check '.enclosures | length' 1
check '.enclosures[0] | [.device, .mode, .capacity_text, .rebuild_status] | join("|")' \
      'Device1|Mirroring(RAID1)|1863 GB|none'
check '.enclosures[0] | [.fan_rpm, .temperature, (.rebuild_percent | tostring)] | join("|")' '2000|38|null'
check '.enclosures[0].drives | map(.state) | join("|")' 'in service|in service'
check '.enclosures[0].drives[0] | [.model, .serial, .capacity_sectors] | join("|")' \
      'SimTech SD2000 2TB SATA|SD2K0A1B0001|3907029168'
check '.enclosures[0] | keys | join(",")' \
      'capacity_sectors,capacity_text,device,drive_number,drives,fan_rpm,firmware,marker_pair,mode,model,path,rebuild_percent,rebuild_status,stable_id,temperature'

last=degraded; status_json 8 --sim "$examples/degraded.json"
check '.enclosures[0].drives | map(.state) | join("|")' 'in service|failed'

last=rebuilding; status_json 32 --sim "$examples/rebuilding.json"
check '.enclosures[0] | [.rebuild_status, .rebuild_percent] | join("|")' 'rebuilding|25'

last=two; status_json 0 --sim "$examples/two-enclosures.json"
check '.enclosures | map(.device + "@" + (.drive_number | tostring)) | join(",")' 'Device1@1,Device2@3'
check '.enclosures[1] | [.mode, .firmware, .marker_pair, (.fan_rpm | tostring)] | join("|")' \
      'Striping(RAID0)|140403.1|1|2450'

last=several; status_json 40 --sim "$examples/degraded.json" --sim "$examples/rebuilding.json"
check '.enclosures | map(.drive_number) | join(",")' '1,2'
status_json 32 --sim "$examples/degraded.json" --sim "$examples/rebuilding.json" --device 2
check '.enclosures | map(.drive_number) | join(",")' '2'

status_json 2 --sim "$examples/no-enclosure.json"
grep -q '^raidctl: no enclosure found$' "$work/err" || fail "no 'no enclosure found' line"
status_json 2 --sim "$examples/silent-controller.json"
has err '^raidctl: sim:0: not probed: attached through SATA, .*--probe-all'
has err '^raidctl: sim:1: no answer to the enclosure probe \(0xF2 no valid reply in time\).*switch the enclosure off and on again'
has err '^raidctl: no enclosure found$'
status_json 2 --sim "$examples/no-enclosure.json" --probe-all
has err '^raidctl: sim:0: no answer to the enclosure probe'

# A device path that does not open: its own open error and remedy, not "no enclosure found".
expect 2 status --device /dev/nonexistent-raid-disk
has err '^raidctl: cannot open /dev/nonexistent-raid-disk: No such file or directory: the disk is not there'
! grep -q 'no enclosure found' "$work/err" || fail "an open error reported as no enclosure found"

# probe and discovery take the same disk for the same thing, for the same reason.
expect 2 probe --sim "$examples/plain-bridge.json"
has out '^Enclosure: +no, answers with marker pair 0$'
probe_reason=$(sed -n 's/^raidctl: .* is not taken as an enclosure: //p' "$work/err")
[[ $probe_reason == *"marks a plain bridge"* ]] || fail "probe gives no reason: $(cat "$work/err")"
expect 2 scan --json --no-wait --sim "$examples/plain-bridge.json"
[[ $(jq -r '.disks[1].result' "$work/out") == "$probe_reason" ]] ||
    fail "scan says \"$(jq -r '.disks[1].result' "$work/out")\", probe \"$probe_reason\""
[[ $(jq -r '.disks | map(.transport) | join(",")' "$work/out") == "SATA,USB,unknown" ]] ||
    fail "scan lists the wrong transports: $(cat "$work/out")"
expect 2 status --no-wait --sim "$examples/plain-bridge.json" --device sim:1
grep -qxF "raidctl: sim:1: $probe_reason" "$work/err" || fail "status --device sim:1: $(cat "$work/err")"
status_json 1 --sim "$work/missing.json"
grep -q 'missing.json' "$work/err" || fail "the missing scenario file is not named"

"$raidctl" status --sim >"$work/out.txt" 2>&1 || fail "status --sim failed"
grep -qE '^  HDD2: +in service, SimTech SD2000 2TB SATA, serial SD2K0A1B0002, 1863 GB \(3907029168 sectors\)$' \
    "$work/out.txt" || fail "status text lacks the HDD2 line: $(cat "$work/out.txt")"

"$raidctl" scan --json --no-wait --sim "$examples/two-enclosures.json" >"$work/out.json" 2>"$work/err" ||
    fail "scan failed: $(cat "$work/err")"
last=scan
check '.disks | length' 4
check '.enclosures | map(.entry) | join(",")' '0x41,0x43'
check '.enclosures | map(.marker_pair | tostring) | join(",")' '0,1'

finish status
