# Messages that say what to do; the component's own words only with -v; -v traces name files
# as the user gave them, never a path of the tool's working area.
source "$(dirname "$0")/lib.bash"
cd "$WORK"
sed 's|<crypted>\([0-9A-F]\{4\}\)|<crypted>\1ZZ|' "$SAMPLES/recipe.xst" >damaged.xst
for cmd in import export; do
  expect_status 1 "$TESSEL" $cmd damaged.xst -o out.xst
  contains err "^tessel: $cmd: damaged.xst: a protected part could not be deciphered: its cipher text is damaged (the character at position 4 is not an uppercase hexadecimal digit); take the file again"
  lacks err 'NORVIK'
done
echo wrong >phrase
expect_status 1 "$TESSEL" import "$SAMPLES/recipe.xst" --pass-phrase-file phrase -o out.xml
contains err 'could not be deciphered (a wrong pass phrase, or damaged cipher text): check the pass phrase in phrase'
expect_status 1 "$TESSEL" import "$SAMPLES/recipe.xst" -o missing/out.xml
contains err '^tessel: import: missing/out.xml: the folder missing does not exist'
expect_status 0 "$TESSEL" -v import - -o - <"$SAMPLES/recipe.xst"
contains err 'NORVIK'
contains err 'XML Load standard input'
expect_status 0 "$TESSEL" -v export - -o - <"$SAMPLES/filling.xst"
contains err 'Start Export ( standard output)'
lacks err "$TMPDIR"
finish
