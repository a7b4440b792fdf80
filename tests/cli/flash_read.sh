#!/usr/bin/env bash
# raidctl flash read end to end: the file and its bytes, progress, and the failures that must
# leave no file (or the old one) behind.
# Usage: flash_read.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

# hex FILE OFFSET COUNT: the bytes as plain hexadecimal.
hex() { od -An -v -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }
# Only the files named may be in the directory: no temporary file is left behind.
only() {
    local dir=$1; shift
    local got
    got=$(cd "$dir" && ls -A | tr '\n' ' ')
    [[ $got == "$* " || ( -z $got && $# -eq 0 ) ]] || fail "$dir holds '$got', expected '$*'"
}

# The built-in enclosure: a 64 KiB image with its header, erased flash after it.
mkdir "$work/a"
expect 0 flash read --sim --no-wait --out "$work/a/flash.bin" --trace "$work/trace.jsonl"
[[ $(stat -c %s "$work/a/flash.bin") -eq 524288 ]] || fail "the flash file is not 524288 bytes"
[[ $(hex "$work/a/flash.bin" 128 4) == 5255564f ]] || fail "no image signature at 0x80"
[[ $(hex "$work/a/flash.bin" 149 1) == 03 ]] || fail "type code at 0x95 is not 03"
[[ $(hex "$work/a/flash.bin" 65535 1) != ff ]] || fail "the image's last byte reads as erased"
[[ $(tail -c +65537 "$work/a/flash.bin" | tr -d '\377' | wc -c) -eq 0 ]] ||
    fail "the flash after the image is not all 0xFF"
has out '^Disk: +simulated physical drive 1 \(built-in scenario\)$'
has out '^Reading flash:  10%  51 KiB / 512 KiB$'
has out '^Reading flash: 100%  512 KiB / 512 KiB$'
has out "^Flash: +524288 bytes written to $work/a/flash.bin$"
[[ ! -s "$work/err" ]] || fail "a good read wrote to stderr: $(cat "$work/err")"
only "$work/a" flash.bin
replies=$(grep -c '"cdb":"28000000001100000100","len":512,"ok":true,"data":"5f5f' "$work/trace.jsonl")
[[ $replies -ge 4097 ]] || fail "the trace holds $replies replies, expected one per block and the probe"

# A second read gives the same bytes and replaces the file.
expect 0 flash read --sim --no-wait --out "$work/a/flash.bin"
expect 0 flash read --sim --no-wait --out "$work/a/again.bin"
cmp -s "$work/a/flash.bin" "$work/a/again.bin" || fail "two reads of the flash differ"
only "$work/a" again.bin flash.bin

# The bytes come from the enclosure: a full-size image with another type code.
cat >"$work/image.json" <<'EOF'
{ "disks": [ { "drive": 1, "type": "enclosure",
               "flash": { "seed": 7, "image_size": 524288, "type_code": 90 } } ] }
EOF
expect 0 flash read --sim "$work/image.json" --no-wait --out "$work/a/image.bin"
[[ $(hex "$work/a/image.bin" 149 1) == 5a ]] || fail "type code at 0x95 is not 5a"
[[ $(hex "$work/a/image.bin" 524160 128) != $(printf 'ff%.0s' {1..128}) ]] ||
    fail "the last block of a full image reads as erased"
cmp -s "$work/a/image.bin" "$work/a/flash.bin" && fail "two different flashes read the same"

# Every read of a block fails: nine tries, the reasons as they happen, one closing line, exit
# bit 4, and the old file stays as it was. The trace of the failed read is kept whole.
cat >"$work/refuses.json" <<'EOF'
{ "disks": [ { "drive": 1, "type": "enclosure",
               "faults": { "forced_status": { "status": 208, "command": 32 } } } ] }
EOF
mkdir "$work/b"
echo old >"$work/b/flash.bin"
expect 4 flash read --sim "$work/refuses.json" --out "$work/b/flash.bin" --trace "$work/b/trace.jsonl"
[[ $(cat "$work/b/flash.bin") == old ]] || fail "a failed read changed the existing file"
only "$work/b" flash.bin trace.jsonl
[[ $(tail -c 2 "$work/b/trace.jsonl") == '}' ]] || fail "the trace of a failed read is cut"
has err '^raidctl: ReadSPI fail 1 times, Address = 0000$'
has err '^raidctl: ReadSPI fail 9 times, Address = 0000$'
[[ $(grep -c 'ReadSPI fail [0-9] times' "$work/err") -eq 9 ]] || fail "not nine retry lines"
[[ $(tail -n 1 "$work/err") == "raidctl: reading the flash of simulated physical drive 1 ($work/refuses.json) failed: ReadSPI fail, Address = 0000: block 0x0000: 0xD0 the controller answered with this status" ]] ||
    fail "unexpected closing line: $(tail -n 1 "$work/err")"

# The controller says done but sends no flash bytes: no block is read, however many zeros
# could be written; a block that gets its bytes at the third try is read.
cat >"$work/no-data.json" <<'EOF'
{ "disks": [ { "drive": 1, "type": "enclosure",
               "faults": { "flash_reads_without_data": { "from": 1, "count": 100000 } } } ] }
EOF
mkdir "$work/d"
expect 4 flash read --sim "$work/no-data.json" --no-wait --out "$work/d/flash.bin"
only "$work/d"
[[ $(grep -c 'ReadSPI fail [0-9] times, Address = 0000' "$work/err") -eq 9 ]] || fail "not nine retry lines"
[[ $(tail -n 1 "$work/err") == "raidctl: reading the flash of simulated physical drive 1 ($work/no-data.json) failed: ReadSPI fail, Address = 0000: block 0x0000: the controller answered with status 0x00 and no flash bytes" ]] ||
    fail "unexpected closing line: $(tail -n 1 "$work/err")"
grep -q 'bytes written' "$work/out" && fail "a read without data claims bytes written"
sed 's/"count": 100000/"count": 2/; s/"from": 1/"from": 3/' "$work/no-data.json" >"$work/two-without.json"
expect 0 flash read --sim "$work/two-without.json" --no-wait --out "$work/d/flash.bin"
cmp -s "$work/d/flash.bin" "$work/a/flash.bin" || fail "retried blocks read different bytes"
has err '^raidctl: ReadSPI fail 2 times, Address = 0100$'

# The disk stops taking reads part way: the closing line names the block, the sector read that
# failed and the disk's own error, and the trace says why on each failed request.
cat >"$work/reads-fail.json" <<'EOF'
{ "disks": [ { "drive": 1, "type": "enclosure",
               "faults": { "fail_reads": { "from": 100, "count": 100000 } } } ] }
EOF
mkdir "$work/f"
expect 4 flash read --sim "$work/reads-fail.json" --no-wait --out "$work/f/flash.bin" --trace "$work/f/trace.jsonl"
only "$work/f" trace.jsonl
has err '^raidctl: reading the flash of simulated physical drive 1 \(.*\) failed: ReadSPI fail, Address = 0[0-9A-F]{3}: block 0x0[0-9A-F]{3}: 0xFF a sector read of the command sequence failed: reading sector 0x[0-9A-F]+: injected read failure, Input/output error$'
[[ $(grep -c '"ok":false,"err":"injected read failure, Input/output error"' "$work/f/trace.jsonl") -eq 9 ]] ||
    fail "the trace does not give the cause of the nine failed reads"
grep -q '"ok":true,"err"' "$work/f/trace.jsonl" && fail "a completed request carries an error"

# Device nodes and pipes are written, never replaced; a link leads to the file replaced. Root
# could replace the system's /dev/null, so root tests a null device of its own.
mkdir "$work/e"
null=/dev/null
if [[ $(id -u) -eq 0 ]]; then
    null="$work/e/null"
    mknod "$null" c 1 3
fi
expect 0 flash read --sim --no-wait --out "$null"
[[ -c $null ]] || fail "$null is no longer a character device"
has out "^Flash: +524288 bytes written to $null$"
[[ $null == /dev/null ]] || rm "$null"
mkfifo "$work/e/pipe"
timeout 60 cat "$work/e/pipe" >"$work/from-pipe" &
reader=$!
expect 0 flash read --sim --no-wait --out "$work/e/pipe"
wait $reader
[[ -p "$work/e/pipe" ]] || fail "a FIFO was replaced by a file"
cmp -s "$work/from-pipe" "$work/a/flash.bin" || fail "the FIFO did not get the flash bytes"
ln -s ../a/again.bin "$work/e/link"
echo old >"$work/a/again.bin"
expect 0 flash read --sim --no-wait --out "$work/e/link"
[[ -L "$work/e/link" ]] || fail "the link was replaced by a file"
cmp -s "$work/a/again.bin" "$work/a/flash.bin" || fail "the file behind the link was not written"
only "$work/e" link pipe
only "$work/a" again.bin flash.bin image.bin

# SIGINT or SIGTERM stops the read (in real time it takes a while): exit bit 4, one line saying
# so, no temporary file, and a file already there stays as it was.
for signal in INT TERM; do
    mkdir "$work/s$signal"
    echo old >"$work/s$signal/flash.bin"
    "$raidctl" flash read --sim --out "$work/s$signal/flash.bin" >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 100); do
        [[ -n $(ls "$work/s$signal" | grep -v '^flash.bin$') ]] && break
        sleep 0.1
    done
    sleep 0.5
    kill -$signal $pid
    wait $pid
    status=$?
    [[ $status -eq 4 ]] || fail "flash read stopped by SIG$signal exited $status, expected 4"
    has err "^raidctl: reading the flash of simulated physical drive 1 \\(built-in scenario\\) was stopped by SIG$signal: nothing was written to $work/s$signal/flash.bin$"
    [[ $(cat "$work/s$signal/flash.bin") == old ]] || fail "SIG$signal changed the existing file"
    only "$work/s$signal" flash.bin
done

# Not an enclosure: exit 2 and no file.
mkdir "$work/c"
expect 2 flash read --sim "$examples/silent-controller.json" --out "$work/c/flash.bin"
has err '^raidctl: .* did not answer as an enclosure: 0xF2 no valid reply in time$'
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "the error is not one line"
only "$work/c"

# A file that cannot be written: one line naming it and the cause, exit 1.
expect 1 flash read --sim --no-wait --out /no-such-dir/flash.bin
has err '^raidctl: cannot write /no-such-dir/flash.bin: No such file or directory$'
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "the error is not one line"
expect 1 flash read --sim --no-wait --out "$work/c"
has err "^raidctl: cannot write $work/c: it is a directory$"
only "$work/c"
expect 1 flash read --sim --no-wait --out "$work/c/flash.bin" --trace "$work/c"
has err "^raidctl: cannot write the trace file $work/c: it is a directory$"
only "$work/c"

# Command-line mistakes.
expect 1 flash read --sim
expect 1 flash
expect 1 flash read --device "$work/no-such-disk" --no-wait --out "$work/c/flash.bin"
has err '^raidctl: --no-wait works only with the simulated enclosure'
expect 0 flash read --help
grep -q -- '--no-wait' "$work/out" && fail "--help shows the hidden --no-wait"

finish flash_read
