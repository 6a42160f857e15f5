# Faulty surroundings: a link loop among the files, a temporary folder that cannot be used,
# a missing schema folder, characters that XML does not allow, interrupted commands.
source "$(dirname "$0")/lib.bash"
cd "$WORK"
# A link loop is one failed file among the others.
ln -s loop loop
expect_status 1 "$TESSEL" check "$SAMPLES/filling.xst" loop "$SAMPLES/recipe.xst"
contains "$WORK/out" '^loop: FAILED: loop: Too many levels of symbolic links$'
contains "$WORK/out" 'recipe.xst: STExchangeFile, format version 4: OK'
# An empty TMPDIR means the default one; one that cannot be used is named.
TMPDIR= expect_status 0 "$TESSEL" import "$SAMPLES/filling.xst" -o out.xml
touch notafolder
TMPDIR=$WORK/notafolder expect_status 1 "$TESSEL" import "$SAMPLES/filling.xst" -o out.xml
contains "$WORK/err" "^tessel: import: no private working folder can be made in the temporary folder $WORK/notafolder/ (Not a directory): set TMPDIR"
TMPDIR=$WORK/notafolder expect_status 0 "$TESSEL" info "$SAMPLES/filling.xst"
# Without its schema folder no command answers as if all was well; the folder is named.
for c in "check filling.xst" "import filling.xst" "upgrade filling.xst -o up.xst" "export filling.xst -o ex.xst"; do
  expect_status 1 "$TESSEL" --install-root "$WORK/nowhere" ${c/filling.xst/$SAMPLES/filling.xst}
  contains "$WORK/err" "the schema folder $WORK/nowhere/SrcXmlSchema/ was not found: give the folder that holds SrcXmlSchema with --install-root"
done
mkdir -p partial/SrcXmlSchema && cp "$SRC"/schema/SrcXmlSchema/*.xsl partial/SrcXmlSchema/
expect_status 1 "$TESSEL" --install-root partial check "$SAMPLES/filling.xst"
contains "$WORK/out" 'filling.xst: STExchangeFile, format version 4: NOT VALIDATED: the schema folder partial/SrcXmlSchema/ has no usable STExchangeFile.xsd'
# Characters that XML does not allow are read as spaces by every command, with a warning.
printf '<STExchangeFile><program><identProgram name="a\001b"/><STSource>x \377 y</STSource></program></STExchangeFile>\n' >bad.xst
for c in "info" "check" "import" "export -o bad-out.xst" "upgrade -o bad-up.xst"; do
  expect_status 0 "$TESSEL" $c bad.xst
  contains "$WORK/err" "warning: bad.xst holds characters that XML does not allow; they were read as spaces"
done
# An interrupted command removes its working area at once; a killed one leaves it to the
# next command; neither leaves a file beside its output.
areas() { find "$TMPDIR" -mindepth 2 -maxdepth 2 -name 'work-*' | wc -l; }
for signal in TERM INT KILL; do
  rm -f fifo && mkfifo fifo
  (trap - INT; exec "$TESSEL" import - -o interrupted.xml <fifo) &
  pid=$!
  exec 3>fifo
  printf '<STExchangeFile>' >&3
  for _ in $(seq 100); do [ "$(areas)" -gt 0 ] && break; sleep 0.05; done
  [ "$(areas)" -gt 0 ] || fail "$signal: no working area to leave behind"
  kill -s "$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  exec 3>&-
  [ "$status" -gt 128 ] || fail "$signal: exit status $status"
  [ "$signal" = KILL ] && "$TESSEL" info "$SAMPLES/filling.xst" >/dev/null
  [ "$(areas)" -eq 0 ] || fail "$signal: a working area was left behind"
  ls -A | grep -q 'interrupted' && fail "$signal: $(ls -A | grep interrupted) left"
done
finish
