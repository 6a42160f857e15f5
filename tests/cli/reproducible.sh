# Reproducible output: with SOURCE_DATE_EPOCH set, what the tool writes depends on its input
# alone (not on when or in which time zone it runs), and every command writes one XML
# declaration.
source "$(dirname "$0")/lib.bash"
cd "$WORK"
export SOURCE_DATE_EPOCH=1700000000  # 2023-11-14 22:13:20 UTC
expect_status 0 "$TESSEL" import "$SAMPLES/recipe.xst" -o recipe.xml
expect_status 0 "$TESSEL" unpack "$SAMPLES/application.zef" -o app

# Every command whose output carries a time: a variable list's file header, protected parts
# enciphered again, a package's entries, the buffer cipher.
write_all() {  # DIR
  mkdir "$1"
  "$TESSEL" txt2xml "$SAMPLES/variables.txt" -o "$1/variables.xsy" &&
  "$TESSEL" import "$SAMPLES/variables.txt" -o "$1/variables-import.xml" &&
  "$TESSEL" export recipe.xml -o "$1/recipe.xst" &&
  "$TESSEL" upgrade "$SAMPLES/recipe.xst" -o "$1/recipe-upgraded.xst" &&
  "$TESSEL" export recipe.xml -o "$1/recipe.zef" &&
  "$TESSEL" pack app -o "$1/app.zef" &&
  echo "mixing ratio" | "$TESSEL" encrypt >"$1/cipher" || fail "writing into $1"
}
write_all first
sleep 1.1  # a second later, in another time zone
TZ=XYZ-14 write_all second
for f in first/*; do
  cmp -s "$f" "second/${f#first/}" || fail "$f differs from the one written a second later"
done
contains first/variables.xsy 'dateTime="date_and_time#2023-11-14-22:13:20"'
# The cipher's header is the time in 100 ns steps since 1601, as two numbers; deciphered as a
# text of its own (the header and the text are each enciphered from the start of the key
# stream).
header=$(cut -c 1-40 first/cipher)
ticks=$((116444736000000000 + SOURCE_DATE_EPOCH * 10000000))
want=$(printf '%10d%10d' $((ticks >> 32)) $((ticks & 0xFFFFFFFF)))
[ "$(printf '%s%s' "$header" "$header" | "$TESSEL" decrypt)" = "$want" ] || fail "the cipher header is not the time $want"
# Without it, the time is the clock's.
a=$(echo x | env -u SOURCE_DATE_EPOCH "$TESSEL" encrypt)
b=$(echo x | env -u SOURCE_DATE_EPOCH "$TESSEL" encrypt)
[ "$a" != "$b" ] || fail "two ciphers of the clock's time are the same"

# A value that is not a time is refused before anything is written (exit status 2); an empty
# one counts as unset.
for value in 12a -5 1.5 ' 17' 2147483648; do
  expect_status 2 env SOURCE_DATE_EPOCH="$value" "$TESSEL" txt2xml "$SAMPLES/variables.txt" -o refused.xsy
  contains "$WORK/err" "^tessel: txt2xml: SOURCE_DATE_EPOCH=\"$value\" is not a count of seconds since 1970"
  [ ! -e refused.xsy ] || fail "SOURCE_DATE_EPOCH=$value: a file was written"
done
expect_status 2 env SOURCE_DATE_EPOCH=x "$TESSEL" encrypt </dev/null
expect_status 2 env SOURCE_DATE_EPOCH=x "$TESSEL" export recipe.xml -o refused.xst
expect_status 0 env SOURCE_DATE_EPOCH= "$TESSEL" txt2xml "$SAMPLES/variables.txt" -o empty.xsy

# One XML declaration, whichever command wrote the file, whatever declaration its input had,
# also through a customised indentation sheet and in a package's main file.
declaration="<?xml version='1.0' encoding='UTF-8' standalone='yes'?>"
sed '1s/.*/<?xml version="1.0" encoding="ISO-8859-1" standalone="no"?>/' "$SAMPLES/filling.xst" >latin.xst
mkdir root && cp -r "$SRC/schema/SrcXmlSchema" root/
sed -i 's|</xsl:stylesheet>|<!-- customised --></xsl:stylesheet>|' root/SrcXmlSchema/SrcXMLIndent.xsl
for c in "export latin.xst -o d.xst" "import latin.xst -o d.xml" "upgrade latin.xst -o d.xst" "txt2xml $SAMPLES/variables.txt -o d.xsy" \
         "--install-root root export latin.xst -o d.xst" "--install-root root import latin.xst -o d.xml"; do
  out=${c##* }
  expect_status 0 "$TESSEL" $c
  [ "$(head -n 1 "$out")" = "$declaration" ] || fail "$c: declaration $(head -n 1 "$out")"
done
for package in first/recipe.zef first/app.zef; do
  [ "$(unzip -p "$package" velora.xef | head -n 1)" = "$declaration" ] || fail "$package: declaration of velora.xef"
done
finish
