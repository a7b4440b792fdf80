#!/usr/bin/env bash
# raidctl --replay end to end: a run recorded with --trace is played back from its trace alone
# to the same output and exit status, instantly; a trace that does not match the run stops it
# at the first step that differs, and a malformed one is refused with its line.
# Usage: replay.sh RAIDCTL EXAMPLES_DIR MAKE_FIRMWARE_IMAGE
source "$(dirname "$0")/common.bash" "$@"

# same TRACE COMMAND...: runs COMMAND with --trace TRACE, then again with --replay TRACE instead
# of its disks (the recording's --sim and --no-wait left out), and compares the two runs.
same() {
    local trace=$1; shift
    "$raidctl" "$@" --trace "$trace" >"$work/rec.out" 2>"$work/rec.err"
    local recorded=$?
    local args=() skip=0 a
    for a in "$@"; do
        if ((skip)); then skip=0; [[ $a == *.json ]] && continue; fi
        case $a in
            --sim) skip=1 ;;
            --no-wait) ;;
            *) args+=("$a") ;;
        esac
    done
    "$raidctl" "${args[@]}" --replay "$trace" >"$work/rep.out" 2>"$work/rep.err"
    local replayed=$?
    [[ $replayed -eq $recorded ]] ||
        fail "raidctl $* exited $recorded, its replay $replayed: $(cat "$work/rep.err")"
    cmp -s "$work/rec.out" "$work/rep.out" ||
        fail "raidctl $*: the replay printed otherwise: $(diff "$work/rec.out" "$work/rep.out")"
    cmp -s "$work/rec.err" "$work/rep.err" ||
        fail "raidctl $*: the replay's errors differ: $(diff "$work/rec.err" "$work/rep.err")"
}

