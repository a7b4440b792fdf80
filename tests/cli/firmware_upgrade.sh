#!/usr/bin/env bash
# raidctl firmware upgrade end to end on the simulated enclosure: the backup equal to the old
# flash, the three steps, the refusals that touch nothing, failures that never read as success,
# and the signals.
# Usage: firmware_upgrade.sh RAIDCTL EXAMPLES_DIR MAKE_FIRMWARE_IMAGE
source "$(dirname "$0")/common.bash" "$@"

# hex FILE OFFSET COUNT: the bytes as plain hexadecimal.
hex() { od -An -v -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }
# patch FILE OFFSET HEXBYTE: one byte of a file changed in place.
patch() { printf "\\x$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# The enclosure's own flash is a valid image for it; its first 0x7F000 bytes make an image
# that fills the flash up to the erase margin.
expect 0 flash read --sim --no-wait --out "$work/flash.bin"
head -c $((0x7F000)) "$work/flash.bin" >"$work/image.bin"

expect 0 firmware upgrade "$work/image.bin" --sim --no-wait --yes --backup "$work/b/backup.bin"
cmp -s "$work/b/backup.bin" "$work/flash.bin" || fail "the backup is not the flash as it was"
has out '^Enclosure: +Device1 \(sim:1\), marker pair 0, firmware type 03$'
has out '^Image: +.*/image.bin, 520192 bytes, Chksum:[0-9A-F]{8}, firmware type 03$'
has out '^Process 2 / 3 programming:  50%$'
has out '^Process 3 / 3 verifying:  90%$'
has err '^raidctl: Firmware saved to .*/b/backup.bin$'
has err '^raidctl: SPI Verify OK$'
has err '^raidctl: Firmware Upgrade Message: Firmware Upgrade 3/3 completed!$'
grep -q 'fail' "$work/err" && fail "a good upgrade reported a failure: $(cat "$work/err")"

# A generated image for the enclosure, and back again: the backup of the first upgrade is the
# old flash whole (512 KiB, so its erase reaches past the flash and wraps), and writing it back
# is an upgrade like any other.
"$make_image" --size $((0x20000)) "$work/generated.bin" || fail "make-firmware-image failed"
expect 0 firmware upgrade "$work/generated.bin" --sim --no-wait --yes --backup "$work/r/old.bin"
cmp -s "$work/r/old.bin" "$work/flash.bin" || fail "the backup is not the old flash"
expect 0 firmware upgrade "$work/r/old.bin" --sim --no-wait --yes --backup "$work/r/second.bin"
has err '^raidctl: SPI Verify OK$'

# Without a name the backup goes beside the logs, named after the enclosure and the time.
XDG_STATE_HOME="$work/state" expect 0 firmware upgrade "$work/image.bin" --sim --no-wait --yes --json
backups=("$work"/state/raid-console/firmware-backup/*-[0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9].bin)
[[ -f ${backups[0]} ]] || fail "no backup in the state folder: $(ls -R "$work/state")"
cmp -s "${backups[0]}" "$work/flash.bin" || fail "the default backup is not the flash"
has out '"outcome": "completed"'
has out '"backup_saved": true'

# On a terminal it asks, after the image passed its checks and before the flash is read: the
# enclosure, its firmware and the image's as `firmware check` prints them, the backup and, for
# an array degraded, rebuilding or of unknown state, what a failed upgrade would cost. Anything but "yes" writes
# nothing. (script gives the command a terminal and types the answer.)
asked() { # asked ANSWER SCENARIO BACKUP: the run's terminal in $work/out, its status returned
    printf '%s\n' "$1" | script -qec "$(printf '%q ' "$raidctl" firmware upgrade "$work/image.bin" \
        --sim "$2" --no-wait --backup "$3")" /dev/null >"$work/out" 2>&1
}
"$raidctl" firmware check "$work/image.bin" --sim "$examples/degraded.json" --no-wait >"$work/check"
old=$(sed -nE 's/^ +version (F:[0-9A-F]+),.*/\1/p' "$work/check")
new=$(sed -nE 's/^Image: +version (C:[0-9A-F]+),.*/\1/p' "$work/check")
[[ -n $old && -n $new ]] || fail "firmware check printed no versions: $(cat "$work/check")"
printf '{"disks": [{"drive": 1, "type": "enclosure"}]}' >"$work/default.json"
for case in degraded:Degraded rebuilding:Rebuilding status-read-fails:Unknown default:; do
    scenario=${case%%:*} verdict=${case#*:}
    file=$examples/$scenario.json
    [[ $scenario == default ]] && file=$work/default.json
    asked no "$file" "$work/q/backup.bin"
    status=$?
    [[ $status -eq 4 ]] || fail "$scenario: an upgrade not confirmed exited $status, expected 4"
    has out "^Write the new firmware into the flash of Device1 \(.*sim:1\)\?"
    has out "^Firmware: $old → $new"
    has out "^$work/q/backup.bin"
    has out 'nothing was written: not confirmed'
    if [[ -n $verdict ]]; then
        has out "^Warning: $verdict.* until the enclosure is recovered\."
    elif grep -q '^Warning:' "$work/out"; then
        fail "a healthy array was warned of: $(cat "$work/out")"
    fi
    grep -q 'SPI Erase\|Firmware saved' "$work/out" && fail "$scenario: not confirmed, yet written"
    [[ ! -e "$work/q" ]] || fail "$scenario: an upgrade not confirmed made a backup"
done
asked yes "$work/default.json" "$work/q/backup.bin"
status=$?
[[ $status -eq 0 ]] || fail "a confirmed upgrade exited $status: $(cat "$work/out")"
has out 'Firmware Upgrade 3/3 completed!'

# Refused before anything is read or written: no terminal to ask on, a file that is no image,
# an image of another firmware type. No backup is made.
expect 1 firmware upgrade "$work/image.bin" --sim --no-wait --backup "$work/c/backup.bin" </dev/null
has err '^raidctl: refusing to write the flash without --yes: standard input is not a terminal'
cp "$work/image.bin" "$work/guid.bin"
patch "$work/guid.bin" $((0x84)) 00
expect 1 firmware upgrade "$work/guid.bin" --sim --no-wait --yes --backup "$work/c/backup.bin"
has err 'Threr are GUID error in the firmware file.'
cp "$work/image.bin" "$work/type.bin"
patch "$work/type.bin" $((0x95)) 07
expect 1 firmware upgrade "$work/type.bin" --sim --no-wait --yes --backup "$work/c/backup.bin"
has err '^raidctl: Message: Incorrect Firmware Type! SPI = 03, BIN = 07$'
[[ ! -e "$work/c" ]] || fail "a refused upgrade made a backup: $(ls "$work/c")"

# Flash that keeps a bit set after programming: the read-back finds it, nothing says success.
cat >"$work/stuck.json" <<'JSON'
{ "disks": [ { "drive": 1, "type": "enclosure",
               "faults": { "flash_stuck_bits": { "address": 4096, "length": 128, "mask": 255 } } } ] }
JSON
expect 4 firmware upgrade "$work/image.bin" --sim "$work/stuck.json" --no-wait --yes \
    --backup "$work/e/backup.bin"
has err '^raidctl: Message: SPI Verify fail !!!$'
grep -q 'completed' "$work/err" && fail "a bad read-back says completed"

# A program unit the controller refuses every time: nine tries, then the failure, the advice not
# to power off and the backup to write back; exit bit 4 and no success line.
cat >"$work/program-fails.json" <<'JSON'
{ "disks": [ { "drive": 1, "type": "enclosure",
               "faults": { "forced_status": { "status": 208, "command": 37 } } } ] }
JSON
expect 4 firmware upgrade "$work/image.bin" --sim "$work/program-fails.json" --no-wait --yes \
    --backup "$work/d/backup.bin"
cmp -s "$work/d/backup.bin" "$work/flash.bin" || fail "no backup before a failed program"
has err '^raidctl: WriteSPI fail9 times, Address = 0000$'
has err '^raidctl: Message: SPI Program Fail\.$'
has err '^Do not power off the enclosure'
has err "write back the saved firmware: $work/d/backup.bin$"
grep -q 'completed' "$work/err" && fail "a failed upgrade says completed"

# A backup that cannot be saved (its folder would be inside a file): nothing is erased, exit
# bit 4.
touch "$work/plain-file"
expect 4 firmware upgrade "$work/image.bin" --sim --no-wait --yes --backup "$work/plain-file/backup.bin"
has err "could not be saved to $work/plain-file/backup.bin: cannot create the folder"
has err 'The upgrade did not start; the enclosure is unchanged'
grep -q 'SPI Erase' "$work/err" && fail "the flash was erased without a backup"

# SIGINT while the flash is being saved cancels cleanly (in real time the backup takes a while):
# no backup file, nothing erased, exit bit 4.
mkdir "$work/s"
"$raidctl" firmware upgrade "$work/image.bin" --sim --yes --backup "$work/s/backup.bin" \
    >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 200); do
    grep -q 'SPI = 03' "$work/err" && break
    sleep 0.1
done
sleep 1
kill -INT $pid
wait $pid
status=$?
[[ $status -eq 4 ]] || fail "an upgrade stopped during the backup exited $status, expected 4"
has err 'cancelled while the current firmware was being saved'
grep -q 'SPI Erase' "$work/err" && fail "a cancelled upgrade erased the flash"
[[ -z $(ls -A "$work/s") ]] || fail "a cancelled backup left files: $(ls -A "$work/s")"

# Once the erase has begun a signal is noted and ignored: the upgrade goes on to its end. A small
# image keeps the writing short; the backup still reads the whole flash.
head -c $((0x3000)) "$work/flash.bin" >"$work/small.bin"
"$raidctl" firmware upgrade "$work/small.bin" --sim --yes --backup "$work/s/backup.bin" \
    >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1200); do
    grep -q 'Firmware saved' "$work/err" && break
    sleep 0.1
done
kill -INT $pid
wait $pid
status=$?
[[ $status -eq 0 ]] || fail "an upgrade signalled while writing exited $status, expected 0: $(cat "$work/err")"
has err '^raidctl: SIGINT ignored: stopping now would leave the enclosure without a whole firmware'
has err 'Firmware Upgrade 3/3 completed!'

expect 0 firmware upgrade --help
has out -- '--backup'
expect 1 firmware upgrade --sim --yes

finish firmware_upgrade
