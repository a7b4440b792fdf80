#!/usr/bin/env bash
# raidctl monitor mails a drive failure: a simulated enclosure whose second drive fails, settings
# pointing at a real mail server on a loopback port (STARTTLS, sign-in), and exactly one message
# with the notification's subject, the composer's lines, the system information and the user's
# own text; then a server that is gone: one stderr line per failed try, and --no-mail sends none.
# Usage: monitor_mail.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"
source "$(dirname "$0")/mail_server.bash" monitor_mail
config=$work/config

cat >"$work/fails.json" <<'SCENARIO'
{
    "description": "A mirror whose second drive fails 6 s after start.",
    "disks": [{"drive": 1, "type": "enclosure"}],
    "timeline": [{"at_ms": 6000, "disk": 1, "drive": {"index": 1, "state": "failed"}}]
}
SCENARIO

printf '%s\n' "$mail_password" >"$work/password"
"$raidctl" mail set --config "$config" --server 127.0.0.1 --port "$mail_port" --tls starttls \
    --from rack4@example.com --name 'Rack 4' --account "$mail_user" --password-stdin \
    --auth on --timeout 10 <"$work/password" >/dev/null 2>"$work/err" ||
    fail "mail set failed: $(cat "$work/err")"
expect 0 mail recipients add ops@example.com --config "$config"
# The user's own subject and text for a failed drive, as files beside the settings.
printf 'Rack 4 needs a drive\r\n' >"$config/EmailSubject Hard Disks Fail.txt"
printf 'Call the data centre.\r\nShelf 2.\r\n' >"$config/EmailContens Hard Disks Fail.txt"

expect 0 monitor --sim "$work/fails.json" --config "$config" --log-dir "$work/logs" --duration 14
[[ ! -s $work/err ]] || fail "the monitor complained: $(cat "$work/err")"
if [[ -f $received/1.envelope ]]; then
    [[ $(cat "$received/1.envelope") == $'from rack4@example.com\nto ops@example.com\ntls yes\nuser rack4' ]] ||
        fail "envelope: $(cat "$received/1.envelope")"
    message=$(tr -d '\r' <"$received/1.eml")
    grep -qxE 'Subject: \[RAID GUI [^]]+ Message\] Rack 4 needs a drive' <<<"$message" ||
        fail "no notification subject in: $message"
    grep -qxE 'X-Mailer: RAID GUI .+' <<<"$message" || fail "no X-Mailer in: $message"
    body=$(sed '1,/^$/d' <<<"$message")
    [[ $(head -n 2 <<<"$body") == $'Device1 P1 Hard Disk Drive fail.\nDevice1 information :' ]] ||
        fail "the body does not open with the event: $body"
    grep -qE '^  HDD2 was failed' <<<"$body" || grep -qE '^  HDD2 ' <<<"$body" ||
        fail "no line for the second drive: $body"
    grep -q '^System Name' <<<"$body" || fail "no system information in the body: $body"
    [[ $(tail -n 2 <<<"$body") == $'Call the data centre.\nShelf 2.' ]] ||
        fail "the body does not end with the user's text: $body"
else
    fail "the server received no message: $(cat "$work/server.err")"
fi
[[ ! -e $received/2.envelope ]] || fail "more than one message for one failure"

# The server gone: the failure is one line on stderr, with the next try, and --json says it too.
stop_server
expect 0 monitor --sim "$work/fails.json" --config "$config" --log-dir "$work/logs2" \
    --duration 14 --json
[[ $(grep -c . "$work/err") -eq 1 ]] || fail "not one line on stderr: $(cat "$work/err")"
has err "^raidctl: mail: D1 HDD2 Hard Disks Fail \(serial [^)]+\): to ops@example\.com: 127\.0\.0\.1:$mail_port.*; next try in 1 min\$"
jq -e -s 'any(.[] | select(.alert) | .alert;
        .problem == "retry" and (.line | test("next try in 1 min")))' \
    "$work/out" >/dev/null || fail "no alert problem in --json: $(cat "$work/out")"

# --no-mail: not even a try.
expect 0 monitor --sim "$work/fails.json" --config "$config" --log-dir "$work/logs3" \
    --duration 14 --no-mail
[[ ! -s $work/err ]] || fail "--no-mail still tried: $(cat "$work/err")"
[[ -n ${SHOW_MAIL:-} ]] && tr -d "\r" <"$received/1.eml"
finish monitor_mail
