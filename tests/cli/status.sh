#!/usr/bin/env bash
# raidctl status and scan end to end on every example scenario: the JSON, the texts, the
# verdict and the exit status bits (4 a status read failed, 8 a drive failed, 16 a drive absent
# or inserted, 32 a rebuild runs).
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
      'action,capacity_sectors,capacity_text,device,drive_number,drives,failed_reads,fan_rpm,firmware,health,marker_pair,mode,model,path,rebuild_percent,rebuild_status,stable_id,temperature,verdict'
check '.enclosures[0] | [.health, .verdict, (.failed_reads | length), (.action | tostring)] | join("|")' \
      'healthy|Healthy|0|null'

# The SMART verdict only with --smart: a failed drive has none; worn drives set bits 64 and 128.
check '.enclosures[0].drives | map(.smart | tostring) | join("|")' 'null|null'
last="--smart"; status_json 0 --sim --smart
check '.enclosures[0].drives | map(.smart) | join("|")' 'Good|Good'
last="worn --smart"; status_json 192 --sim "$examples/worn-drives.json" --smart
check '.enclosures[0].drives | map(.smart) | join("|")' 'Warning|Error'
# SMART trouble on drives in service is the enclosure's verdict, naming drive, attribute and serial.
check '.enclosures[0] | [.health, .verdict, .action] | join("|")' \
      'attention|Attention: HDD1 SMART Warning, C5-Current pending sector count (serial SD2K0A1B0001); HDD2 SMART Error, 05-Reallocated sector count (serial SD2K0A1B0002)|Back up the data now and replace HDD2: it reports failing'
"$raidctl" status --no-wait --sim "$examples/worn-drives.json" --smart 2>&1 |
    grep -q 'HDD2: .*sectors), SMART Error$' || fail "status --smart text lacks the HDD2 verdict"

last=degraded; status_json 8 --sim "$examples/degraded.json"
check '.enclosures[0].drives | map(.state) | join("|")' 'in service|failed'
status_json 8 --sim "$examples/degraded.json" --smart
check '.enclosures[0].drives | map(.smart | tostring) | join("|")' 'Good|null'
check '.enclosures[0] | [.health, .verdict, .action] | join("|")' \
      'degraded|Degraded: HDD2 failed (serial SD2K0A1B0002)|Replace HDD2 (serial SD2K0A1B0002): the array has no redundancy'

last=rebuilding; status_json 32 --sim "$examples/rebuilding.json"
check '.enclosures[0] | [.rebuild_status, .rebuild_percent] | join("|")' 'rebuilding|25'
check '.enclosures[0] | [.health, .verdict] | join("|")' \
      'rebuilding|Rebuilding: 25 %, onto HDD2 (serial SD2K0A1B0177)'

# An absent drive is absent, with nothing made up for its model, serial and capacity.
echo '{"disks": [{"drive": 1, "type": "enclosure", "drives": [{"state": "absent"}, {}]}]}' \
    >"$work/absent.json"
last=absent; status_json 16 --sim "$work/absent.json"
check '.enclosures[0] | [.health, .verdict] | join("|")' 'degraded|Degraded: HDD1 absent'
check '.enclosures[0].drives[0] | [.state, .model, .serial, .capacity_text, .capacity_sectors] | map(tostring) | join("|")' \
      'absent|null|null|null|null'

