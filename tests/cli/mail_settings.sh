#!/usr/bin/env bash
# raidctl mail show/set/recipients end to end: a round trip through the settings file, JSON,
# the password kept out of sight, the file's mode, a damaged file, and bad input.
# Usage: mail_settings.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

config=$work/config
file=$config/mail.conf
password='s3cret-Pass!'

# Nothing yet: said so, and nothing written.
expect 0 mail show --config "$config"
has out '^No mail settings yet'
[[ ! -e $file ]] || fail "mail show wrote $file"

# set, then show: every field as given, the password only as "set".
printf '%s\n' "$password" >"$work/password"
"$raidctl" mail set --config "$config" --server mail.example.com --port 587 --tls starttls \
    --from rack4@example.com --name 'Rack 4; shelf 2' --password-stdin --auth on --timeout 20 \
    --suppress OverHeat HddFail <"$work/password" >"$work/out" 2>"$work/err" ||
    fail "mail set failed: $(cat "$work/err")"
has out "^Mail settings saved to $file\$"
[[ $(stat -c %a "$file") == 600 ]] || fail "$file has mode $(stat -c %a "$file"), not 600"
grep -q -- "$password" "$file" && fail "the password is in $file in clear"
grep -qE '^ProductID = [0-9A-F]{36}$' "$file" || fail "no 36-digit ProductID in $file"

expect 0 mail recipients add ops@example.com --config "$config"
expect 0 mail recipients add oncall@example.com --config "$config"
expect 0 mail recipients list --config "$config"
[[ $(cat "$work/out") == $'ops@example.com\noncall@example.com' ]] ||
    fail "recipients listed as: $(cat "$work/out")"

expect 0 mail show --config "$config"
has out '^Server: +mail\.example\.com$'
has out '^Port: +587$'
has out '^TLS: +starttls$'
has out '^Sender: +Rack 4; shelf 2 <rack4@example\.com>$'
has out '^Account: +rack4$'
has out '^Password: +set$'
has out '^Authentication: +on$'
has out '^Time-out: +20 s$'
has out '^Recipients: +ops@example\.com, oncall@example\.com$'
has out '^No mail for: +Hard Disks Fail, Over Heat$'
grep -q -- "$password" "$work/out" && fail "mail show printed the password"

expect 0 mail show --config "$config" --json
jq -e '.configured and .server == "mail.example.com" and .port == "587" and .tls == "starttls"
       and .sender_name == "Rack 4; shelf 2" and .account == "rack4" and .password_set
       and .authentication and .timeout == "20"
       and .recipients == ["ops@example.com", "oncall@example.com"]
       and .suppressed == ["HddFail", "OverHeat"]' "$work/out" >/dev/null ||
    fail "mail show --json: $(cat "$work/out")"
grep -q -- "$password" "$work/out" && fail "mail show --json printed the password"

# Which files are in force: the settings file, and for each kind its subject and contents
# file or the default.
printf 'Too hot in rack 4\r\n' >"$config/EmailSubject Over Heat.txt"
expect 0 mail show --config "$config"
has out "^Settings: +$file\$"
has out "^  Over Heat subject: +$config/EmailSubject Over Heat\\.txt\$"
has out '^  Over Heat contents: +the default \(no file\)$'
has out '^  Hard Disks Fail subject: +the default \(no file\)$'
expect 0 mail show --config "$config" --json
jq -e --arg file "$file" --arg subject "$config/EmailSubject Over Heat.txt" \
    '.file == $file and .texts.OverHeat.subject == {from: "file", file: $subject}
     and .texts.HddFail.contents.from == "default"' "$work/out" >/dev/null ||
    fail "mail show --json names no files: $(cat "$work/out")"

