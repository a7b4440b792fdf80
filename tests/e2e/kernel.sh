#!/usr/bin/env bash
# raidctl inside a virtual machine running Debian's own kernel, through its USB storage stack,
# in front of the simulated enclosure: QEMU's USB disks are served over NBD by our nbdkit
# plugin, which hands every sector read to the controller model. Each result is compared with
# the same command on the simulator, and the model's record of what reached it is checked.
# Usage: kernel.sh RAIDCTL PLUGIN GUEST_DIR
# Exit 77 (skipped) when QEMU, nbdkit or the kernel are not installed (scripts/install-deps
# installs them). Prints its figures: boot to first result, reads per command, run times.
set -u
raidctl=$1
plugin=$2
guest=$3
here=$(cd "$(dirname "$0")" && pwd)
scenario=$here/scenario.json
source "$here/../cli/common.bash" "$raidctl" "$here/../../examples"
# RAID_E2E_KEEP=1 keeps the serial output, the model's records and the comparisons.
if [[ -n "${RAID_E2E_KEEP:-}" ]]; then
    trap - EXIT
    echo "keeping $work"
fi

for tool in qemu-system-x86_64 nbdkit modprobe cpio xz; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
ls /boot/vmlinuz-*-amd64 >/dev/null 2>&1 || { echo "SKIP: no linux-image-amd64"; exit 77; }

"$here/make-guest" "$raidctl" "$guest" || { echo "FAIL: the guest could not be made"; exit 1; }

# The guest's INQUIRY texts are the scenario's, so that discovery sees the same disks.
inquiry() { jq -r ".disks[] | select(.drive == $1) | .inquiry |
    \"vendor=\(.vendor),product=\(.product),ver=\(.revision)\"" "$scenario"; }

# boot NAME MODE BRIDGE: one guest run; BRIDGE is usb-bot (bulk-only) or usb-uas. The plain
# disk (drive 0) is on the first port so that it is sda; the enclosure is sdb. Leaves the
# serial output in $work/NAME.serial and the model's record in $work/NAME.record.
boot() {
    local name=$1 mode=$2 bridge=$3
    local drives="" d
    for d in 0 1; do
        drives+=" -drive driver=nbd,server.type=unix,server.path=\$unixsocket,export=$d,if=none,id=d$d,cache.direct=on"
        drives+=" -device $bridge,bus=hc.0,port=$((d + 1)),id=usb$d"
        drives+=" -device scsi-hd,bus=usb$d.0,scsi-id=0,lun=0,drive=d$d,$(inquiry $d | sed 's/ /\\ /g')"
    done
    local start=$EPOCHREALTIME
    timeout 300 nbdkit -U - "$plugin" scenario="$scenario" record="$work/$name.record" --run \
        "qemu-system-x86_64 -accel tcg -smp 1 -m 256 -nodefaults -no-user-config -display none \
         -serial stdio -no-reboot -kernel '$guest/vmlinux' -initrd '$guest/initramfs.cpio.gz' \
         -append 'console=ttyS0 panic=-1 quiet loglevel=1 usb-storage.delay_use=0 raid_e2e=$mode' \
         -device qemu-xhci,id=hc $drives" 2>"$work/$name.qemu" | tr -d '\r' >"$work/$name.serial"
    local rc=${PIPESTATUS[0]}
    printf '%s: the run took %.1f s (guest: disks ready at %s s, first result at %s s, done at %s s)\n' \
        "$name" "$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')" \
        "$(awk '$1 == "@@disks" {print $2}' "$work/$name.serial")" \
        "$(awk '$1 == "@@end" {print $4; exit}' "$work/$name.serial")" \
        "$(awk '$1 == "@@done" {print $2}' "$work/$name.serial")"
    [[ $rc -eq 0 ]] || fail "$name: nbdkit/QEMU exited $rc: $(tail -n 5 "$work/$name.qemu")"
    grep -q '^@@done' "$work/$name.serial" ||
        fail "$name: the guest did not finish: $(tail -n 20 "$work/$name.serial")"
}

# part RUN COMMAND WHAT: a command's stdout, stderr, trace CDBs or exit status from the serial
# output.
part() {
    awk -v cmd="$2" -v what="$3" '
        $1 == "@@begin" { inside = ($2 == cmd); section = "out"; next }
        $1 == "@@end" && inside { if (what == "rc") print $3; inside = 0; next }
        inside && $1 == "@@stderr" { section = "err"; next }
        inside && $1 == "@@trace" { section = "trace"; next }
        inside && section == what { print }' "$work/$1.serial"
}