# The verdict heads each enclosure of the text output.
verdicts=(
    "--sim|  Healthy"
    "$examples/degraded.json|  Degraded: HDD2 failed (serial SD2K0A1B0002)"
    "$examples/rebuilding.json|  Rebuilding: 25 %, onto HDD2 (serial SD2K0A1B0177)"
    "$work/absent.json|  Degraded: HDD1 absent"
    "$examples/status-read-fails.json|  Unknown: the drive status could not be read"
)
for row in "${verdicts[@]}"; do
    file=${row%%|*} want=${row#*|}
    if [[ $file == --sim ]]; then args=(--sim); else args=(--sim "$file"); fi
    "$raidctl" status --no-wait "${args[@]}" >"$work/out" 2>"$work/err"
    got=$(sed -n 2p "$work/out")
    [[ $got == "$want" ]] || fail "status ${args[*]}: verdict '$got', expected '$want'"
done
expect 16 status --no-wait --sim "$work/absent.json"
has out '^  HDD1: +absent$'

# A status read that fails after the enclosure answered: bit 4, the read named, its fields
# unknown (null), nothing made up from the empty record.
last=drive-status-fails; status_json 4 --sim "$examples/status-read-fails.json"
check '.enclosures[0] | [.health, .verdict] | join("|")' \
      'unknown|Unknown: the drive status could not be read'
check '.enclosures[0] | [.mode, .capacity_text, .rebuild_status, .fan_rpm] | map(tostring) | join("|")' \
      'null|null|null|null'
check '.enclosures[0].drives | map(.state, .model, .serial, .capacity_sectors) | map(tostring) | join("|")' \
      'null|null|null|null|null|null|null|null'
check '.enclosures[0].failed_reads | map(.command + " " + .action) | join("|")' \
      '0x17 reading the drive status'
check '.enclosures[0] | [.model, .firmware] | join("|")' 'SIM-2BAY RAID ENCLOSURE|1.30.08A'
grep -qE '^raidctl: Device1 \(sim:1\): reading the drive status failed \(result 0xE0 .*\); the fields it fills are shown as unknown$' \
    "$work/err" || fail "no line naming the failed drive-status read: $(cat "$work/err")"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "not one error line: $(cat "$work/err")"
expect 4 status --no-wait --sim "$examples/status-read-fails.json"
for field in Mode Capacity Fan Temperature Rebuild HDD1 HDD2; do has out "^  $field: +unknown$"; done
expect 36 status --no-wait --sim "$examples/status-read-fails.json" --sim "$examples/rebuilding.json"

# The disk itself stops taking reads during the drive status read: the line gives the disk's
# error behind the failed command.
echo '{"disks": [{"drive": 1, "type": "enclosure",
                  "faults": {"fail_reads": {"from": 100, "count": 100000}}}]}' >"$work/reads-fail.json"
expect 4 status --no-wait --sim "$work/reads-fail.json"
has err '^raidctl: Device1 \(sim:1\): reading the drive status failed \(result 0xFF a sector read of the command sequence failed: reading sector 0x[0-9A-F]+: injected read failure, Input/output error\); the fields it fills are shown as unknown$'

echo '{"disks": [{"drive": 1, "type": "enclosure", "mode": "mirroring",
                  "faults": {"forced_status": {"status": 224, "command": 21}}}]}' \
    >"$work/rebuild-read-fails.json"
last=rebuild-status-fails; status_json 4 --sim "$work/rebuild-read-fails.json"
check '.enclosures[0] | [.health, .verdict, .mode] | join("|")' \
      'unknown|Unknown: the rebuild status could not be read|Mirroring(RAID1)'
check '.enclosures[0] | [.rebuild_status, .capacity_sectors] | map(tostring) | join("|")' 'null|null'
check '.enclosures[0].drives | map(.state) | join("|")' 'in service|in service'
grep -q 'reading the rebuild status failed' "$work/err" || fail "the rebuild-status read is not named"

last=two; status_json 0 --sim "$examples/two-enclosures.json"
check '.enclosures | map(.device + "@" + (.drive_number | tostring)) | join(",")' 'Device1@1,Device2@3'
check '.enclosures[1] | [.mode, .firmware, .marker_pair, (.fan_rpm | tostring)] | join("|")' \
      'Striping(RAID0)|140403.1|1|2450'

last=several; status_json 40 --sim "$examples/degraded.json" --sim "$examples/rebuilding.json"
check '.enclosures | map(.drive_number) | join(",")' '1,2'
status_json 32 --sim "$examples/degraded.json" --sim "$examples/rebuilding.json" --device 2
check '.enclosures | map(.drive_number) | join(",")' '2'

# Whenever status --json exits it prints a document, with the error of stderr.
last=none; status_json 2 --sim "$examples/no-enclosure.json"
grep -q '^raidctl: no enclosure found$' "$work/err" || fail "no 'no enclosure found' line"
check '[(.enclosures | length), .error] | join("|")' '0|no enclosure found'
last=silent; status_json 2 --sim "$examples/silent-controller.json"
check '[(.enclosures | length), .error] | join("|")' '0|no enclosure found'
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
last=elsewhere; status_json 2 --sim --device 5
check '.error' 'no enclosure found at 5'
last=missing; status_json 1 --sim "$work/missing.json"
grep -q 'missing.json' "$work/err" || fail "the missing scenario file is not named"
check '.enclosures | length' 0
[[ "raidctl: $(jq -r .error "$work/out.json")" == "$(cat "$work/err")" ]] ||
    fail "the JSON error differs from the error line: $(cat "$work/err")"

