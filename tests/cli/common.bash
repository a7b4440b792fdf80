# Shared by the end-to-end tests of raidctl: sourced as
# `source common.bash RAIDCTL EXAMPLES_DIR [MAKE_FIRMWARE_IMAGE]`. Gives $raidctl, $examples,
# $make_image (the image maker, when given), a scratch directory $work removed at exit, and the
# checks below.
set -u
raidctl=$1
examples=$2
make_image=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS COMMAND...: runs raidctl, keeps stdout and stderr, checks the exit status.
expect() {
    local want=$1; shift
    "$raidctl" "$@" >"$work/out" 2>"$work/err"
    local got=$?
    [[ $got -eq $want ]] || fail "raidctl $* exited $got, expected $want: $(cat "$work/err")"
}

# has out|err PATTERN: the last run's output matches the extended regular expression.
has() { grep -qE -- "$2" "$work/$1" || fail "$1 of the last run lacks /$2/: $(cat "$work/$1")"; }

# finish NAME: the closing line and the exit status of the test.
finish() {
    if [[ $failures -eq 0 ]]; then echo "$1: all checks passed"; fi
    exit $((failures > 0))
}
