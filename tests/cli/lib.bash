# Shared by the command-line tests: run as `bash test.sh <tessel> <source dir>`.
set -euo pipefail
TESSEL=$1
SRC=$2
SAMPLES=$SRC/samples
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK  # no user settings file
export TMPDIR=$WORK/tmp  # the tool's working areas, which it must leave none of
mkdir -p "$TMPDIR"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect_status STATUS command... : runs the command and checks its exit status.
expect_status() {
  local want=$1
  shift
  local got=0
  "$@" >"$WORK/out" 2>"$WORK/err" || got=$?
  [ "$got" -eq "$want" ] || fail "$* exited $got, expected $want: $(cat "$WORK/err")"
}
contains() { grep -q -- "$2" "$1" || fail "$1 does not contain '$2'"; }
lacks() { ! grep -q -- "$2" "$1" || fail "$1 contains '$2'"; }
finish() {
  local left
  left=$(find "$TMPDIR" -mindepth 2 -maxdepth 2 -name 'work-*' | head -n 3)
  [ -z "$left" ] || fail "working areas left behind: $left"
  [ "$failures" -eq 0 ] || exit 1
  echo "ok"
}
