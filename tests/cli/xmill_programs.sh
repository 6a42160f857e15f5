# The programs' contract with the component: xmill -9 -d -f -lt P writes P.xm, xdemill -d -f
# P.xm writes P back byte for byte; "-" for the standard streams; failures exit non-zero
# with one line on standard error and leave the files as they were.
source "$(dirname "$0")/lib.bash"
BIN=$(dirname "$TESSEL")
XMILL=$BIN/xmill
XDEMILL=$BIN/xdemill

cp "$SAMPLES/line3.xef" "$WORK/p.xef"
expect_status 0 "$XMILL" -9 -d -f -lt "$WORK/p.xef"
[ ! -e "$WORK/p.xef" ] && [ -s "$WORK/p.xef.xm" ] || fail "-d: P replaced by P.xm"
cp "$WORK/p.xef.xm" "$WORK/kept.xm"
echo stale >"$WORK/p.xef"
expect_status 0 "$XDEMILL" -d -f "$WORK/p.xef.xm"
cmp -s "$WORK/p.xef" "$SAMPLES/line3.xef" || fail "expanded over an existing file, byte for byte"
[ ! -e "$WORK/p.xef.xm" ] || fail "-d: P.xm deleted"

# Without -f an existing output is kept; with it replaced.
cp "$WORK/kept.xm" "$WORK/q.xm"
echo mine >"$WORK/q"
expect_status 1 "$XDEMILL" "$WORK/q.xm"
contains "$WORK/err" "exists"
[ "$(cat "$WORK/q")" = mine ] || fail "existing output kept without -f"
[ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "one line of error"

# A damaged file: refused, nothing written, the input left as it was.
head -c 100 "$WORK/kept.xm" >"$WORK/cut.xm"
cp "$WORK/cut.xm" "$WORK/cut.before"
expect_status 1 "$XDEMILL" -d -f "$WORK/cut.xm"
[ ! -e "$WORK/cut" ] && cmp -s "$WORK/cut.xm" "$WORK/cut.before" || fail "damaged input kept, no output"
[ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "one line of error: $(cat "$WORK/err")"
expect_status 1 "$XDEMILL" -f "$WORK/q"            # no .xm suffix
expect_status 1 "$XMILL" -f "$WORK/missing"
expect_status 1 "$XMILL" -f "$WORK"                # a directory
expect_status 2 "$XMILL" --bogus
expect_status 2 "$XDEMILL"

# Standard streams, empty input and bytes that are not XML.
for input in "$SAMPLES/variables.xsy" /dev/null "$XMILL"; do
  "$XMILL" - <"$input" | "$XDEMILL" - >"$WORK/back" || fail "pipes: $input"
  cmp -s "$input" "$WORK/back" || fail "pipes: $input came back changed"
done
"$XMILL" -c "$SAMPLES/variables.xsy" >"$WORK/v.xm" && "$XDEMILL" -o "$WORK/v" "$WORK/v.xm" &&
  cmp -s "$WORK/v" "$SAMPLES/variables.xsy" || fail "-c and -o"

# --help documents every option.
"$XMILL" --help >"$WORK/help"
for option in "-1 .. -9" -d -f -lt -p -c -o; do contains "$WORK/help" "  $option"; done
"$XDEMILL" --help >"$WORK/help"
for option in -d -f -c -o; do contains "$WORK/help" "  $option"; done
finish
