# tessel compress and expand give every sample back byte for byte, through files and pipes;
# a damaged file is refused and nothing is written.
source "$(dirname "$0")/lib.bash"
for sample in "$SAMPLES"/*.x?? "$SAMPLES/variables.txt"; do
  name=$(basename "$sample")
  cp "$sample" "$WORK/$name"
  expect_status 0 "$TESSEL" compress "$WORK/$name"
  rm "$WORK/$name"
  expect_status 0 "$TESSEL" expand "$WORK/$name.xm"
  cmp -s "$sample" "$WORK/$name" || fail "$name came back changed"
  [ "$(wc -c <"$WORK/$name.xm")" -lt "$(wc -c <"$sample")" ] || fail "$name was not made smaller"
done
"$TESSEL" compress - <"$SAMPLES/line3.xef" | "$TESSEL" expand - >"$WORK/piped" || fail "pipes"
cmp -s "$WORK/piped" "$SAMPLES/line3.xef" || fail "pipes changed the file"

head -c 60 "$WORK/line3.xef.xm" >"$WORK/cut.xm"
expect_status 1 "$TESSEL" expand "$WORK/cut.xm" -o "$WORK/cut"
contains "$WORK/err" "0xA8730072"
[ ! -e "$WORK/cut" ] || fail "nothing written for a damaged file"
expect_status 2 "$TESSEL" expand "$WORK/line3.xef"  # no .xm and no -o
expect_status 1 "$TESSEL" compress "$WORK/missing.xef"
finish
