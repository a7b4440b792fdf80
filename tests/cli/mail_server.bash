# A real mail server on a loopback port for the end-to-end tests of mail: sourced after
# common.bash as `source mail_server.bash NAME` (NAME: the test, for its closing line). Makes a
# certificate for localhost and 127.0.0.1 (SSL_CERT_FILE points at it), starts the aiosmtpd test
# server with STARTTLS and sign-in as $mail_user / $mail_password, and gives $mail_port and
# $received, where each message arrives as N.envelope and N.eml. The server stops at exit.
# Options of smtp_test_server.py set in the array $mail_server_options before sourcing are
# given to it too (e.g. --refuse ADDR). start_extra_server starts further servers.
mail_test_name=$1
support=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)
received=$work/received
mkdir -p "$received"
mail_user=rack4
mail_password='s3cret:pass'

timeout 60 openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$work/server.key" -out "$work/server.pem" -subj '/CN=localhost' \
    -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1' >/dev/null 2>&1 ||
    { fail "openssl could not make a certificate"; finish "$mail_test_name"; }
export SSL_CERT_FILE=$work/server.pem

# The server runs as a coprocess: it stops when its standard input closes.
coproc SERVER { exec /usr/bin/python3 "$support/smtp_test_server.py" --mode starttls \
    --cert "$work/server.pem" --key "$work/server.key" --user "$mail_user" \
    --password "$mail_password" --out "$received" \
    ${mail_server_options[@]+"${mail_server_options[@]}"} 2>"$work/server.err"; }
server_pid=$SERVER_PID
server_in=${SERVER[1]}
stop_server() {
    exec {server_in}>&-
    for _ in $(seq 50); do
        kill -0 "$server_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill "$server_pid" 2>/dev/null
}
extra_servers=()
stop_extra_servers() {
    local pid
    for pid in ${extra_servers[@]+"${extra_servers[@]}"}; do
        kill "$pid" 2>/dev/null
    done
}
trap 'stop_server; stop_extra_servers; rm -rf "$work"' EXIT

# start_extra_server NAME OPTION...: one more test server with these options of
# smtp_test_server.py (--out is $work/NAME, e.g. `start_extra_server hangs --mode silent`); sets
# $extra_port. It stops at exit.
start_extra_server() {
    local name=$1
    shift
    mkdir -p "$work/$name"
    # Its standard input is a pipe this shell keeps open until it exits.
    mkfifo "$work/$name.in"
    /usr/bin/python3 "$support/smtp_test_server.py" "$@" --out "$work/$name" \
        <"$work/$name.in" >"$work/$name.ready" 2>"$work/$name.err" &
    extra_servers+=($!)
    local input
    exec {input}>"$work/$name.in"
    extra_port=
    local line=
    for _ in $(seq 600); do
        line=$(cat "$work/$name.ready")
        [[ $line == READY\ * ]] && break
        sleep 0.1
    done
    extra_port=${line#READY }
    [[ $line == READY\ * && -n $extra_port ]] ||
        { fail "the test server $name did not start: $(cat "$work/$name.err")"
          finish "$mail_test_name"; }
}

mail_port=
read -r -t 60 -u "${SERVER[0]}" ready mail_port || true
[[ $ready == READY && -n $mail_port ]] ||
    { fail "the test mail server did not start: $(cat "$work/server.err")"; finish "$mail_test_name"; }
