# Conflicts from a list, solved by the shipped rules: a rename reaches the declaration and
# every reference, the protected section included; a removal takes the declaration out.
source "$(dirname "$0")/lib.bash"
expect_status 0 "$TESSEL" import "$SAMPLES/line3.xef" --problems "$SAMPLES/conflicts.tsv" -o "$WORK/solved.xml"
contains "$WORK/solved.xml" '<variables name="TankLevel" typeName="REAL" topologicalAddress="%MW10">'
contains "$WORK/solved.xml" 'Valve := TankLevel &lt; 80.0;'
contains "$WORK/solved.xml" 'IF TankLevel &gt; 42.5 THEN'
lacks "$WORK/solved.xml" '<variables name="Lamp"'
contains "$WORK/err" '2 conflict(s) solved'
printf 'Variable\tLevel\tfrobnicate\tX\n' >"$WORK/bad.tsv"
expect_status 2 "$TESSEL" import "$SAMPLES/line3.xef" --problems "$WORK/bad.tsv"
finish