# The guest's device paths as the simulator names the same disks: the disk on USB port 1 is
# drive 0, the one on port 2 drive 1.
sim_paths() {
    local script
    script=$(awk '$1 == "@@sysfs" { n = ($3 ~ /-1\//) ? 0 : 1; printf "s#/dev/%s#sim:%d#g;", $2, n }' \
        "$work/$1.serial")
    sed -e "$script"
}

# The opens and CDBs of a trace, one a line ("open":N, "cdb":"HEX").
trace_lines() { grep -o -E '"(open":[0-9]+|cdb":"[0-9a-f]*")'; }
# The READ(10) CDBs among them, of every disk or of disk N.
read_cdbs() {
    awk -F'"' -v disk="${1:-}" '
        /"open":/ { split($0, f, ":"); current = f[2] }
        $4 ~ /^28/ && (disk == "" || current "" == disk "") { print $4 }'
}

# sim RUN NAME ARGS...: the simulator runs the command (with a trace); its exit status must
# be the guest's.
sim() {
    local run=$1 name=$2; shift 2
    "$raidctl" "$@" --sim "$scenario" --trace "$work/sim.trace" >"$work/sim.out" 2>"$work/sim.err"
    local want_rc=$? got_rc
    got_rc=$(part "$run" "$name" rc)
    [[ "$got_rc" == "$want_rc" ]] ||
        fail "$run $name: exit $got_rc in the guest, $want_rc on the simulator: $(part "$run" "$name" err)"
}

# same_reads RUN NAME [all]: the guest read the enclosure's sectors exactly as the simulator did (its
# floor: the real kernel added, split, merged or retried none). The plain disk's probe polls
# for an answer until its time is up, so how often depends on the speed of the machine: it
# must only read sectors the simulator read too. With "all", for a command that opens only the
# enclosure by its path, every read is compared.
same_reads() {
    local run=$1 name=$2
    part "$run" "$name" trace >"$work/guest.trace"
    trace_lines <"$work/sim.trace" >"$work/sim.lines"
    if [[ "${3:-}" == all ]]; then
        diff <(read_cdbs <"$work/guest.trace") <(read_cdbs <"$work/sim.lines") >"$work/diff" ||
            fail "$run $name: the guest's reads differ from the simulator's: $(head -n 20 "$work/diff")"
        echo "$run $name: sector reads $(read_cdbs <"$work/guest.trace" | wc -l) (simulator $(read_cdbs <"$work/sim.lines" | wc -l))"
        return
    fi
    diff <(read_cdbs 1 <"$work/guest.trace") <(read_cdbs 1 <"$work/sim.lines") >"$work/diff" ||
        fail "$run $name: the guest's reads of the enclosure differ from the simulator's: $(head -n 20 "$work/diff")"
    local extra
    extra=$(comm -23 <(read_cdbs 0 <"$work/guest.trace" | sort -u) <(read_cdbs 0 <"$work/sim.lines" | sort -u))
    [[ -z "$extra" ]] || fail "$run $name: the guest read other sectors of the plain disk: $extra"
    echo "$run $name: enclosure sector reads $(read_cdbs 1 <"$work/guest.trace" | wc -l) (simulator $(read_cdbs 1 <"$work/sim.lines" | wc -l)), plain disk $(read_cdbs 0 <"$work/guest.trace" | wc -l) (simulator $(read_cdbs 0 <"$work/sim.lines" | wc -l))"
}

# same_as_sim RUN NAME ARGS...: the guest's exit status, output and reads for NAME equal the
# simulator's for the same command.
same_as_sim() {
    local run=$1 name=$2
    sim "$@"
    if [[ "$name" == *json* ]]; then
        diff <(part "$run" "$name" out | jq -S 'del(.enclosures[].path, .enclosures[].stable_id)') \
             <(jq -S 'del(.enclosures[].path, .enclosures[].stable_id)' "$work/sim.out") \
             >"$work/diff" || fail "$run $name: the guest printed otherwise: $(cat "$work/diff")"
    else
        diff <(part "$run" "$name" out | sim_paths "$run") "$work/sim.out" >"$work/diff" ||
            fail "$run $name: the guest printed otherwise: $(cat "$work/diff")"
    fi
    same_reads "$run" "$name"
}

