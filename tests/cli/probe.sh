#!/usr/bin/env bash
# raidctl probe end to end: output, exit status bits, error lines and the request trace.
# Usage: probe.sh RAIDCTL EXAMPLES_DIR
source "$(dirname "$0")/common.bash" "$@"

expect 0 --help
has out 'probe'
expect 0 --version
has out '^raidctl [0-9]+\.[0-9]+\.[0-9]+$'
expect 1 --no-such-option
expect 1 probe
has err '^raidctl: no disk given'

expect 0 probe --sim --trace "$work/trace.jsonl"
has out '^Enclosure: +yes, answers with marker pair 0$'
has out '^Firmware: +[^ ]'
has out '^01f0: 5f 5f 44 55'
[[ ! -s "$work/err" ]] || fail "a good probe wrote to stderr: $(cat "$work/err")"
request='^\{"seq":[0-9]+,"t_ms":[0-9]+,"cdb":"[0-9a-f]{20}","len":[0-9]+,"ok":(true|false)(,"data":"([0-9a-f]{1024}|[0-9a-f]{72})")?\}$'
open='^\{"seq":[0-9]+,"t_ms":[0-9]+,"open":[0-9]+,"ok":true\}$'
fact='^\{"seq":[0-9]+,"fact":"[a-z_]+"(,"[a-z_]+":("[^"]*"|[0-9]+|true|false))*\}$'
bad=$(grep -cvE "$request|$open|$fact" "$work/trace.jsonl")
[[ $bad -eq 0 ]] || fail "$bad trace lines do not have the trace format"
grep -q '"cdb":"28000000001100000100","len":512,"ok":true,"data":"5f5f' "$work/trace.jsonl" ||
    fail "no reply-sector read with its data in the trace"
seqs=$(grep -oE '"seq":[0-9]+' "$work/trace.jsonl" | cut -d: -f2 | tr '\n' ' ')
[[ $seqs == "$(seq -s ' ' 0 $(($(wc -l <"$work/trace.jsonl") - 1))) " ]] || fail "seq is not 0, 1, 2, ..."

expect 2 probe --sim "$examples/silent-controller.json"
has err '^raidctl: .* is not taken as an enclosure: no answer to the enclosure probe \(0xF2 no valid reply in time\)'
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "the error is not one line"

# The disk refuses the reads that carry the probe: the line gives the disk's own error.
echo '{"disks": [{"drive": 1, "type": "enclosure",
                  "faults": {"fail_reads": {"from": 5, "count": 100000}}}]}' >"$work/reads-fail.json"
expect 2 probe --sim "$work/reads-fail.json"
has err '^raidctl: .* is not taken as an enclosure: the sector reads that carry the enclosure probe failed \(0xFF a sector read of the command sequence failed: reading sector 0x[0-9A-F]+: injected read failure, Input/output error\)'

expect 2 probe --device "$work/no-such-disk"
has err "^raidctl: cannot open $work/no-such-disk: No such file or directory"

printf '{ "disks": [ { "number": "one" } ] }' >"$work/bad.json"
expect 1 probe --sim "$work/bad.json"
has err "bad\.json"

expect 1 probe --sim --trace /no-such-dir/trace.jsonl
has err '^raidctl: cannot write the trace file /no-such-dir/trace.jsonl'

finish probe
