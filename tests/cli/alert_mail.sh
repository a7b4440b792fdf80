#!/usr/bin/env bash
# Alert mail of raidctl monitor against real mail servers on loopback ports: two drives failing
# in one pass are two mails; a recipient the server refuses is named once and the others get
# the mail; recipients changed while the monitor runs count for its next alert; a server that
# never answers holds up neither the day log nor a stop, and the alert it kept waiting is sent
# from the spool at the next start; messages have CR LF line ends and MIME headers;
# --test-alert mails every kind, and fails when the server refuses its only recipient or is gone.
# Usage: alert_mail.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"
refused=bad@example.com
mail_server_options=(--refuse "$refused")
source "$(dirname "$0")/mail_server.bash" alert_mail
config=$work/config

# A refresh every 5 s, after a discovery at start: a change at T s of a scenario played at
# speed 1 is in the day log two refreshes later, T + 10 s, however slow the mail is.
refresh_s=5
# Running monitors are stopped with SIGTERM, which must end them within this.
stop_s=5

# messages: how many messages the real server has taken.
messages() { find "$received" -name '*.envelope' | wc -l; }
# wait_until SECONDS COMMAND...: true once COMMAND succeeds, trying every 0.2 s.
wait_until() {
    local limit=$1
    shift
    local start=$SECONDS
    until "$@"; do
        ((SECONDS - start < limit)) || return 1
        sleep 0.2
    done
}
has_messages() { (($(messages) >= $1)); }
# stop_monitor PID NAME: SIGTERM, and the monitor must be gone within $stop_s s (+ slack).
stop_monitor() {
    local start=$SECONDS
    kill -TERM "$1"
    wait "$1"
    local status=$?
    [[ $status -eq 0 && $((SECONDS - start)) -le $((stop_s + 2)) ]] ||
        fail "$2: SIGTERM ended the monitor after $((SECONDS - start)) s with status $status"
}
# body_of N: the body of message N, without CRs.
body_of() { tr -d '\r' <"$received/$1.eml" | sed '1,/^$/d'; }
# recipients_of N: the envelope's recipients of message N, one a line.
recipients_of() { sed -n 's/^to //p' "$received/$1.envelope"; }

printf '%s\n' "$mail_password" >"$work/password"
# set_mail CONFIG OPTION...: the mail settings for the loopback servers, and these.
set_mail() {
    local folder=$1
    shift
    "$raidctl" mail set --config "$folder" --server 127.0.0.1 --tls starttls \
        --from rack4@example.com --name 'Rack 4' --account "$mail_user" --password-stdin \
        --auth on "$@" <"$work/password" >/dev/null 2>"$work/err" ||
        fail "mail set $*: $(cat "$work/err")"
}
set_mail "$config" --port "$mail_port" --timeout 30
expect 0 mail recipients add ops@example.com --config "$config"
printf 'Hard Disks Fail\r\n' >"$config/EmailSubject Hard Disks Fail.txt"

# --- Both drives fail at once: one mail for each, HDD1's line naming P0, HDD2's P1.
cat >"$work/both.json" <<'SCENARIO'
{"disks": [{"drive": 1, "type": "enclosure"}],
 "timeline": [{"at_ms": 6000, "disk": 1, "drive": {"index": 0, "state": "failed"}},
              {"at_ms": 6000, "disk": 1, "drive": {"index": 1, "state": "failed"}}]}
SCENARIO
"$raidctl" monitor --sim "$work/both.json" --config "$config" --log-dir "$work/both" \
    --duration 60 >"$work/both.out" 2>"$work/both.err" &
monitor=$!
wait_until 30 has_messages 2
sleep 1  # time for a third message, should one wrongly come
stop_monitor $monitor "two failures"
[[ ! -s $work/both.err ]] || fail "two failures: the monitor complained: $(cat "$work/both.err")"
if [[ $(messages) -eq 2 ]]; then
    firsts=$(for n in 1 2; do body_of $n | head -n 1; done | sort)
    [[ $firsts == $'Device1 P0 Hard Disk Drive fail.\nDevice1 P1 Hard Disk Drive fail.' ]] ||
        fail "two failures: the mails open with: $firsts"
    for n in 1 2; do
        subject='^Subject: \[RAID GUI [^]]+ Message\] Hard Disks Fail'$'\r''$'
        grep -qE "$subject" "$received/$n.eml" ||
            fail "two failures: message $n's subject: $(grep '^Subject' "$received/$n.eml")"
        [[ $(recipients_of $n) == ops@example.com ]] ||
            fail "two failures: message $n went to $(recipients_of $n)"
    done
else
    fail "two failures gave $(messages) messages, expected 2: $(cat "$work/server.err")"
fi