# check_record RUN [WRITES]: the model's side: only reads reached it (WRITES: the guest's own
# write to the plain disk was refused, more than none), every packet decoded.
check_record() {
    local run=$1 summary
    summary=$(tail -n 1 "$work/$run.record")
    if [[ -n "${2:-}" ]]; then
        [[ $(jq '.writes_refused > 0' <<<"$summary") == true ]] ||
            fail "$run: the guest's write to the plain disk was not refused and counted: $summary"
        [[ "$(part "$run" write-plain rc)" != 0 ]] ||
            fail "$run: the guest's write to the plain disk succeeded"
        echo "$run: the guest's write of one page to the plain disk: $(jq '.writes_refused' <<<"$summary") refused writes"
    else
        [[ $(jq '.writes_refused' <<<"$summary") == 0 ]] || fail "$run: writes reached the disk: $summary"
    fi
    [[ $(jq '.foreign_opcodes + .unaligned_reads' <<<"$summary") == 0 ]] ||
        fail "$run: the disks got requests other than whole-sector reads: $summary"
    [[ $(jq '[.controllers[] | .bad_checksums + .bad_headers + .abandoned] | add' <<<"$summary") == 0 ]] ||
        fail "$run: the controller model saw broken packets: $summary"
    [[ $(jq '.controllers["1"] | .packets == .answered' <<<"$summary") == true ]] ||
        fail "$run: the controller left packets unanswered: $summary"
    grep -q '"ok":false' "$work/$run.record" && fail "$run: a read failed on the model side"
}

# The kernel's own reads at attach time come before the first command; after them the model
# received exactly the traced commands' reads, one request per sector read, in order.
check_sequence() {
    local run=$1; shift
    local name
    for name in "$@"; do part "$run" "$name" trace | read_cdbs; done >"$work/guest.cdbs"
    jq -r 'select(.summary == null) | "\(.disk) \(.lba) \(.sectors)"' "$work/$run.record" \
        >"$work/model.reads"
    # A command's first read is a probe's signature sector; what comes before it is the kernel's.
    local first
    first=$(head -n 1 "$work/guest.cdbs")
    local lba=$((16#${first:4:8}))
    local kernel_reads
    kernel_reads=$(awk -v lba="$lba" '$2 == lba { print NR - 1; exit }' "$work/model.reads")
    echo "$run: the kernel read $kernel_reads times at attach (sectors: $(head -n "$kernel_reads" "$work/model.reads" | awk '{printf "%s:%s+%s ", $1, $2, $3}'))"
    tail -n +$((kernel_reads + 1)) "$work/model.reads" | head -n "$(wc -l <"$work/guest.cdbs")" |
        awk '{ printf "28%02x%08x%02x%04x%02x\n", 0, $2, 0, $3, 0 }' >"$work/model.cdbs"
    diff "$work/guest.cdbs" "$work/model.cdbs" >"$work/diff" ||
        fail "$run: the model did not receive the guest's reads one for one: $(head -n 20 "$work/diff")"
    echo "$run: requests split, merged or retried on the way: $(grep -c '^[<>]' "$work/diff")"
}

# RAID_E2E_FLASH=1 adds the flash read: two minutes more.
flash=${RAID_E2E_FLASH:+flash}
boot bot "${flash:-full}" usb-bot
same_as_sim bot status status
same_as_sim bot scan scan
same_as_sim bot status-json status --device 1 --json
# flash read: the same 512 KiB as the simulator's, read in the same requests.
if [[ -n "$flash" ]]; then
    sim bot flash-read flash read --out "$work/sim.flash"
    [[ "$(part bot flash-read out | tail -n 1)" == "$(sha256sum "$work/sim.flash" | cut -d' ' -f1)" ]] ||
        fail "bot flash-read: the flash read in the guest differs: $(part bot flash-read err)"
    same_reads bot flash-read all
fi
check_sequence bot status scan status-json ${flash:+flash-read}
check_record bot

# monitor --once: the same day-log description as on the simulator (its start line carries the
# time).
"$raidctl" monitor --once --sim "$scenario" --log-dir "$work/log" --no-mail >"$work/sim.out" 2>&1
want_rc=$?
[[ "$(part bot monitor-once rc)" == "$want_rc" ]] ||
    fail "bot monitor-once: exit $(part bot monitor-once rc), $want_rc on the simulator"
diff <(part bot monitor-once out | grep -v 'has started from' | sim_paths bot) \
     <(grep -v 'has started from' "$work/sim.out") >"$work/diff" ||
    fail "bot monitor-once: the guest printed otherwise: $(cat "$work/diff")"

# Two status commands at once on the same disk: the lock makes one wait for the other, and
# both print the whole status.
"$raidctl" status --sim "$scenario" --device 1 >"$work/sim.status" 2>&1
{
    echo "first exit 8"; cat "$work/sim.status"; echo "second exit 8"; cat "$work/sim.status"
} >"$work/want.two"
diff <(part bot two-status out | sim_paths bot) "$work/want.two" >"$work/diff" ||
    fail "bot two-status: the two commands at once did not both succeed: $(cat "$work/diff")"

# The same status through the USB attached SCSI driver.
boot uas status usb-uas
same_as_sim uas status status
check_sequence uas status
check_record uas writes

finish kernel
