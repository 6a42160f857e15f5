# encrypt and decrypt through pipes; the pass phrase from the settings or from a file. Bytes
# come back exactly or are refused, never cut or changed.
source "$(dirname "$0")/lib.bash"
text='mixing ratio 42.5, été'
[ "$(printf '%s' "$text" | "$TESSEL" encrypt | "$TESSEL" decrypt)" = "$text" ] || fail "round trip"
for t in '' 'x' $'two\n\nnewlines\n\n' $'\t\u00e9\u20ac\U0001F600'; do
  printf '%s' "$t" >"$WORK/plain"
  "$TESSEL" encrypt <"$WORK/plain" | "$TESSEL" decrypt >"$WORK/back"
  cmp -s "$WORK/plain" "$WORK/back" || fail "not exactly back: $(od -c "$WORK/plain" | head -2)"
done
printf 'another phrase\n' >"$WORK/phrase"
printf '%s' "$text" | "$TESSEL" encrypt --pass-phrase-file "$WORK/phrase" >"$WORK/enc"
grep -q '^[0-9A-F]*$' "$WORK/enc" || fail "upper-case hexadecimal"
[ "$("$TESSEL" decrypt --pass-phrase-file "$WORK/phrase" <"$WORK/enc")" = "$text" ] || fail "own phrase"
printf '[BUILD]\nXML Cipher Pass Phrase = another phrase\n' >"$WORK/settings.ini"
[ "$("$TESSEL" --settings "$WORK/settings.ini" decrypt <"$WORK/enc")" = "$text" ] || fail "phrase from settings"
# Input that the cipher cannot give back is refused, saying why.
printf 'a\0b' >"$WORK/nul"
expect_status 1 "$TESSEL" encrypt <"$WORK/nul"
contains "$WORK/err" 'a NUL byte at byte 2'
printf 'caf\xe9' >"$WORK/latin1"
expect_status 1 "$TESSEL" encrypt <"$WORK/latin1"
contains "$WORK/err" 'not UTF-8 text at byte 4'
# A wrong pass phrase, a text that is no cipher text and hex that deciphers to no text.
expect_status 1 "$TESSEL" decrypt <"$WORK/enc"
contains "$WORK/err" 'could not be deciphered with this pass phrase: give the pass phrase with --pass-phrase-file'
[ ! -s "$WORK/out" ] || fail "a wrong pass phrase printed: $(cat "$WORK/out")"
echo 'not hex' >"$WORK/garbage"
expect_status 1 "$TESSEL" decrypt <"$WORK/garbage"
contains "$WORK/err" 'not a cipher text: the character at 1 is not a hexadecimal digit'
head -c 300000 /dev/urandom | od -An -tx1 | tr -d ' \n' | tr a-f A-F >"$WORK/random"
expect_status 1 "$TESSEL" decrypt <"$WORK/random"
[ ! -s "$WORK/out" ] || fail "random digits printed $(wc -c <"$WORK/out") bytes"
# Protected parts of a file with a wrong pass phrase: every command says so and how to give it.
printf 'wrong\n' >"$WORK/wrong"
for c in "import" "check" "upgrade -o $WORK/up.xst" "export -o $WORK/ex.xst"; do
  read -r cmd out <<<"$c"
  expect_status 1 "$TESSEL" $cmd "$SAMPLES/recipe.xst" $out --pass-phrase-file "$WORK/wrong"
  grep -q "recipe.xst: .*a protected part could not be deciphered (a wrong pass phrase, or damaged cipher text): check the pass phrase in $WORK/wrong" "$WORK/out" "$WORK/err" ||
    fail "$cmd: $(cat "$WORK/out" "$WORK/err")"
done
finish
