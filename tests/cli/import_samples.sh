# Every sample imports (the variable list through its conversion) into a document that
# parses again; the output file is written whole.
source "$(dirname "$0")/lib.bash"
for f in "$SAMPLES"/*.x?? "$SAMPLES"/variables.txt; do
  out=$WORK/$(basename "$f").xml
  expect_status 0 "$TESSEL" import "$f" -o "$out"
  expect_status 0 "$TESSEL" info "$out"
done
contains "$WORK/variables.txt.xml" '<variables name="Motor" topologicalAddress="" typeName="MotorData">'
contains "$WORK/old-format.xst.xml" 'DTDVersion="4"'
expect_status 0 "$TESSEL" txt2xml "$SAMPLES/variables.txt" -o "$WORK/variables.xsy"
lacks "$WORK/err" 'warning'  # every line of the sample converts
# Lines of a variable list that cannot be converted are named in a warning, not dropped silently.
printf 'Good\t\tINT\t\t5\nno fields here\nM\t\tMotorType\t\t(a := 1\n' >"$WORK/partly.txt"
expect_status 0 "$TESSEL" txt2xml "$WORK/partly.txt" -o "$WORK/partly.xsy"
contains "$WORK/err" 'warning: 2 line(s) of .*partly.txt could not be converted'
contains "$WORK/partly.xsy" '<variables name="Good"'
expect_status 0 "$TESSEL" -q txt2xml "$WORK/partly.txt" -o "$WORK/partly.xsy"
lacks "$WORK/err" 'warning'
# Reading standard input, writing standard output.
"$TESSEL" import - <"$SAMPLES/filling.xst" >"$WORK/stdin.xml" || fail "import from standard input"
contains "$WORK/stdin.xml" 'Valve := Level'
finish
