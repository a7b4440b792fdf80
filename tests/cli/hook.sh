#!/usr/bin/env bash
# raidctl monitor --exec and --test-alert: the program is checked at start, sees only the event's
# RAID_* variables and descriptors 0-2, and is ended with its whole process group when the
# monitor stops; --test-alert reports each channel and exits with the result.
# Usage: hook.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

# A process that is gone, or a zombie nobody reaped, is not running.
running() {
    [[ -r /proc/$1/stat ]] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null
}

# fds_only_standard LISTING SCRIPT: the `ls -l /proc/PID/fd` of a hook shows descriptors 0-2
# and the script, which the shell opens itself.
fds_only_standard() {
    local extra
    extra=$(awk -v script="$2" '$(NF-1) == "->" && $(NF-2) > 2 && $NF != script {
                print $(NF-2) " -> " $NF }' "$1")
    [[ -z $extra ]] || fail "the program inherited descriptors:" $extra
}

# The program must be there and runnable before the monitor starts.
touch "$work/not-executable"
mkdir "$work/a-directory"
while IFS='|' read -r program problem; do
    expect 1 monitor --once --sim --log-dir "$work/log" --exec "$program"
    has err "^raidctl: --exec: cannot run $program: $problem\$"
done <<CASES
$work/nonexistent|no such file
$work/not-executable|permission denied
$work/a-directory|not a regular file
no-such-program-anywhere|not found on PATH
CASES

# --test-alert: one line per channel and the exit status. The program's environment says it
# is a test, with the monitor's own RAID_* variables left out; it has descriptors 0-2 only, even
# when the monitor was given more (7 here).
cat >"$work/test-ok.sh" <<SCRIPT
#!/bin/sh
env | grep '^RAID_' | sort >"$work/test-env"
exec >"$work/test-fds"
ls -l /proc/\$\$/fd
true
SCRIPT
printf '#!/bin/sh\nexit 3\n' >"$work/test-fails.sh"
chmod +x "$work/test-ok.sh" "$work/test-fails.sh"

