# Where -o writes, the same for every command: through symbolic links to the file they name
# (a missing one made), into FIFOs and devices without replacing them, never over a
# read-only file or into a missing folder; an export whose root does not fit the extension
# is refused before anything is written.
source "$(dirname "$0")/lib.bash"
commands=("import $SAMPLES/filling.xst" "export $SAMPLES/filling.xst" "upgrade $SAMPLES/old-format.xst"
          "txt2xml $SAMPLES/variables.txt")
cd "$WORK"
for c in "${commands[@]}"; do
  name=${c%% *}
  # A link to an existing file, and a link to a file not yet made.
  echo old >target.xst && ln -sf target.xst link.xst && rm -f new.xst && ln -sf new.xst dangling.xst
  expect_status 0 "$TESSEL" $c -o link.xst
  [ -L link.xst ] && grep -q '<?xml' target.xst || fail "$name: not written through the link"
  expect_status 0 "$TESSEL" $c -o dangling.xst
  [ -L dangling.xst ] && [ -f new.xst ] || fail "$name: the missing file of a link not made"
  # A FIFO gets the bytes and stays a FIFO.
  rm -f fifo.xst && mkfifo fifo.xst
  cat fifo.xst >fifo.out &
  expect_status 0 "$TESSEL" $c -o fifo.xst
  wait
  [ -p fifo.xst ] && grep -q '</' fifo.out || fail "$name: the FIFO was replaced or got nothing"
  expect_status 0 "$TESSEL" $c -o /dev/null
  [ -c /dev/null ] || fail "$name: /dev/null replaced"
  # Every command writes one declaration form.
  expect_status 0 "$TESSEL" $c -o plain.xst
  [ "$(head -n 1 plain.xst)" = "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>" ] || fail "$name: declaration $(head -n 1 plain.xst)"
  # A read-only file is kept, also for a privileged user; a missing folder is named.
  echo kept >readonly.xst && chmod 444 readonly.xst
  expect_status 1 "$TESSEL" $c -o readonly.xst
  contains "$WORK/err" "^tessel: $name: readonly.xst: read-only, not replaced$"
  [ "$(cat readonly.xst)" = kept ] || fail "$name: the read-only file was changed"
  expect_status 1 "$TESSEL" $c -o missing/out.xst
  contains "$WORK/err" "the folder missing does not exist"
done
ls -A "$WORK" | grep -q 'tessel' && fail "temporary files left: $(ls -A "$WORK")"
# The root decides the kind: a section is not a variables file.
expect_status 1 "$TESSEL" export "$SAMPLES/filling.xst" -o out.xsy
contains "$WORK/err" 'out.xsy: the root element STExchangeFile does not fit the extension .xsy (expected .xst)'
[ ! -e out.xsy ] || fail "a misfit export was written"
cp "$SAMPLES/filling.xst" misnamed.xil
expect_status 1 "$TESSEL" check misnamed.xil
contains "$WORK/out" 'misnamed.xil: FAILED: .*does not fit the extension .xil (expected .xst)'
# Messages and traces name files as the user gave them, never a temporary copy.
expect_status 0 "$TESSEL" -v import "$SAMPLES/filling.xst" -o out.xml
contains "$WORK/err" "$SAMPLES/filling.xst"
lacks "$WORK/err" "tessel-[0-9]*/"
printf '<STExchangeFile>\n<program>\n</STExchangeFile>\n' | "$TESSEL" import - 2>"$WORK/err" && fail "broken input accepted"
contains "$WORK/err" 'standard input:3:'
lacks "$WORK/err" "tessel-[0-9]*/"
finish