# A change is one file put in place, holding the recipient count with its recipients; where
# strace may watch, the renames onto the settings file are counted.
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then
    strace -f -e trace=rename,renameat,renameat2 -o "$work/trace" \
        "$raidctl" mail set --config "$config" --server smtp.example.org --port 2525 \
        --name 'Rack 4' >/dev/null 2>"$work/err" || fail "mail set failed: $(cat "$work/err")"
    renames=$(grep -cF "\"$file\"" "$work/trace")
    [[ $renames -eq 1 ]] || fail "mail set replaced $file $renames times, not once"
    strace -f -e trace=rename,renameat,renameat2 -o "$work/trace" \
        "$raidctl" mail recipients add extra@example.com --config "$config" >/dev/null 2>&1
    renames=$(grep -cF "\"$file\"" "$work/trace")
    [[ $renames -eq 1 ]] || fail "recipients add replaced $file $renames times, not once"
    expect 0 mail recipients remove extra@example.com --config "$config"
    expect 0 mail set --config "$config" --server mail.example.com --port 587 \
        --name 'Rack 4; shelf 2'
fi
count=$(sed -n 's/^ToAddrCount = //p' "$file")
[[ $count == 2 ]] || fail "ToAddrCount is \"$count\" in $file, not 2"
grep -q '^ToAddr_00 = ops@example\.com$' "$file" && grep -q '^ToAddr_01 = oncall@example\.com$' "$file" ||
    fail "the recipients counted are not in $file: $(cat "$file")"
leftovers=$(find "$config" -name '*.part')
[[ -z $leftovers ]] || fail "temporary files left: $leftovers"

# One change leaves the rest; the password survives a change of something else.
expect 0 mail set --config "$config" --auth off --suppress none
expect 0 mail show --config "$config" --json
jq -e '.authentication == false and .password_set and .suppressed == [] and .port == "587"' \
    "$work/out" >/dev/null || fail "after set --auth off: $(cat "$work/out")"
expect 0 mail recipients remove ops@example.com --config "$config"
expect 0 mail recipients list --config "$config"
[[ $(cat "$work/out") == oncall@example.com ]] || fail "after remove: $(cat "$work/out")"

# Bad input: one line on stderr, exit 1, and the file as it was.
cp "$file" "$work/before"
printf '%s\n' 'sixteen-chars-pw' >"$work/long"
"$raidctl" mail set --config "$config" --password-stdin <"$work/long" >"$work/out" 2>"$work/err"
[[ $? -eq 1 ]] || fail "a 16-character password was not refused with exit 1"
has err 'at most 15'
bad_inputs=(
    "--port 0" "--port 65536" "--port 25x" "--timeout 100" "--timeout -1" "--tls ssl"
    "--from not-an-address" "--from a@b@c" "--auth maybe" "--suppress Everything"
)
for input in "${bad_inputs[@]}"; do
    # shellcheck disable=SC2086
    expect 1 mail set --config "$config" $input
    [[ $(wc -l <"$work/err") -eq 1 ]] || fail "mail set $input: not one line: $(cat "$work/err")"
done
expect 1 mail set --config "$config" --name $'two\nlines'
expect 1 mail set --config "$config" --server $'mail.example.com\r\nRCPT TO:<x@y.z>'
expect 1 mail recipients add 'x@y.z>, evil@example.com' --config "$config"
expect 1 mail recipients remove nobody@example.com --config "$config"
cmp -s "$file" "$work/before" || fail "bad input changed $file"

# At most ten recipients.
for i in 1 2 3 4 5 6 7 8 9; do
    expect 0 mail recipients add "r$i@example.com" --config "$config"
done
expect 1 mail recipients add r10@example.com --config "$config"
has err 'remove one first'

# A damaged file: refused with its name, line and reason, by every command, and kept as it was.
sed -i 's/^Port = 587$/Port 587/' "$file"
cp "$file" "$work/damaged"
line=$(grep -n '^Port 587$' "$file" | cut -d: -f1)
for command in "mail show" "mail set --port 25" "mail recipients list"; do
    # shellcheck disable=SC2086
    expect 4 $command --config "$config"
    has err "^raidctl: .*$file:$line: "
    cmp -s "$file" "$work/damaged" || fail "$command changed the damaged file"
done

finish mail_settings
