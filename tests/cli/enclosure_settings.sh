#!/usr/bin/env bash
# raidctl buzzer and raidctl backup-period end to end on the simulated enclosure: what is sent,
# what is read back, what is refused, and the exit status bits.
# Usage: enclosure_settings.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

expect 0 buzzer mute --sim --no-wait
has out '^Device1 \(sim:1\): buzzer muted$'
expect 0 buzzer unmute --sim --no-wait
has out '^Device1 \(sim:1\): buzzer sounds on alarms \(not muted\)$'
expect 1 buzzer loud --sim --no-wait
has err '"loud" is not mute or unmute'

# Durations: the presets by their length, a user period, off (already off: nothing sent).
expect 0 backup-period 7d --sim --no-wait --trace "$work/trace.jsonl"
has out '^Device1 \(sim:1\): Schedule Backup Period\(Setted\): 7 days$'
has out '^Device1 \(sim:1\): Wait to Backup in minutes : 10080 \(7d:0h:0m\)$'
expect 0 backup-period 2d --sim --no-wait --json
has out '"sent": "78"'
has out '"period": 2,'
has out '"log_line": "D1 Backup Period\(Setted\): 2d, '
expect 0 backup-period off --sim --no-wait --trace "$work/off.jsonl"
has out 'already has this backup period; nothing was sent'
has out 'Wait to Backup in minutes :  \(Backup off\)$'
# Nothing sent: the only packets are discovery's, as many reads as a plain status.
expect 0 status --sim --no-wait --trace "$work/status.jsonl"
[[ $(wc -l <"$work/off.jsonl") -le $(wc -l <"$work/status.jsonl") ]] ||
    fail "backup-period off sent something to an enclosure that is off already"

# Hours that are no period of the enclosure, and text that is no duration.
expect 1 backup-period 36h --sim --no-wait
has err 'does not offer a backup period of 36h; it offers off, 1d, 7d, 30d, or any multiple of 24h up to 6120h$'
expect 1 backup-period 7x --sim --no-wait
has err '"7x" is not off or a duration'
expect 1 backup-period 256d --sim --no-wait
has err 'does not offer a backup period of 256d'

# An enclosure with 6-hour units, no user period, and a controller that refuses or ignores.
scenario() {
    cat >"$work/$1.json" <<JSON
{"disks": [{"drive": 1, "type": "enclosure", "capabilities": null,
            "schedule": {"step_hours": 6, "presets": [2, 4, 5]},
            "faults": {"settings": "$2"}}]}
JSON
}
scenario six applied
expect 0 backup-period 12h --sim "$work/six.json" --no-wait
has out 'Schedule Backup Period\(Setted\): 12 hours$'
expect 0 backup-period 1d6h --sim "$work/six.json" --no-wait
has out 'Schedule Backup Period\(Setted\): 1 day 6 hours$'
expect 1 backup-period 2d --sim "$work/six.json" --no-wait
has err 'it offers off, 12h, 1d, 1d6h$'

scenario refused refused
expect 4 backup-period 1d --sim "$work/refused.json" --no-wait
has err 'the controller did not take the setting: 0xD0'
expect 4 buzzer mute --sim "$work/refused.json" --no-wait
has err 'the controller did not take the setting'

scenario ignored ignored
expect 4 backup-period 1d --sim "$work/ignored.json" --no-wait
has out 'Schedule Backup Period\(Setted\): off$'
has err 'still reads back another period; the setting was not taken$'
expect 4 buzzer mute --sim "$work/ignored.json" --no-wait
has err 'its buzzer still reads sounds on alarms \(not muted\); the setting was not taken$'

# Without the feature nothing is sent.
echo '{"disks": [{"drive": 1, "type": "enclosure", "buzzer": "none", "schedule": null}]}' \
    >"$work/bare.json"
expect 4 buzzer mute --sim "$work/bare.json" --no-wait
has err 'its buzzer cannot be controlled; nothing was sent$'
expect 4 backup-period 7d --sim "$work/bare.json" --no-wait
has err 'it has no schedule backup; nothing was sent$'

expect 2 buzzer mute --sim "$examples/silent-controller.json" --no-wait

finish enclosure_settings
