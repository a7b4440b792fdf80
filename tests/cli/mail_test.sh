#!/usr/bin/env bash
# raidctl mail test against a real mail server on a loopback port (aiosmtpd, with a certificate
# made here): the test mail over STARTTLS with sign-in, and one clear line for a wrong password,
# an unreachable port and settings that are not there.
# Usage: mail_test.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

source "$(dirname "$0")/mail_server.bash" mail_test
config=$work/config
user=$mail_user
password=$mail_password
port=$mail_port

# No settings yet: said so, nothing sent.
expect 1 mail test --config "$config"
has err "E-Mail setting isn't ready!"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "not one line: $(cat "$work/err")"

printf '%s\n' "$password" >"$work/password"
"$raidctl" mail set --config "$config" --server 127.0.0.1 --port "$port" --tls starttls \
    --from rack4@example.com --name 'Rack 4' --account "$user" --password-stdin --auth on \
    --timeout 10 <"$work/password" >"$work/out" 2>"$work/err" ||
    fail "mail set failed: $(cat "$work/err")"
expect 0 mail recipients add ops@example.com --config "$config"

# The test mail: to the sender alone, over TLS, signed in, with its subject and body.
expect 0 mail test --config "$config"
[[ $(cat "$work/out") == 'Send mail Success!' ]] || fail "mail test said: $(cat "$work/out")"
envelope=$received/1.envelope
if [[ -f $envelope ]]; then
    [[ $(cat "$envelope") == $'from rack4@example.com\nto rack4@example.com\ntls yes\nuser rack4' ]] ||
        fail "envelope: $(cat "$envelope")"
    message=$(tr -d '\r' <"$received/1.eml")
    grep -qxE 'Subject: \[RAID GUI [^]]+ Message\] Mail Test' <<<"$message" ||
        fail "no test mail subject in: $message"
    body=$(sed '1,/^$/d' <<<"$message")
    head -n 1 <<<"$body" | grep -qxE '\[RAID GUI [^]]+\] E-Mail test!' ||
        fail "the body does not open with the test line: $body"
    grep -q '^System Name' <<<"$body" || fail "no system information in the body: $body"
else
    fail "the server received no message"
fi

# A certificate nobody vouches for: refused, one line naming the cause.
: >"$work/nothing-trusted.pem"
SSL_CERT_FILE=$work/nothing-trusted.pem expect 4 mail test --config "$config"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "not one line: $(cat "$work/err")"
has err "^raidctl: mail test to rack4@example\.com failed: .*certificate is not accepted"

# A wrong password: refused, one line naming the cause.
printf '%s\n' 'wrong-password' >"$work/wrong"
"$raidctl" mail set --config "$config" --password-stdin <"$work/wrong" >/dev/null 2>&1
expect 4 mail test --config "$config"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "not one line: $(cat "$work/err")"
has err '^raidctl: mail test to rack4@example\.com failed: .*535'

# A port nobody listens on.
closed_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
expect 0 mail set --config "$config" --port "$closed_port"
expect 4 mail test --config "$config"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "not one line: $(cat "$work/err")"
has err "^raidctl: mail test to rack4@example\.com failed: 127\.0\.0\.1:$closed_port"

[[ ! -e $received/2.envelope ]] || fail "a failed test still delivered a message"
finish mail_test
