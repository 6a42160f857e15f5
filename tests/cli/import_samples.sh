# Every sample imports (the variable list through its conversion) into a document that
# parses again; the output file is written whole.
source "$(dirname "$0")/lib.bash"
for f in "$SAMPLES"/*.x?? "$SAMPLES"/variables.txt; do
  out=$WORK/$(basename "$f").xml
  expect_status 0 "$TESSEL" import "$f" -o "$out"
  expect_status 0 "$TESSEL" info "$out"
done
contains "$WORK/variables.txt.xml" '<variables name="Motor" typeName="MotorData">'
contains "$WORK/old-format.xst.xml" 'DTDVersion="4"'
# Reading standard input, writing standard output.
"$TESSEL" import - <"$SAMPLES/filling.xst" >"$WORK/stdin.xml" || fail "import from standard input"
contains "$WORK/stdin.xml" 'Valve := Level'
finish
