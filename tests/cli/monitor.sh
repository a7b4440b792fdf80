#!/usr/bin/env bash
# raidctl monitor end to end: the day log it writes, the lines it prints, the program it runs
# per notification, and how it stops (--once, --duration, SIGTERM, SIGKILL).
# Usage: monitor.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

# Every line of a day log ends with CR LF, the last one included.
whole_lines() {
    local file=$1
    [[ -s $file ]] || { fail "$file is missing or empty"; return; }
    [[ $(tail -c 2 "$file" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "$file ends in a torn line"
    local bare
    bare=$(grep -c $'[^\r]$' "$file")
    [[ $bare -eq 0 ]] || fail "$file has $bare lines without CR LF"
}

# --once: one discovery, one refresh, the log written, the status bits returned.
"$raidctl" monitor --once --sim --log-dir "$work/once" >"$work/once.out" 2>"$work/once.err"
[[ $? -eq 0 ]] || fail "monitor --once --sim: $(cat "$work/once.err")"
whole_lines "$work/once/$(date +%y%m%d).log"
grep -q ' has started from ' "$work/once.out" || fail "no start line printed"
"$raidctl" monitor --once --sim "$examples/degraded.json" --log-dir "$work/degraded" >/dev/null 2>&1
[[ $? -eq 8 ]] || fail "monitor --once on a degraded enclosure does not exit 8"
"$raidctl" monitor --once --sim "$examples/silent-controller.json" --log-dir "$work/none" \
    >/dev/null 2>"$work/none.err"
[[ $? -eq 2 ]] || fail "monitor --once without enclosures does not exit 2"
# A drive status that cannot be read is no state at all: bit 4 and the read named.
"$raidctl" monitor --once --sim "$examples/status-read-fails.json" --log-dir "$work/unread" \
    >/dev/null 2>"$work/unread.err"
[[ $? -eq 4 ]] || fail "monitor --once on an unreadable drive status does not exit 4"
grep -q '^raidctl: Device1 (sim:1): reading the drive status failed (result 0xE0 ' \
    "$work/unread.err" || fail "monitor --once does not name the failed read: $(cat "$work/unread.err")"
grep -q '^raidctl: sim:1: no answer to the enclosure probe' "$work/none.err" ||
    fail "monitor does not say why nothing was found: $(cat "$work/none.err")"

# Under systemd (JOURNAL_STREAM names the stream stdout and stderr write to) each line carries
# its priority: the second drive's failure critical (it fails after the first refresh), the rest
# notices and information; error lines on stderr are errors. Elsewhere no line carries a prefix.
cat >"$work/fails.json" <<'JSON'
{"disks": [{"drive": 1, "type": "enclosure"}],
 "timeline": [{"at_ms": 7000, "disk": 1, "drive": {"index": 1, "state": "failed"}}]}
JSON
journal=$work/journal.out
: >"$journal"
stream=$(stat -c '%d:%i' "$journal")
JOURNAL_STREAM=$stream "$raidctl" monitor --sim "$work/fails.json" --duration 14 \
    --log-dir "$work/journal" >>"$journal" 2>&1
grep -q '^<5>.* has started from ' "$journal" || fail "the start line is not a notice: $(cat "$journal")"
grep -q '^<2>D1 HDD2 was failed' "$journal" || fail "the drive failure is not critical: $(cat "$journal")"
grep -q '^<6>Device1 information :' "$journal" || fail "the device block is not information"
grep -vq '^<[2356]>' "$journal" && fail "a line without its priority: $(grep -v '^<[2356]>' "$journal")"
JOURNAL_STREAM=$stream "$raidctl" monitor --once --sim "$examples/silent-controller.json" \
    --log-dir "$work/journal-none" >>"$journal" 2>&1
grep -q '^<3>raidctl: sim:1: no answer to the enclosure probe' "$journal" ||
    fail "an error line is not an error in the journal"
grep -q '^<' "$work/once.out" && fail "a line outside the journal carries a priority"

# --announce-log: the log folder is named in the file while the monitor runs, and only then.
"$raidctl" monitor --sim --duration 3 --log-dir "$work/announced" \
    --announce-log "$work/log-folder" >/dev/null 2>&1 &
announcing=$!
for _ in $(seq 50); do [[ -s "$work/log-folder" ]] && break; sleep 0.1; done
[[ $(cat "$work/log-folder" 2>/dev/null) == "$work/announced" ]] ||
    fail "the running monitor does not name its log folder: '$(cat "$work/log-folder" 2>&1)'"
wait "$announcing"
[[ -e "$work/log-folder" ]] && fail "the log folder is still announced after the monitor ended"

# A day log that cannot be written (even root cannot create files in /proc) or read (a
# directory in its place): the line saying so, and bit 1 in the exit status of --once.
"$raidctl" monitor --once --sim --log-dir /proc >"$work/proc.out" 2>"$work/proc.err"
status=$?
[[ $status -eq 1 ]] || fail "monitor --once with an unwritable day log exited $status, expected 1"
grep -q "^raidctl: cannot write the event log file /proc/$(date +%y%m%d).log: " "$work/proc.err" ||
    fail "no line about the unwritable day log: $(cat "$work/proc.err")"
mkdir -p "$work/unreadable/$(date +%y%m%d).log"
"$raidctl" monitor --once --sim --log-dir "$work/unreadable" >/dev/null 2>"$work/unreadable.err"
status=$?
[[ $status -eq 1 ]] || fail "monitor --once with an unreadable day log exited $status, expected 1"
grep -q "^raidctl: cannot read the event log file $work/unreadable/$(date +%y%m%d).log: " \
    "$work/unreadable.err" || fail "no line about the unreadable day log: $(cat "$work/unreadable.err")"
"$raidctl" monitor --once --sim "$examples/degraded.json" --log-dir /proc >/dev/null 2>&1
[[ $? -eq 9 ]] || fail "monitor --once on a degraded enclosure with an unwritable log does not exit 9"
# A log folder that cannot be made (a plain file in its path): the folder and the cause named,
# exit 1, nothing watched. raid-console says the same.
touch "$work/plain"
"$raidctl" monitor --once --sim --log-dir "$work/plain/logs" >"$work/folder.out" 2>"$work/folder.err"
status=$?
[[ $status -eq 1 ]] || fail "monitor with a log folder that cannot be made exited $status, expected 1"
grep -q "^raidctl: cannot create the log folder $work/plain/logs: " "$work/folder.err" ||
    fail "no line about the log folder: $(cat "$work/folder.err")"
[[ ! -s $work/folder.out ]] || fail "monitor printed log lines without a log folder"

# A drive is pulled at 100 s of the scenario's time, played 20 times faster: the first real
# refresh (about 12 s in; the run lasts 18 s) logs it and the notification program runs once.
cat >"$work/pulled.json" <<'JSON'
{"disks": [{"drive": 0, "type": "plain"}, {"drive": 1, "type": "enclosure"}],
 "timeline": [{"at_ms": 100000, "disk": 1, "drive": {"index": 1, "state": "absent"}}]}
JSON
cat >"$work/notify.sh" <<SCRIPT
#!/bin/sh
echo "\$RAID_EVENT_KIND|\$RAID_EVENT_NAME|\$RAID_DEVICE|\$RAID_DRIVE" >>"$work/notified"
SCRIPT
chmod +x "$work/notify.sh"
# A drive that fails while present, at the same time and pace, in a run alongside.
cat >"$work/failed.json" <<'JSON'
{"disks": [{"drive": 0, "type": "plain"}, {"drive": 1, "type": "enclosure"}],
 "timeline": [{"at_ms": 100000, "disk": 1, "drive": {"index": 1, "state": "failed"}}]}
JSON
sed "s|$work/notified|$work/notified-failed|" "$work/notify.sh" >"$work/notify-failed.sh"
chmod +x "$work/notify-failed.sh"
"$raidctl" monitor --sim "$work/failed.json" --speed 20 --duration 18 --log-dir "$work/failed" \
    --exec "$work/notify-failed.sh" >/dev/null 2>"$work/failed.err" &
failed_pid=$!
"$raidctl" monitor --sim "$work/pulled.json" --speed 20 --duration 18 --log-dir "$work/pulled" \
    --exec "$work/notify.sh" --json >"$work/pulled.out" 2>"$work/pulled.err"
[[ $? -eq 0 ]] || fail "monitor --duration: $(cat "$work/pulled.err")"
wait $failed_pid
[[ $? -eq 0 ]] || fail "monitor --duration, a drive failing: $(cat "$work/failed.err")"
failed_log="$work/failed/$(date +%y%m%d).log"
[[ $(grep -c 'D1 HDD2 was failed, Capacity too small\. \[09\] ' "$failed_log") -eq 1 ]] ||
    fail "not one failure line: $(cat "$failed_log")"
[[ $(cat "$work/notified-failed" 2>/dev/null) == '1|Hard Disks Fail|1|2' ]] ||
    fail "for the failed drive the notification program ran as: $(cat "$work/notified-failed" 2>/dev/null)"
log="$work/pulled/$(date +%y%m%d).log"
whole_lines "$log"
[[ $(grep -c 'D1 HDD2 was removed, \[FF\] ' "$log") -eq 1 ]] || fail "not one removal line: $(cat "$log")"
[[ $(cat "$work/notified" 2>/dev/null) == '1|Hard Disks Fail|1|2' ]] ||
    fail "the notification program ran as: $(cat "$work/notified" 2>/dev/null)"
[[ $(grep -c '^{"line":' "$work/pulled.out") -eq $(wc -l <"$log") ]] ||
    fail "printed and logged lines differ"
grep -qvE '^\{"(line|event)":.*\}$' "$work/pulled.out" && fail "a --json line is not one object"
# The alert is an object of its own, with its facts beside the day log line that tells it.
jq -e -s '[.[] | select(.event)] | length == 1 and (.[0].event | .kind == 1 and .device == 1
        and .drive == 2 and .old_state == "in service" and .new_state == "absent"
        and .health == "degraded" and (.line | test("D1 HDD2 was removed, \\[FF\\] ")))' \
    "$work/pulled.out" >/dev/null || fail "no alert object for the pulled drive: $(cat "$work/pulled.out")"

# Waits, at most 30 s, until the file exists.
await_file() {
    for _ in $(seq 300); do
        [[ -s $1 ]] && return
        sleep 0.1
    done
}

# SIGTERM stops cleanly with the log saved; SIGKILL leaves only whole lines behind.
"$raidctl" monitor --sim "$examples/timeline.json" --speed 20 --log-dir "$work/term" >/dev/null 2>&1 &
pid=$!
await_file "$work/term/$(date +%y%m%d).log"
sleep 1
kill -TERM $pid
wait $pid
[[ $? -eq 0 ]] || fail "monitor did not end with 0 on SIGTERM"
whole_lines "$work/term/$(date +%y%m%d).log"

"$raidctl" monitor --sim "$examples/timeline.json" --speed 20 --log-dir "$work/kill" >/dev/null 2>&1 &
pid=$!
await_file "$work/kill/$(date +%y%m%d).log"
sleep 1
kill -KILL $pid
wait $pid 2>/dev/null
whole_lines "$work/kill/$(date +%y%m%d).log"
ls "$work/kill" | grep -v '\.log$' | grep -q . && fail "a temporary file was left: $(ls "$work/kill")"

finish monitor
