# Every well-formedness and schema error of a file, each as FILE:LINE:COLUMN: message with the
# file as the user named it, at most --max-errors of them and the count of those left out.
source "$(dirname "$0")/lib.bash"
cd "$WORK"
mkdir sub
printf '<?xml version="1.0"?>\n<STExchangeFile>\n <a x="1" x="2"/>\n <b>&bad;</b>\n <c></d>\n</STExchangeFile>\n' >sub/broken.xst
expect_status 1 "$TESSEL" check sub/broken.xst
contains out '^sub/broken.xst: FAILED: sub/broken.xst:3:16: Attribute x redefined$'
contains out '^sub/broken.xst:4:10: Entity .bad. not defined$'
contains out '^sub/broken.xst:5:9: Opening and ending tag mismatch'
for c in "check" "info" "import -o out.xml"; do
  read -r cmd rest <<<"$c"
  expect_status 1 "$TESSEL" --max-errors 2 $cmd sub/broken.xst $rest
  cat out err >both
  contains both '^sub/broken.xst:4:10: '
  lacks both 'sub/broken.xst:5:9'
  contains both '^sub/broken.xst: 1 more error left out'
done
grep -q '^tessel: import: .*: sub/broken.xst:3:16: ' err || fail "import's first line: $(cat err)"
# Schema errors: every element out of place, each with its line.
printf '<STExchangeFile>\n<program><STSource>x</STSource><identProgram name="a"/></program>\n<program>\n<STSource>x</STSource>\n<identProgram name="b"/></program>\n</STExchangeFile>\n' >order.xst
expect_status 1 "$TESSEL" check order.xst
contains out '^order.xst: STExchangeFile, format version 1: INVALID: order.xst:2: Element .STSource.'
contains out '^order.xst:4: Element .STSource.'
# Past the default limit the rest are counted; --max-errors 0 shows all.
{ echo '<STExchangeFile>'; for i in $(seq 30); do echo '<a x="1" x="2"/>'; done; echo '</STExchangeFile>'; } >many.xst
expect_status 1 "$TESSEL" check many.xst
[ "$(grep -c '^many.xst.*Attribute x redefined' out)" -eq 20 ] || fail "not 20 errors shown: $(cat out)"
contains out '^many.xst: 10 more errors left out'
expect_status 1 "$TESSEL" check many.xst --max-errors 0
[ "$(grep -c 'Attribute x redefined' out)" -eq 30 ] || fail "not all errors shown"
expect_status 2 "$TESSEL" --max-errors -1 check many.xst
finish
