#!/bin/busybox sh
# /init of the kernel end-to-end guest: brings up the USB storage stack, runs raidctl on the
# disks QEMU attached (a plain disk on USB port 1, the enclosure on port 2) and prints each result on the
# serial console between "@@begin NAME" and "@@end NAME RC" lines, then powers off.
# The kernel command line's raid_e2e= chooses the commands: "status" (one), "full" (all but the flash read) or "flash" (all).
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
echo "@@boot $(cut -d' ' -f1 /proc/uptime)"

while read -r module; do
    insmod "/lib/modules/$module" || echo "@@note insmod $module failed"
done </modules.order

# Both disks and their generic SCSI nodes, within 20 s.
tries=0
until [ -b /dev/sda ] && [ -b /dev/sdb ] && [ -c /dev/sg1 ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then
        echo "@@note the disks did not appear: $(ls /dev | tr '\n' ' ')"
        break
    fi
    sleep 0.1
done
echo "@@disks $(cut -d' ' -f1 /proc/uptime)"
# The enclosure is the disk on the second USB port; which name the kernel gives it depends on
# the order the two attach in.
enclosure=
plain=
for disk in sda sdb; do
    path=$(readlink -f /sys/block/$disk)
    echo "@@sysfs $disk $path"
    case "$path" in
        */usb*/*-2/*) enclosure=/dev/$disk ;;
        *) plain=/dev/$disk ;;
    esac
done

# run NAME COMMAND...: the command's output, error output, the opens and CDBs of its trace
# (when it writes /tmp/trace) and its exit status.
run() {
    name=$1
    shift
    rm -f /tmp/trace
    "$@" >/tmp/out 2>/tmp/err
    rc=$?
    echo "@@begin $name"
    cat /tmp/out
    echo "@@stderr"
    cat /tmp/err
    echo "@@trace"
    [ -f /tmp/trace ] && grep -o -E '"(open":[0-9]+|cdb":"[0-9a-f]*")' /tmp/trace
    echo "@@end $name $rc $(cut -d' ' -f1 /proc/uptime)"
}

both_status() {
    raidctl status --device "$enclosure" >/tmp/a.out 2>&1 &
    raidctl status --device "$enclosure" >/tmp/b.out 2>&1
    b=$?
    wait $!
    a=$?
    echo "first exit $a"
    cat /tmp/a.out
    echo "second exit $b"
    cat /tmp/b.out
}

flash_read() {
    raidctl flash read --device "$enclosure" --out /tmp/flash.bin --trace /tmp/trace || return
    sha256sum /tmp/flash.bin | cut -d' ' -f1
}

mode=$(sed -n 's/.*raid_e2e=\([a-z]*\).*/\1/p' /proc/cmdline)
run status raidctl status --trace /tmp/trace
if [ "$mode" = full ] || [ "$mode" = flash ]; then
    run scan raidctl scan --trace /tmp/trace
    run status-json raidctl status --device "$enclosure" --json --trace /tmp/trace
    # The whole flash is some 74,000 reads: about two minutes under TCG.
    [ "$mode" = flash ] && run flash-read flash_read
    # Untraced: the model's record of the traced commands above is compared with their traces.
    run monitor-once raidctl monitor --once --log-dir /tmp/log --no-mail
    run two-status both_status
else
    # A write to the plain disk, after raidctl is done: the disk must refuse it, so that the
    # host's count of writes is known to work when it says none came from raidctl.
    run write-plain dd if=/dev/zero of="$plain" bs=4096 count=1 conv=fsync
fi
echo "@@done $(cut -d' ' -f1 /proc/uptime)"
poweroff -f
