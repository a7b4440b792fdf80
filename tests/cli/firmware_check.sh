#!/usr/bin/env bash
# raidctl firmware check end to end, on image files that make-firmware-image writes: a valid
# image passes against the simulated enclosure, each defect fails with its message and exit bit,
# marker pair 1 takes any product and type code, and without an enclosure only the file is
# checked.
# Usage: firmware_check.sh RAIDCTL EXAMPLES_DIR MAKE_FIRMWARE_IMAGE
source "$(dirname "$0")/common.bash" "$@"

# image NAME [ARGS...]: writes $work/NAME.bin with make-firmware-image.
image() {
    local name=$1; shift
    "$make_image" "$@" "$work/$name.bin" >"$work/made" 2>&1 || fail "make-firmware-image $*: $(cat "$work/made")"
}
# The byte sum of a file as the console shows it.
byte_sum() { od -An -v -tu1 "$1" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { printf "%08X", s % 4294967296 }'; }

cat >"$work/pair1.json" <<'EOF'
{ "disks": [ { "drive": 1, "type": "enclosure", "marker_pair": 1 } ] }
EOF
cat >"$work/type90.json" <<'EOF'
{ "disks": [ { "drive": 2, "type": "enclosure", "flash": { "type_code": 90 } } ] }
EOF

image good
image large --size 600000
for defect in guid signature product type short; do
    image "$defect" --defect "$defect"
done

# A valid image against the built-in enclosure: every field and the verdict, nothing on stderr.
expect 0 firmware check "$work/good.bin" --sim --no-wait
has out "^File: +$work/good.bin$"
has out '^Size: +65536 bytes$'
has out "^Byte sum: +Chksum:$(byte_sum "$work/good.bin")$"
has out '^Image: +version C:[0-9A-F]+, type code 03, product [0-9A-F]{2} [0-9A-F]{2}$'
has out '^Enclosure: +Device1 \(physical drive 1, .*\), marker pair 0$'
has out '^Verdict: +OK: the image passes every check for Device1'
[[ ! -s "$work/err" ]] || fail "a good check wrote to stderr: $(cat "$work/err")"
# The versions of image and enclosure agree: the image is made for it.
[[ $(grep -oE 'version [CF]:[0-9A-F]+' "$work/out" | sed 's/[CF]://' | sort -u | wc -l) -eq 1 ]] ||
    fail "image and enclosure versions differ: $(cat "$work/out")"

# Each defect: its message box on stderr, the verdict, exit bit 1. The type code is the
# upgrade's check: the file loads, the verdict refuses it for marker pair 0.
while IFS='|' read -r defect message; do
    expect 1 firmware check "$work/$defect.bin" --sim --no-wait
    has err "$message"
    has out '^Verdict: +FAILED: '
done <<'EOF'
guid|^raidctl: Error: Threr are GUID error in the firmware file\.$
signature|^raidctl: Error: Threr are METADATA_SINGATURE error in the firmware file\.$
product|^raidctl: Error: The firmware is not for this product\.$
short|^raidctl: Error: The firmware file is too short: it has 161 bytes, a firmware image has at least 162\.$
large|^raidctl: Error: The firmware file is too large: it has 600000 bytes, at most 524288 fit the enclosure's flash\.$
EOF
expect 1 firmware check "$work/type.bin" --sim --no-wait
has out "^Verdict: +FAILED: wrong firmware type: the enclosure's flash holds type 03, the image is type 04; an upgrade of this enclosure refuses it$"
[[ ! -s "$work/err" ]] || fail "the type check showed a message box: $(cat "$work/err")"
# Only the first failing check speaks: a GUID error says nothing of the signature.
expect 1 firmware check "$work/guid.bin" --sim --no-wait
[[ $(grep -c '^raidctl: ' "$work/err") -eq 1 ]] || fail "more than one message: $(cat "$work/err")"

# The image follows the scenario's enclosure: one made for type code 0x5A is of the wrong type
# for the built-in enclosure.
image type90 --scenario "$work/type90.json" --disk 2
expect 1 firmware check "$work/type90.bin" --sim --no-wait
has out 'the image is type 5A'

# Marker pair 1: neither product nor type code is compared; a type difference is a note.
for defect in product type; do
    expect 0 firmware check "$work/$defect.bin" --sim "$work/pair1.json" --no-wait
    has out '^Enclosure: .*marker pair 1$'
    has out '^Verdict: +OK: '
    has out '^Note: +an enclosure of marker pair 1 takes an image of any product and type code'
done
has out '^Note: +the firmware types differ: the enclosure.s flash holds type 03, the image is type 04$'
expect 1 firmware check "$work/signature.bin" --sim "$work/pair1.json" --no-wait
has err 'METADATA_SINGATURE'

# Without an enclosure only the file is checked: product and type code pass, a file too large
# for the enclosure's flash still fits the flash the console can address.
for name in good product type large; do
    expect 0 firmware check "$work/$name.bin"
    has out '^Verdict: +OK: a firmware image \(name an enclosure'
    grep -q '^Enclosure:' "$work/out" && fail "a check without enclosure shows one"
done
expect 1 firmware check "$work/guid.bin"
has err 'Threr are GUID error'

# JSON: one object with the fields; the byte sum and the refusal of a bad file.
expect 0 firmware check "$work/good.bin" --sim --no-wait --json
python3 - "$work/out" "$(byte_sum "$work/good.bin")" <<'EOF' || fail "JSON of a good check: $(cat "$work/out")"
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["passed"] is True, doc
assert doc["size"] == 65536 and doc["byte_sum"] == sys.argv[2], doc
assert doc["image"]["type_code"] == "03" and doc["enclosure"]["type_code"] == "03", doc
assert doc["image"]["version"] == doc["enclosure"]["version"], doc
assert doc["enclosure"]["marker_pair"] == 0 and doc["enclosure"]["drive_number"] == 1, doc
assert doc["verdict"].startswith("OK: ") and doc["notes"] == [], doc
EOF
expect 1 firmware check "$work/short.bin" --json
python3 - "$work/out" <<'EOF' || fail "JSON of a short file: $(cat "$work/out")"
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["passed"] is False and doc["size"] == 161 and doc["image"] is None, doc
assert doc["enclosure"] is None and doc["verdict"].startswith("FAILED: "), doc
EOF

# A file that cannot be opened, an enclosure that is not there, and command-line mistakes.
expect 1 firmware check "$work/no-such.bin"
has err '^raidctl: Error: Fail to open firmware file$'
has out '^Verdict: +FAILED: .*no-such.bin: cannot open: '
expect 2 firmware check "$work/good.bin" --sim --no-wait --device 5
has err 'no enclosure found at 5'
expect 2 firmware check "$work/good.bin" --sim --no-wait --device 5 --json
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert "error" in d, d' "$work/out" ||
    fail "no JSON error document: $(cat "$work/out")"
expect 1 firmware check
expect 1 firmware
expect 1 firmware check "$work/good.bin" --sim --device 1 --frob
"$make_image" --defect bent "$work/x.bin" >/dev/null 2>&1
[[ $? -eq 1 ]] || fail "make-firmware-image took an unknown defect"
"$make_image" --disk 0 "$work/x.bin" >/dev/null 2>&1
[[ $? -eq 1 ]] || fail "make-firmware-image made an image for a plain disk"

finish firmware_check
