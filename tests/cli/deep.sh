# Nesting: 512 levels of elements work in every command, deeper documents are refused with
# the reason and the place, never a crash.
source "$(dirname "$0")/lib.bash"
cd "$WORK"
nested() {  # nested LEVELS FILE: an ST exchange file whose elements nest LEVELS deep
  local inner=$(($1 - 2))
  { printf '<?xml version="1.0" encoding="UTF-8"?>\n<STExchangeFile><program>'
    printf '<a>%.0s' $(seq "$inner"); printf 'x'; printf '</a>%.0s' $(seq "$inner")
    printf '</program></STExchangeFile>\n'; } >"$2"
}
nested 512 limit.xst
nested 100000 deep.xst
for c in "info" "import -o imported.xml" "upgrade -o upgraded.xst" "export -o exported.xst"; do
  read -r cmd out <<<"$c"
  expect_status 0 "$TESSEL" $cmd limit.xst $out
  expect_status 1 "$TESSEL" $cmd deep.xst $out
  contains "$WORK/err" "^tessel: $cmd: .*deep.xst:2:[0-9]*: Elements are nested deeper than 512 levels"
done
[ "$(grep -o '<a>' exported.xst | wc -l)" -eq 510 ] || fail "the export lost levels"
# Protected content as deep as a document may be is enciphered and deciphered whole.
sed 's|<program>|<program><crypted>|; s|</program>|</crypted></program>|; s|<a>x</a>|x|' limit.xst >protected.xst
expect_status 0 "$TESSEL" export protected.xst -o protected-out.xst
contains protected-out.xst '<crypted>[0-9A-F]*</crypted>'
expect_status 0 "$TESSEL" import protected-out.xst -o protected-in.xml
[ "$(grep -o '<a>' protected-in.xml | wc -l)" -eq 509 ] || fail "the protected part lost levels"
expect_status 1 "$TESSEL" check deep.xst
contains "$WORK/out" '^deep.xst: FAILED: deep.xst:2:[0-9]*: Elements are nested deeper than 512 levels'
finish
