# The tour that the README's first command shows runs to its end on the samples.
source "$(dirname "$0")/lib.bash"
expect_status 0 bash "$SAMPLES/tour.sh" "$TESSEL"
contains "$WORK/out" "== Variable lists: text to XML and back"
contains "$WORK/out" "IF TankLevel &gt; 42.5 THEN"
[ "$(tail -n 1 "$WORK/out")" = "mixing ratio 42.5" ] || fail "the tour did not reach its last step"
finish
