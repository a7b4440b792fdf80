#!/usr/bin/env bash
# raidctl smart end to end on the simulated enclosure: the attribute table and verdicts, the 4K
# line, --drive, the exit status bits (4 a SMART read failed, 64 a verdict is Error, 128 one is
# Warning), and failing reads that leave the verdict unknown.
# Usage: smart.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

# smart_json WANT_EXIT ARGS...: runs smart --json, checks the exit status, keeps the JSON.
smart_json() {
    local want=$1; shift
    "$raidctl" smart --json --no-wait "$@" >"$work/out.json" 2>"$work/err"
    local got=$?
    [[ $got -eq $want ]] || fail "smart $* exited $got, expected $want: $(cat "$work/err")"
}
check() {
    local got
    got=$(jq -r "$1" "$work/out.json" 2>&1)
    [[ $got == "$2" ]] || fail "$1 is '$got', expected '$2' ($last)"
}

# scenario NAME DRIVE1 DRIVE2: an enclosure whose drives are the JSON objects given.
scenario() {
    echo "{\"disks\": [{\"drive\": 1, \"type\": \"enclosure\", \"drives\": [$2, $3]}]}" \
        >"$work/$1.json"
}

last=default; smart_json 0 --sim
check '.enclosures[0].drives | map(.overall) | join("|")' 'Good|Good'
check '.enclosures[0].drives[0].attributes | length' 17
check '.enclosures[0].drives[0].attributes[3] | [.id, .name, .value, .worst, .threshold, .raw, .verdict] | map(tostring) | join("|")' \
      '5|Reallocated sector count|200|200|140|0|Good'
check '.enclosures[0].drives[0] | [.sector_4k, .word_106] | map(tostring) | join("|")' 'yes|24579'

# Reallocated sectors with worst below the threshold: Error; two notices: Warning; one: Good.
scenario verdicts \
    '{"smart": [{"id": 5, "value": 30, "worst": 30, "threshold": 36, "raw": 1850}], "sector_format": 16384}' \
    '{"smart": [{"id": 196, "raw": 2}, {"id": 199, "raw": 1}, {"id": 170, "raw": 7}]}'
last=verdicts; smart_json 192 --sim "$work/verdicts.json"
check '.enclosures[0].drives | map(.overall) | join("|")' 'Error|Warning'
check '.enclosures[0].drives[0] | [.attributes[0].verdict, .sector_4k] | join("|")' 'Error|no'
check '.enclosures[0].drives[1].attributes | map(.verdict) | join("|")' 'Alert|Alert|Good'
check '.enclosures[0].drives[1].attributes[2].name' 'UnKnown'
smart_json 64 --sim "$work/verdicts.json" --drive 1
check '.enclosures[0].drives | map(.drive) | join("|")' 'HDD1'
smart_json 128 --sim "$work/verdicts.json" --drive 2

scenario one-notice '{"smart": [{"id": 196, "raw": 2}]}' '{"state": "absent"}'
last=one-notice; smart_json 0 --sim "$work/one-notice.json"
check '.enclosures[0].drives | map(.overall | tostring) | join("|")' 'Good|null'
check '.enclosures[0].drives[1] | [.present, .sector_4k] | map(tostring) | join("|")' 'false|null'

# A data part that never arrives: the read failed, the verdict is unknown, exit bit 4.
cat >"$work/part-fails.json" <<'JSON'
{"disks": [{"drive": 1, "type": "enclosure",
            "faults": {"ata_fails": {"feature": 208, "part": 2, "times": 4}}}]}
JSON
last=part-fails; smart_json 4 --sim "$work/part-fails.json"
check '.enclosures[0].drives | map(.overall | tostring) | join("|")' 'null|Good'
check '.enclosures[0].drives[0].failed_reads | length' 1
grep -q 'Device1 (sim:1) HDD1: reading the SMART data failed' "$work/err" ||
    fail "no error line for the failed read: $(cat "$work/err")"

# IDENTIFY fails: the 4K line is unknown, the attributes are still read.
cat >"$work/identify-fails.json" <<'JSON'
{"disks": [{"drive": 1, "type": "enclosure",
            "faults": {"ata_fails": {"feature": 236}}}]}
JSON
last=identify-fails; smart_json 0 --sim "$work/identify-fails.json"
check '.enclosures[0].drives[0] | [.sector_4k, .word_106, .word_106_is_code, .overall] | map(tostring) | join("|")' \
      'unknown|65527|true|Good'

# The text table.
expect 0 smart --sim --no-wait --drive 2
has out '^  HDD2: SimTech SD2000 2TB SATA$'
has out 'SMART overall: Good'
has out '4K sectors: +yes \(word 106=0x6003\)'
has out '^ +5  Reallocated sector count +200 +200 +140 +0  Good$'

expect 1 smart --sim --no-wait --drive 3
expect 0 smart --help
has out '64 a drive'

finish smart
