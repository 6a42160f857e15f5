# encrypt and decrypt through pipes; the pass phrase from the settings or from a file.
source "$(dirname "$0")/lib.bash"
text='mixing ratio 42.5, été'
[ "$(printf '%s' "$text" | "$TESSEL" encrypt | "$TESSEL" decrypt)" = "$text" ] || fail "round trip"
printf 'another phrase\n' >"$WORK/phrase"
printf '%s' "$text" | "$TESSEL" encrypt --pass-phrase-file "$WORK/phrase" >"$WORK/enc"
grep -q '^[0-9A-F]*$' "$WORK/enc" || fail "upper-case hexadecimal"
[ "$("$TESSEL" decrypt --pass-phrase-file "$WORK/phrase" <"$WORK/enc")" = "$text" ] || fail "own phrase"
[ "$("$TESSEL" decrypt <"$WORK/enc" 2>/dev/null || true)" != "$text" ] || fail "wrong phrase deciphered"
printf '[BUILD]\nXML Cipher Pass Phrase = another phrase\n' >"$WORK/settings.ini"
[ "$("$TESSEL" --settings "$WORK/settings.ini" decrypt <"$WORK/enc")" = "$text" ] || fail "phrase from settings"
echo 'not hex' >"$WORK/garbage"
expect_status 1 "$TESSEL" decrypt <"$WORK/garbage"
finish
