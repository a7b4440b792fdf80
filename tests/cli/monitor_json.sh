#!/usr/bin/env bash
# raidctl monitor --json: every printed line is one JSON object in valid UTF-8, also when the
# enclosure's texts hold bytes 0x80-0xFF (Latin-1).
# Usage: monitor_json.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

# The firmware field is printable but not ASCII: E9 C9 FF B0 reach the log's "F/W Rev." line.
cat >"$work/latin1.json" <<'JSON'
{"disks": [{"drive": 0, "type": "plain"},
           {"drive": 1, "type": "enclosure", "firmware": [201, 233, 255, 176, 65, 66, 67, 68]}]}
JSON
"$raidctl" monitor --once --json --sim "$work/latin1.json" --log-dir "$work/log" \
    >"$work/json.out" 2>"$work/json.err"
status=$?
[[ $status -eq 0 ]] || fail "monitor --once --json exited $status: $(cat "$work/json.err")"
[[ -s $work/json.out ]] || fail "monitor --json printed nothing"
while IFS= read -r line; do
    jq -e .line <<<"$line" >/dev/null 2>&1 || fail "not a JSON object with a line: $line"
done <"$work/json.out"
grep -q '"line":"Mirroring(RAID1), F/W Rev\. éÉ°ÿBADC"' "$work/json.out" ||
    fail "the firmware text is not the enclosure's, in UTF-8: $(grep F/W "$work/json.out")"

finish monitor_json