# --- A recipient the server refuses is named once and not tried again, the others get the mail;
# then recipients added and removed while the monitor runs count for its next alert.
expect 0 mail recipients add "$refused" --config "$config"
expect 0 mail recipients add oncall@example.com --config "$config"
cat >"$work/one-then-other.json" <<'SCENARIO'
{"disks": [{"drive": 1, "type": "enclosure"}],
 "timeline": [{"at_ms": 6000, "disk": 1, "drive": {"index": 1, "state": "failed"}},
              {"at_ms": 22000, "disk": 1, "drive": {"index": 0, "state": "failed"}}]}
SCENARIO
"$raidctl" monitor --sim "$work/one-then-other.json" --config "$config" --log-dir "$work/live" \
    --duration 60 >"$work/live.out" 2>"$work/live.err" &
monitor=$!
if wait_until 30 has_messages 3; then
    [[ $(recipients_of 3) == $'ops@example.com\noncall@example.com' ]] ||
        fail "refused recipient: the mail went to $(recipients_of 3)"
    body_of 3 | head -n 1 | grep -qx 'Device1 P1 Hard Disk Drive fail.' ||
        fail "refused recipient: the mail is not HDD2's: $(body_of 3)"
    # While HDD1 has yet to fail: one recipient leaves, one comes, without a restart.
    expect 0 mail recipients remove ops@example.com --config "$config"
    expect 0 mail recipients add new@example.com --config "$config"
    if wait_until 30 has_messages 4; then
        [[ $(recipients_of 4) == $'oncall@example.com\nnew@example.com' ]] ||
            fail "changed recipients: the next mail went to $(recipients_of 4)"
        body_of 4 | head -n 1 | grep -qx 'Device1 P0 Hard Disk Drive fail.' ||
            fail "changed recipients: the next mail is not HDD1's: $(body_of 4)"
    else
        fail "changed recipients: no mail for HDD1's failure: $(cat "$work/live.err")"
    fi
else
    fail "refused recipient: no mail for HDD2's failure: $(cat "$work/live.err")"
fi
# What the monitor says of a delivery comes after the server took the message.
refusal_said() { grep -q "D1 HDD1 .*refused $refused" "$work/live.err"; }
wait_until 10 refusal_said
stop_monitor $monitor "changed recipients"
for drive in HDD2 HDD1; do
    [[ $(grep -c "^raidctl: mail: D1 $drive Hard Disks Fail (serial [^)]*): .*$refused" \
        "$work/live.err") -eq 1 ]] ||
        fail "the refusal of $refused for $drive is not one line: $(cat "$work/live.err")"
done
grep -q 'next try' "$work/live.err" &&
    fail "a refused recipient is tried again: $(cat "$work/live.err")"
[[ ! -e $work/live/mail.spool ]] ||
    fail "a refused recipient is kept in the spool: $(cat "$work/live/mail.spool")"
[[ $(messages) -eq 4 ]] || fail "$(messages) messages after the changed recipients, expected 4"

# --- A server that takes the connection and never answers: the day log goes on, a stop is
# prompt, the spool keeps the alert and the next start sends it.
start_extra_server hangs --mode silent
hang_config=$work/hang-config
cp -r "$config" "$hang_config"
set_mail "$hang_config" --port "$extra_port" --timeout 30
cat >"$work/fail-then-pull.json" <<'SCENARIO'
{"disks": [{"drive": 1, "type": "enclosure"}],
 "timeline": [{"at_ms": 4000, "disk": 1, "drive": {"index": 1, "state": "failed"}},
              {"at_ms": 12000, "disk": 1, "drive": {"index": 1, "state": "absent"}}]}
SCENARIO
state=$work/state
SECONDS=0
"$raidctl" monitor --sim "$work/fail-then-pull.json" --config "$hang_config" \
    --log-dir "$work/hang-logs" --state-dir "$state" --duration 60 --json \
    >"$work/hang.out" 2>"$work/hang.err" &
monitor=$!
logged() { cat "$work/hang-logs/"*.log 2>/dev/null | grep -q "$1"; }
# Each change, due at AT s of the scenario, is in the day log two refreshes later (and some
# slack for the discovery at start), long before the mail's time-out could free a blocked
# refresh.
for change in '4 HDD2 was failed' '12 HDD2 was removed'; do
    at_s=${change%% *}
    pattern=${change#* }
    wait_until $((at_s + 2 * refresh_s + 4 - SECONDS)) logged "$pattern" ||
        fail "silent server: \"$pattern\" (due at $at_s s) not in the day log after" \
            "$SECONDS s: $(cat "$work/hang-logs/"*.log)"
done
# By then the mail of the failure waits for the server's greeting.
[[ -s $work/hangs/connections ]] || fail "silent server: the mail never connected to it"
wait_until 5 test -s "$state/mail.spool" || fail "silent server: no $state/mail.spool"
stop_monitor $monitor "silent server"
[[ ! -e $work/hang-logs/mail.spool ]] || fail "silent server: the spool is in the log folder"
if ! jq -se 'length == 1 and (.[0] | .kind == 1 and .drive == 1)' "$state/mail.spool" \
    >/dev/null 2>&1; then
    fail "silent server: the spool does not hold HDD2's failure: $(cat "$state/mail.spool")"
fi
# --json tells the alert once, failed then pulled, with the day log line that tells it.
jq -e --slurp '[.[] | select(.event != null) | .event] | length == 1 and (.[0] |
        .name == "Hard Disks Fail" and .device == 1 and .drive == 2 and
        .serial == "SD2K0A1B0002" and (.line | startswith("D1 HDD2 was failed")))' \
    "$work/hang.out" >/dev/null ||
    fail "silent server: the alert in --json: $(grep '"event"' "$work/hang.out")"