RAID_DEVICE=999 RAID_STRAY=1 expect 0 monitor --test-alert --exec "$work/test-ok.sh" 7>"$work/seven"
has out "^exec $work/test-ok.sh: test notification sent\$"
[[ $(cat "$work/test-env" 2>/dev/null) == "RAID_DEVICE=0
RAID_DRIVE=0
RAID_EVENT_KIND=0
RAID_EVENT_LINE=Test notification from raidctl monitor
RAID_EVENT_NAME=Test" ]] || fail "the test program's environment: $(cat "$work/test-env" 2>/dev/null)"
fds_only_standard "$work/test-fds" "$work/test-ok.sh"

expect 4 monitor --test-alert --exec "$work/test-fails.sh"
has out "^exec $work/test-fails.sh: FAILED: $work/test-fails.sh ended with status 3\$"

# Stopped by SIGTERM, the test ends the program's whole group at once and reports a failure.
cat >"$work/test-hangs.sh" <<SCRIPT
#!/bin/sh
sleep 100 &
echo \$! >"$work/test-grandchild"
sleep 100
SCRIPT
chmod +x "$work/test-hangs.sh"
"$raidctl" monitor --test-alert --exec "$work/test-hangs.sh" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do [[ -s $work/test-grandchild ]] && break; sleep 0.1; done
SECONDS=0
kill -TERM $pid
wait $pid
status=$?
[[ $status -eq 4 && $SECONDS -le 3 ]] ||
    fail "--test-alert stopped by SIGTERM exited $status after $SECONDS s: $(cat "$work/err")"
grandchild=$(cat "$work/test-grandchild" 2>/dev/null)
if [[ -n $grandchild ]] && running "$grandchild"; then
    kill "$grandchild"
    fail "a test program's grandchild outlived --test-alert"
fi

expect 1 monitor --test-alert
has err '^raidctl: --test-alert: no notification channel is configured; give --exec PROGRAM or set up mail \(raidctl mail set\)$'

# A real notification: a drive is pulled at 160 s of the scenario, played 20 times faster, so
# a refresh of about 9-14 s in logs it. The program records what it sees, leaves a grandchild
# and does not finish: stopping at --duration ends the whole group within a few seconds.
cat >"$work/pulled.json" <<'JSON'
{"disks": [{"drive": 0, "type": "plain"}, {"drive": 1, "type": "enclosure"}],
 "timeline": [{"at_ms": 160000, "disk": 1, "drive": {"index": 1, "state": "absent"}}]}
JSON
cat >"$work/hook.sh" <<SCRIPT
#!/bin/sh
env | grep '^RAID_' | sort >"$work/hook-env"
exec >"$work/hook-fds"
ls -l /proc/\$\$/fd
sleep 100 &
echo \$! >"$work/grandchild"
sleep 100
SCRIPT
chmod +x "$work/hook.sh"
duration=18
SECONDS=0
RAID_DEVICE=999 RAID_STRAY=1 "$raidctl" monitor --sim "$work/pulled.json" --speed 20 \
    --duration $duration --log-dir "$work/pulled" --exec "$work/hook.sh" \
    >"$work/pulled.out" 2>"$work/pulled.err" 7>"$work/seven"
status=$?
elapsed=$SECONDS
[[ $status -eq 0 ]] || fail "monitor --exec exited $status: $(cat "$work/pulled.err")"
[[ $elapsed -le $((duration + 4)) ]] || fail "monitor --duration $duration took $elapsed s"
# The event's variables, and its facts: the disk, the drive's serial, its states and the verdict.
[[ $(cat "$work/hook-env" 2>/dev/null) =~ ^RAID_CAUSE=event
RAID_DEVICE=1
RAID_DISK=[^$'\n']+
RAID_DRIVE=2
RAID_DRIVE_SERIAL=SD2K0A1B0002
RAID_EVENT_KIND=1
RAID_EVENT_LINE=D1\ HDD2\ Hard\ Disks\ Fail
RAID_EVENT_NAME=Hard\ Disks\ Fail
RAID_HEALTH=degraded
RAID_NEW_STATE=absent
RAID_OLD_STATE=in\ service
RAID_VERDICT=Degraded:\ [^$'\n']+$ ]] ||
    fail "the program's environment: $(cat "$work/hook-env" 2>/dev/null)"
fds_only_standard "$work/hook-fds" "$work/hook.sh"
grandchild=$(cat "$work/grandchild" 2>/dev/null)
if [[ -z $grandchild ]]; then
    fail "the program did not start its grandchild: $(cat "$work/pulled.err")"
elif running "$grandchild"; then
    kill "$grandchild"
    fail "the program's grandchild outlived the monitor"
fi
ended="was still running when the monitor stopped and was ended; given up"
grep -qF "raidctl: exec $work/hook.sh: D1 HDD2 Hard Disks Fail (serial SD2K0A1B0002): $work/hook.sh $ended" \
    "$work/pulled.err" || fail "no line for the program ended at stop: $(cat "$work/pulled.err")"

# SMART: on worn drives the first read finds HDD2 failing (Error) and HDD1 worn (Warning); each
# is told once, however many refreshes follow, with the drive's serial and worst attribute.
cat >"$work/smart-hook.sh" <<SCRIPT
#!/bin/sh
{ env | grep '^RAID_' | LC_ALL=C sort; echo --; } >>"$work/smart-env"
SCRIPT
chmod +x "$work/smart-hook.sh"
# Under systemd the day log lines carry their priority: an error, a warning.
: >"$work/worn.out"
JOURNAL_STREAM=$(stat -c '%d:%i' "$work/worn.out") "$raidctl" monitor \
    --sim "$examples/worn-drives.json" --duration 16 --log-dir "$work/worn" \
    --exec "$work/smart-hook.sh" >>"$work/worn.out" 2>"$work/worn.err" ||
    fail "monitor --exec on worn drives: $(cat "$work/worn.err")"
told() { grep -c "^RAID_EVENT_KIND=$1\$" "$work/smart-env" 2>/dev/null; }
[[ $(told 5) == 1 && $(told 6) == 1 ]] ||
    fail "SMART Error told $(told 5) times, SMART Warning $(told 6) times: $(cat "$work/worn.err")"
smart_error=$(awk -v RS='--\n' '/RAID_EVENT_KIND=5\n/ { printf "%s", $0 }' "$work/smart-env")
[[ $(grep -vE '^RAID_(CAUSE|DISK|HEALTH|VERDICT)=' <<<"$smart_error") == "RAID_DEVICE=1
RAID_DRIVE=2
RAID_DRIVE_SERIAL=SD2K0A1B0002
RAID_EVENT_KIND=5
RAID_EVENT_LINE=D1 HDD2 SMART Error 05-Reallocated sector count (serial SD2K0A1B0002)
RAID_EVENT_NAME=SMART Error
RAID_NEW_STATE=Error
RAID_OLD_STATE=Good
RAID_SMART_ATTRIBUTE=05-Reallocated sector count" ]] ||
    fail "the SMART Error's environment: $(cat "$work/smart-env" 2>/dev/null)"
grep -qF "RAID_EVENT_LINE=D1 HDD1 SMART Warning C5-Current pending sector count (serial " \
    "$work/smart-env" || fail "the SMART Warning's line: $(cat "$work/smart-env" 2>/dev/null)"
[[ $(grep -c "^<3>D1 HDD2 SMART Error 05-Reallocated sector count (serial SD2K0A1B0002), " \
    "$work/worn.out") == 1 ]] || fail "the day log's SMART Error line: $(cat "$work/worn.out")"
[[ $(grep -c "^<4>D1 HDD1 SMART Warning C5-Current pending sector count (serial " \
    "$work/worn.out") == 1 ]] || fail "the day log's SMART Warning line: $(cat "$work/worn.out")"

finish hook
