# check: exit 1 when any file fails; a parse error with its line and column; a root that
# does not fit the extension; a misplaced element against the schema; the version a file
# was written in.
source "$(dirname "$0")/lib.bash"
expect_status 0 "$TESSEL" check "$SAMPLES/filling.xst" "$SAMPLES/line3.xef"
printf '<STExchangeFile>\n  <program>\n    <STSource>x</STSource>\n  </progam>\n</STExchangeFile>\n' >"$WORK/broken.xst"
expect_status 1 "$TESSEL" check "$SAMPLES/filling.xst" "$WORK/broken.xst"
contains "$WORK/out" 'filling.xst: STExchangeFile, format version 4: OK'
contains "$WORK/out" 'broken.xst:4:'
# A file of an older version: the version it was written in, validated as upgraded.
expect_status 0 "$TESSEL" check "$SAMPLES/old-format.xst"
contains "$WORK/out" 'old-format.xst: STExchangeFile, format version 1: OK'
cp "$SAMPLES/filling.xst" "$WORK/filling.xil"
expect_status 1 "$TESSEL" check "$WORK/filling.xil"
contains "$WORK/out" 'does not fit'
printf '<STExchangeFile><program><STSource>x</STSource><identProgram name="a"/></program></STExchangeFile>' >"$WORK/order.xst"
expect_status 1 "$TESSEL" check "$WORK/order.xst"
contains "$WORK/out" 'INVALID'
# A failed import prints one line naming the code and the place.
expect_status 1 "$TESSEL" import "$WORK/broken.xst"
grep -q '^tessel: import: .*(0x[0-9A-F]\{8\}): .*broken.xst:4:' "$WORK/err" || fail "error line: $(cat "$WORK/err")"
finish