# Still waiting for the server when stopped: abandoned, which is no failure to report.
grep -q 'mail:' "$work/hang.err" &&
    fail "silent server: the stopped send was reported: $(cat "$work/hang.err")"

# The next start, with the real server back in the settings, sends it and empties the spool.
before=$(messages)
set_mail "$hang_config" --port "$mail_port"
"$raidctl" monitor --sim --config "$hang_config" --log-dir "$work/hang-logs" \
    --state-dir "$state" --duration 60 >"$work/resend.out" 2>"$work/resend.err" &
monitor=$!
if wait_until 20 has_messages $((before + 1)); then
    body_of $((before + 1)) | head -n 1 | grep -qx 'Device1 P1 Hard Disk Drive fail.' ||
        fail "resent: not HDD2's failure: $(body_of $((before + 1)))"
    wait_until 10 test ! -e "$state/mail.spool" ||
        fail "resent: the spool is still there: $(cat "$state/mail.spool")"
else
    fail "the spooled alert was not sent at the next start: $(cat "$work/resend.err")"
fi
stop_monitor $monitor "resend"

# --- Every message has CR LF line ends only, and the MIME headers and a Message-ID.
for message in "$received"/*.eml; do
    /usr/bin/python3 - "$message" <<'PYTHON' || fail "$message: $(cat -A "$message" | head -n 20)"
import re, sys
data = open(sys.argv[1], "rb").read()
if re.search(rb"\r(?!\n)|(?<!\r)\n", data):
    sys.exit("a bare CR or LF")
head = data.split(b"\r\n\r\n", 1)[0].lower()
for name in (b"message-id", b"mime-version", b"content-type"):
    if not re.search(rb"(^|\r\n)" + name + rb": \S", head):
        sys.exit(f"no {name.decode()} header")
PYTHON
done

# --- --test-alert: a mail of each kind, a line each; with the server gone, FAILED lines and 4.
kinds=("Hard Disks Fail" "Device Removed" "Over Heat" "Fan Fail" "SMART Error" "SMART Warning")
before=$(messages)
expect 0 monitor --test-alert --config "$config"
for kind in "${kinds[@]}"; do
    [[ $(grep -cxF "mail ($kind): test notification sent" "$work/out") -eq 1 ]] ||
        fail "--test-alert: no one line for $kind: $(cat "$work/out") $(cat "$work/err")"
done
[[ $(grep -c . "$work/out") -eq ${#kinds[@]} ]] || fail "--test-alert printed: $(cat "$work/out")"
[[ $(messages) -eq $((before + ${#kinds[@]})) ]] ||
    fail "--test-alert: $(($(messages) - before)) messages, expected ${#kinds[@]}"
for kind in "${kinds[@]}"; do
    [[ $(cat "$received"/*.eml | grep -cF "a \"$kind\" alert reads like this") -eq 1 ]] ||
        fail "--test-alert: not one mail for $kind"
done

# A test that reached nobody, its only recipient refused, is no success.
refused_config=$work/refused-config
cp -r "$config" "$refused_config"
for address in oncall@example.com new@example.com; do
    expect 0 mail recipients remove "$address" --config "$refused_config"
done
expect 4 monitor --test-alert --config "$refused_config"
[[ $(grep -c "^mail ([^)]*): FAILED: .*$refused" "$work/out") -eq ${#kinds[@]} ]] ||
    fail "--test-alert to a refused recipient alone: $(cat "$work/out")"

stop_server
"$raidctl" mail set --config "$config" --suppress FanFail >/dev/null
expect 4 monitor --test-alert --config "$config"
for kind in "${kinds[@]}"; do
    if [[ $kind == "Fan Fail" ]]; then
        grep -qF "($kind)" "$work/out" && fail "--test-alert tested the suppressed $kind"
    else
        has out "^mail \\($kind\\): FAILED: .*127\\.0\\.0\\.1:$mail_port"
    fi
done
finish alert_mail
