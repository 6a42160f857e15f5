# tessel diff: files compared as the editors see them; one line per difference, by path;
# exit status 0 the same, 1 different, 2 trouble.
source "$(dirname "$0")/lib.bash"
cd "$WORK"

# The same content written otherwise is the same: other indentation, protected parts
# enciphered again (other cipher text), an older format upgraded, a package's main file, a
# variable list converted twice (both conversions write one time into their file header).
perl -0pe 's/>\s+</></g' "$SAMPLES/line3.xef" >flat.xef
expect_status 0 "$TESSEL" import "$SAMPLES/recipe.xst" -o recipe.xml
expect_status 0 "$TESSEL" export recipe.xml -o recipe.xst
cmp -s recipe.xst "$SAMPLES/recipe.xst" && fail "the export enciphered to the same bytes; the case shows nothing"
expect_status 0 "$TESSEL" upgrade "$SAMPLES/old-format.xst" -o upgraded.xst
expect_status 0 "$TESSEL" unpack "$SAMPLES/application.zef" -o app
same=("$SAMPLES/line3.xef flat.xef" "$SAMPLES/recipe.xst recipe.xst" "$SAMPLES/old-format.xst upgraded.xst"
      "$SAMPLES/application.zef app/velora.xef" "$SAMPLES/variables.txt $SAMPLES/variables.txt")
for pair in "${same[@]}"; do
  expect_status 0 "$TESSEL" diff $pair
  [ ! -s "$WORK/out" ] || fail "diff $pair printed $(cat "$WORK/out")"
done

# Changes of every sort, each found by its path. The variables are matched by name, so that
# a removed one does not shift the others; the two programs without a name of their own are
# matched by identProgram's name; the protected section is compared in the clear.
expect_status 0 "$TESSEL" import "$SAMPLES/line3.xef" -o line3.xml
sed -e '/<variables name="Lamp"/d' -e 's/"%MD100"/"%MD104"/' -e 's/ topologicalAddress="%MW10"//' \
    -e 's/<variables name="Mask" typeName="WORD">/<variables name="Mask" typeName="WORD" comment="m">/' \
    -e 's/Level &lt; 80.0/Level \&lt; 90.0/' -e 's/Pump motor/Pump "motor"/' -e 's/1250/1300/' \
    -e 's|</dataBlock>|<variables name="Horn" typeName="BOOL"/></dataBlock>|' line3.xml >changed.xml
expect_status 0 "$TESSEL" export changed.xml -o changed.xef
expect_status 1 "$TESSEL" diff "$SAMPLES/line3.xef" changed.xef
cat >want <<'EOF'
- /FEFExchangeFile/dataBlock/variables[@name='Level']/@topologicalAddress: "%MW10"
- /FEFExchangeFile/dataBlock/variables[@name='Lamp']
~ /FEFExchangeFile/dataBlock/variables[@name='Count']/@topologicalAddress: "%MD100" -> "%MD104"
+ /FEFExchangeFile/dataBlock/variables[@name='Mask']/@comment: "m"
~ /FEFExchangeFile/dataBlock/variables[@name='Motor']/comment/text(): "Pump motor" -> "Pump \"motor\""
+ /FEFExchangeFile/dataBlock/variables[@name='Horn']
~ /FEFExchangeFile/program[identProgram/@name='Filling']/STSource/text(), line 2:
    - Valve := Level < 80.0;
    + Valve := Level < 90.0;
~ /FEFExchangeFile/program[identProgram/@name='Recipe']/crypted/STSource/text(), line 3:
    -     Motor.Speed := 1250;
    +     Motor.Speed := 1300;
EOF
diff want "$WORK/out" >/dev/null || fail "diff of the changed program: $(diff want "$WORK/out")"
# -q: the status alone.
expect_status 1 "$TESSEL" -q diff "$SAMPLES/line3.xef" changed.xef
[ ! -s "$WORK/out" ] || fail "-q diff printed $(cat "$WORK/out")"

# Elements without a name of their own are compared by position among their namesakes, and
# numbered when there are several; a renamed element alone of its kind is changed, not
# replaced.
header='<fileHeader company="a" product="b" dateTime="date_and_time#2026-1-1-0:0:0" content="c" DTDVersion="4"/>'
printf '<STExchangeFile>%s<contentHeader name="A"/><program><STSource>x</STSource></program><program><STSource>y</STSource></program></STExchangeFile>' "$header" >pos1.xst
printf '<STExchangeFile>%s<contentHeader name="B"/><program><STSource>x</STSource></program><program><STSource>z</STSource></program><program/></STExchangeFile>' "$header" >pos2.xst
expect_status 1 "$TESSEL" diff pos1.xst pos2.xst
cat >want <<'EOF'
~ /STExchangeFile/contentHeader[@name='A']/@name: "A" -> "B"
~ /STExchangeFile/program[2]/STSource/text(): "y" -> "z"
+ /STExchangeFile/program[3]
EOF
diff want "$WORK/out" >/dev/null || fail "diff by position: $(diff want "$WORK/out")"

# Documents as deep as a load allows (512 levels) are compared down to the bottom.
deep() { printf '<STExchangeFile>%s' "$header"; for ((i = 0; i < 510; i++)); do printf '<d>'; done
         printf '<e v="%s"/>' "$1"; for ((i = 0; i < 510; i++)); do printf '</d>'; done; printf '</STExchangeFile>'; }
deep 1 >deep1.xst
deep 2 >deep2.xst
expect_status 1 "$TESSEL" diff deep1.xst deep2.xst
[ "$(grep -o '/d' "$WORK/out" | wc -l)" -eq 510 ] || fail "the deep path: $(cut -c 1-80 "$WORK/out")"
contains "$WORK/out" '/e/@v: "1" -> "2"$'

# Trouble: status 2 with the file named.
echo '<STExchangeFile><program>' >broken.xst
expect_status 2 "$TESSEL" diff "$SAMPLES/filling.xst" broken.xst
contains "$WORK/err" '^tessel: diff: .*broken.xst:2:'
expect_status 2 "$TESSEL" diff "$SAMPLES/filling.xst" missing.xst
contains "$WORK/err" 'missing.xst'
expect_status 2 "$TESSEL" diff "$SAMPLES/filling.xst"
expect_status 2 "$TESSEL" diff - - </dev/null
# Standard input as one of the two.
expect_status 0 "$TESSEL" diff - "$SAMPLES/filling.xst" <"$SAMPLES/filling.xst"
finish