"$raidctl" status --sim >"$work/out.txt" 2>&1 || fail "status --sim failed"
grep -qE '^  HDD2: +in service, SimTech SD2000 2TB SATA, serial SD2K0A1B0002, 1863 GB \(3907029168 sectors\)$' \
    "$work/out.txt" || fail "status text lacks the HDD2 line: $(cat "$work/out.txt")"

# Texts holding every byte value 0x01-0xFF (firmware, enclosure model, drive models and
# serials, over two enclosures): valid JSON in UTF-8, control characters shown as '?'.
bytes() { jq -cn "[range($1; $2)]"; }
cat >"$work/bytes-a.json" <<END
{"disks": [{"drive": 1, "type": "enclosure", "model": $(bytes 1 41), "firmware": $(bytes 161 169),
  "drives": [{"model": $(bytes 41 81), "serial": $(bytes 121 141)},
             {"model": $(bytes 81 121), "serial": $(bytes 141 161)}]}]}
END
cat >"$work/bytes-b.json" <<END
{"disks": [{"drive": 1, "type": "enclosure", "model": $(bytes 169 209), "firmware": $(bytes 248 256),
  "drives": [{"model": $(bytes 209 249), "serial": $(bytes 236 256)}, {}]}]}
END
bytes_sims=(--sim "$work/bytes-a.json" --sim "$work/bytes-b.json")
last=bytes; status_json 0 "${bytes_sims[@]}"
check '.enclosures | length' 2
check '.enclosures[1].firmware' 'ùøûúýüÿþ'
check '.enclosures[0].model' "$(printf '?%.0s' {1..31}) !\"#\$%&'("
check '.enclosures[1].drives[0].serial' 'ìíîïðñòóôõö÷øùúûüýþÿ'
# (The first firmware's revision byte has bit 4 clear: its ports are listed swapped.)
check '.enclosures[0].drives[0].serial' "$(printf '?%.0s' {1..19})$(printf '\xc2\xa0')"
expect 0 status --no-wait "${bytes_sims[@]}"
has out '^  Firmware: +ùøûúýüÿþ$'
"$raidctl" scan --json --no-wait "${bytes_sims[@]}" >"$work/out.json" 2>"$work/err" ||
    fail "scan on every byte value failed: $(cat "$work/err")"
last=scan-bytes
check '.enclosures | map(.firmware) | .[1]' 'ùøûúýüÿþ'
check '.enclosures[1].model | length' 40

"$raidctl" scan --json --no-wait --sim "$examples/two-enclosures.json" >"$work/out.json" 2>"$work/err" ||
    fail "scan failed: $(cat "$work/err")"
last=scan
check '.disks | length' 4
check '.enclosures | map(.entry) | join(",")' '0x41,0x43'
check '.enclosures | map(.marker_pair | tostring) | join(",")' '0,1'

# scan --device: only that disk and its enclosure.
last=scan-device
"$raidctl" scan --json --no-wait --sim "$examples/two-enclosures.json" --device 3 \
    >"$work/out.json" 2>"$work/err" || fail "scan --device 3 failed: $(cat "$work/err")"
check '[(.disks | map(.drive_number) | join(",")), (.enclosures | map(.drive_number) | join(","))] | join("|")' '3|3'
"$raidctl" scan --json --no-wait --sim "$examples/two-enclosures.json" --device sim:1 \
    >"$work/out.json" 2>"$work/err" || fail "scan --device sim:1 failed: $(cat "$work/err")"
check '.enclosures | map(.path) | join(",")' 'sim:1'
"$raidctl" scan --json --no-wait --sim "$examples/two-enclosures.json" --device 0 \
    >"$work/out.json" 2>"$work/err"
[[ $? -eq 2 ]] || fail "scan --device on a plain disk does not exit 2"
check '[(.disks | length), (.enclosures | length), .error] | join("|")' '1|0|no enclosure found at 0'

finish status
