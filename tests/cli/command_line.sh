#!/usr/bin/env bash
# raidctl's command line end to end: help, unknown commands, the texts of bad option values,
# refused scenario files and unexpected errors, each one line and an exit status, never an abort.
# Usage: command_line.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

# one_line: the last run wrote exactly one line on stderr, and it is raidctl's.
one_line() {
    [[ $(wc -l <"$work/err") -eq 1 ]] || fail "not one error line: $(cat "$work/err")"
    has err '^raidctl: '
}

# help, with or without a command.
expect 0 help
has out '^Usage: raidctl '
has out 'monitor'
expect 0 help status
has out '^Usage: raidctl status '
expect 0 help flash read
has out '^Usage: raidctl flash read '

# Words that name no command, at any level; and no command at all.
while IFS='|' read -r words message; do
    read -ra argv <<<"$words"
    expect 1 "${argv[@]}"
    has err "^raidctl: $message\$"
    one_line
done <<'CASES'
frobnicate|unknown command "frobnicate"; see raidctl --help
frobnicate --sim|unknown command "frobnicate"; see raidctl --help
help frobnicate|unknown command "frobnicate"; see raidctl --help
flash frob|unknown command "flash frob"; see raidctl flash --help
flash|no command given; see raidctl flash --help
|no command given; see raidctl --help
status --bogus|the following argument was not expected: --bogus; see raidctl status --help
CASES

# Every numeric option refuses what is not in its range, and says what it takes.
while IFS='|' read -r option values message; do
    for value in $values; do
        read -ra argv <<<"$option"
        expect 1 "${argv[@]}" "$value"
        has err "^raidctl: ${argv[-1]}: $message; see raidctl ${argv[0]} --help\$"
        one_line
    done
done <<'CASES'
monitor --sim --once --duration|0 -5 abc 1e400 nan inf 5s|must be a positive number of seconds
monitor --sim --once --speed|0 2.5 1001 -1 abc 1e3|must be a whole number from 1 to 1000
status --sim --device|10 99999999999999999999|must be a physical drive number 0-9 or a device path
CASES
expect 0 monitor --sim --duration 0.2 --speed 1000 --log-dir "$work/logs"
expect 0 status --sim --device 1

# A number beyond the range of a double in a scenario file is refused like any bad field.
printf '{"disks": [{"drive": 1e400, "type": "plain"}]}' >"$work/huge.json"
for command in probe status scan "flash read --out $work/flash.bin" \
    "monitor --once --log-dir $work/logs"; do
    read -ra argv <<<"$command"
    expect 1 "${argv[@]}" --sim "$work/huge.json"
    has err "^raidctl: $work/huge\.json: disks\[0\]\.drive: the number 1e400 is out of range\$"
    one_line
done

# An enclosure text that is not UTF-8 in --json: the JSON, or one error line and status 4;
# never an abort.
printf '{"disks": [{"drive": 1, "type": "enclosure",
                    "firmware": [49, 46, 233, 48, 56, 65, 32, 32]}]}' >"$work/latin1.json"
"$raidctl" status --json --sim "$work/latin1.json" >"$work/out" 2>"$work/err"
got=$?
case $got in
    0) has out '"enclosures"' ;;
    4) one_line ;;
    *) fail "status --json on a Latin-1 firmware text exited $got: $(cat "$work/err")" ;;
esac

# monitor on a terminal says where its log is and how to stop it, on stderr; not in a pipe.
expect 0 monitor --sim --duration 0.2 --log-dir "$work/logs"
grep -q 'Watching' "$work/out" "$work/err" && fail "monitor in a pipe printed the watching line"
if command -v script >/dev/null; then
    script -qec "'$raidctl' monitor --sim --duration 0.2 --log-dir '$work/tty' 2>'$work/tty.err'" \
        /dev/null >/dev/null
    grep -qx "Watching; the day log is in $work/tty; press Ctrl+C to stop." "$work/tty.err" ||
        fail "monitor on a terminal did not say where its log is: $(cat "$work/tty.err")"
fi

finish command_line