# Every example scenario, through every command that finds enclosures and the probe.
for scenario in "$examples"/*.json; do
    name=$(basename "$scenario" .json)
    for command in status scan smart; do
        same "$work/$name.$command.jsonl" "$command" --sim "$scenario" --no-wait
    done
    same "$work/$name.status-json.jsonl" status --json --smart --sim "$scenario" --no-wait
    same "$work/$name.probe.jsonl" probe --sim "$scenario"
done
# A disk named by a path that discovery did not list says what its open said.
same "$work/unlisted.jsonl" status --sim --no-wait --device /dev/no-such-disk
# The commands that change settings or read and write the flash.
same "$work/buzzer.jsonl" buzzer mute --sim --no-wait
same "$work/period.jsonl" backup-period 7d --sim --no-wait
same "$work/flash.jsonl" flash read --sim --no-wait --out "$work/flash.bin"
head -c $((0x7F000)) "$work/flash.bin" >"$work/image.bin"
same "$work/check.jsonl" firmware check "$work/image.bin" --sim --no-wait
same "$work/upgrade.jsonl" firmware upgrade "$work/image.bin" --sim --no-wait --yes \
    --backup "$work/backup.bin"

# A run in real time (a controller that keeps silent for its whole second) replays instantly,
# with the same polls: recording the replay gives the trace again, byte for byte.
# (A replay that waited would record the times it measured, not the recording's.)
same "$work/silent.jsonl" status --sim "$examples/silent-controller.json"
expect 2 status --replay "$work/silent.jsonl" --trace "$work/again.jsonl"
cmp -s "$work/silent.jsonl" "$work/again.jsonl" || fail "the replay's trace is not the recording's"

# same_monitor NAME ARGS...: `monitor ARGS` recorded with --trace, then replayed (without its
# --sim, --speed and --duration: a replay ends where its recording did) into another log
# folder; the printed lines, the day logs and the exit status must agree, the clock times
# apart (the day log is dated by the wall clock).
same_monitor() {
    local name=$1; shift
    "$raidctl" monitor "$@" --log-dir "$work/$name.rec" --trace "$work/$name.jsonl" \
        >"$work/$name.rec.out" 2>"$work/$name.rec.err"
    local recorded=$?
    local args=() skip=0 a
    for a in "$@"; do
        if ((skip)); then skip=0; [[ $a == *.json || $a =~ ^[0-9]+$ ]] && continue; fi
        case $a in
            --sim | --speed | --duration) skip=1 ;;
            *) args+=("$a") ;;
        esac
    done
    "$raidctl" monitor "${args[@]}" --replay "$work/$name.jsonl" --log-dir "$work/$name.rep" \
        >"$work/$name.rep.out" 2>"$work/$name.rep.err"
    local replayed=$?
    [[ $replayed -eq $recorded ]] ||
        fail "monitor $* exited $recorded, its replay $replayed: $(cat "$work/$name.rep.err")"
    local clock='s/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/hh:mm:ss/g'
    local f
    for f in out err; do
        diff <(sed "$clock" "$work/$name.rec.$f") <(sed "$clock" "$work/$name.rep.$f") \
            >"$work/$name.diff" || fail "monitor $*: the replay's $f differs: $(cat "$work/$name.diff")"
    done
    diff <(sed "$clock" "$work/$name.rec"/*.log) <(sed "$clock" "$work/$name.rep"/*.log) \
        >"$work/$name.diff" || fail "monitor $*: the replay's day log differs: $(cat "$work/$name.diff")"
}
# One discovery and one refresh, with the exit bits of a degraded enclosure.
same_monitor once --once --sim "$examples/degraded.json"
# Nothing found (a controller that keeps silent): the start is logged all the same.
same_monitor nothing --once --sim "$examples/silent-controller.json"
# The timeline's drive failure, pull and unplugging, played 20 times faster: the device change
# the system told is in the trace and comes back at its time, and so does what it caused.
same_monitor timeline --sim "$examples/timeline.json" --speed 20 --duration 13
grep -q '"change":true' "$work/timeline.jsonl" || fail "the unplugging is not in the trace"
grep -q 'D1 Device was removed' "$work/timeline.rep.out" ||
    fail "the replay does not tell of the enclosure's removal: $(cat "$work/timeline.rep.out")"
# A watch that stops asking while its trace goes on (nothing found, and the trace then holds
# an open the run never makes) stops at that step instead of waiting for it without end.
"$raidctl" monitor --sim "$examples/no-enclosure.json" --duration 2 --log-dir "$work/idle.rec" \
    --trace "$work/idle.jsonl" >/dev/null 2>&1
echo "{\"seq\":$(wc -l <"$work/idle.jsonl"),\"t_ms\":1500,\"open\":1,\"ok\":true}" \
    >>"$work/idle.jsonl"
timeout 60 "$raidctl" monitor --replay "$work/idle.jsonl" --log-dir "$work/idle.rep" \
    >/dev/null 2>"$work/err"
status=$?
[[ $status -eq 1 ]] || fail "a replay whose run stopped asking exited $status, expected 1"
has err "^raidctl: the run differs from the trace $work/idle.jsonl at seq [0-9]+: the trace holds an open of physical drive 1, the run asks for nothing more \(it ends there\); .*--trace$"

# A tampered request stops the replay at its sequence number, with both requests and what to do.
expect 0 probe --sim --trace "$work/probe.jsonl"
seq=$(grep -m1 '"cdb":"28000000021000000100"' "$work/probe.jsonl" | grep -oE '"seq":[0-9]+' | cut -d: -f2)
[[ -n $seq ]] || fail "the probe's trace lacks the probe's command byte"
sed "/\"seq\":$seq,/s/28000000021000000100/28000000021100000100/" "$work/probe.jsonl" >"$work/tampered.jsonl"
expect 1 probe --replay "$work/tampered.jsonl"
has err "^raidctl: the run differs from the trace $work/tampered.jsonl at seq $seq: the trace holds READ\(10\) of sector 0x211, CDB 28000000021100000100, the run asks for READ\(10\) of sector 0x210, CDB 28000000021000000100; the trace was recorded with another command or version; record it again with --trace$"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "the mismatch is not one line: $(cat "$work/err")"
# A trace of another command: the probe's trace does not hold a status run.
expect 1 status --replay "$work/probe.jsonl"
has err "^raidctl: the run differs from the trace $work/probe.jsonl at seq [0-9]+: .*record it again with --trace$"
# A run that ends before its trace does: a scan over the trace of smart, which went on to read
# the drives' SMART data.
expect 0 smart --sim --no-wait --trace "$work/smart.jsonl"
expect 1 scan --replay "$work/smart.jsonl"
has err "^raidctl: the run differs from the trace $work/smart.jsonl at seq [0-9]+: the trace holds an open of physical drive 1, the run asks for nothing more \(it ends there\); .*--trace$"

# A malformed trace is refused with its file and line before anything runs; so is a missing one.
sed '3s/"ok":true/"ok":maybe/' "$work/probe.jsonl" >"$work/bad.jsonl"
expect 1 probe --replay "$work/bad.jsonl"
has err "^raidctl: $work/bad.jsonl:3: not a trace line: not one JSON object of plain values$"
expect 1 status --replay "$work/no-such.jsonl"
has err "^raidctl: cannot read the trace file $work/no-such.jsonl: No such file or directory$"
expect 1 probe --replay "$work/probe.jsonl" --sim
expect 1 status --replay "$work/probe.jsonl" --sim

finish replay
