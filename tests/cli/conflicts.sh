# Conflicts from a list, solved by the shipped rules: a rename reaches the declaration and
# every reference, the protected section included; a removal takes the declaration out.
source "$(dirname "$0")/lib.bash"
expect_status 0 "$TESSEL" import "$SAMPLES/line3.xef" --problems "$SAMPLES/conflicts.tsv" -o "$WORK/solved.xml"
contains "$WORK/solved.xml" '<variables name="TankLevel" typeName="REAL" topologicalAddress="%MW10">'
contains "$WORK/solved.xml" 'Valve := TankLevel &lt; 80.0;'
contains "$WORK/solved.xml" 'IF TankLevel &gt; 42.5 THEN'
lacks "$WORK/solved.xml" '<variables name="Lamp"'
contains "$WORK/err" '2 conflict(s) solved, 0 kept'
# Lines that name an unknown type or an object the document does not hold are said, line
# by line, and kept; so are the lines that choose to keep.
printf 'Variabel\tLevel\tremove\nVariable\tLevle\trename\tX\nVariable\tO'"'"'Brien"s\tremove\nVariable\tLamp\tkeep\nVariable\tLevel\tremove\n' >"$WORK/partly.tsv"
expect_status 0 "$TESSEL" import "$SAMPLES/line3.xef" --problems "$WORK/partly.tsv" -o "$WORK/partly.xml"
contains "$WORK/err" "partly.tsv:1: unknown type Variabel (did you mean Variable?): kept"
contains "$WORK/err" "partly.tsv:2: no Variable named Levle in the document: kept"
contains "$WORK/err" "partly.tsv:3: no Variable named O'Brien\"s in the document: kept"
contains "$WORK/err" '1 conflict(s) solved, 4 kept'
lacks "$WORK/partly.xml" '<variables name="Level"'
contains "$WORK/partly.xml" '<variables name="Lamp"'
# Malformed lines stop the import before anything is written, naming the line.
for line in 'Variable\tLevel\tfrobnicate\tX' 'Variable\tLevel' 'Variable\t\tremove' 'Variable\tLevel\trename'; do
  printf "# a comment\n\n$line\n" >"$WORK/bad.tsv"
  expect_status 2 "$TESSEL" import "$SAMPLES/line3.xef" --problems "$WORK/bad.tsv" -o "$WORK/bad.xml"
  contains "$WORK/err" "bad.tsv:3: "
  [ ! -e "$WORK/bad.xml" ] || fail "written despite $line"
done
contains "$WORK/err" 'rename needs a new name'
printf 'Variable\tLevel\tfrobnicate\n' >"$WORK/bad.tsv"
expect_status 2 "$TESSEL" import "$SAMPLES/line3.xef" --problems "$WORK/bad.tsv"
contains "$WORK/err" 'unknown option "frobnicate" (remove, replace, rename or keep)'
finish
