# An imported program exported again: the same elements, the protected section enciphered
# in the file and restored on the next import.
source "$(dirname "$0")/lib.bash"
expect_status 0 "$TESSEL" import "$SAMPLES/line3.xef" -o "$WORK/first.xml"
contains "$WORK/first.xml" 'secret mixing ratio'
expect_status 0 "$TESSEL" export "$WORK/first.xml" -o "$WORK/again.xef"
head -c 60 "$WORK/again.xef" | grep -q "^<?xml version='1.0' encoding='UTF-8' standalone='yes'?>" || fail "declaration first"
lacks "$WORK/again.xef" 'secret'
lacks "$WORK/again.xef" 'Motor.Speed := 1250'
contains "$WORK/again.xef" '<crypted>[0-9A-F]*</crypted>'
expect_status 0 "$TESSEL" import "$WORK/again.xef" -o "$WORK/second.xml"
diff -u "$WORK/first.xml" "$WORK/second.xml" >&2 || fail "the round trip changed the document"
# A text export is written as a variable list, not as XML.
expect_status 0 "$TESSEL" export "$SAMPLES/variables.xsy" -o "$WORK/vars.txt"
contains "$WORK/vars.txt" $'^Level\t%MW10\tREAL\t"Tank level in percent"\t0.0$'
finish
