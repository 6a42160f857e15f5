#!/usr/bin/env bash
# A five-minute tour of the tessel tool on the bundled samples of a filling line.
#   samples/tour.sh [path/to/tessel]
set -euo pipefail
TESSEL=$(realpath "${1:-$(command -v tessel)}")
cd "$(dirname "$0")"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

step() {  # shows a command, then runs it
  printf '\n$ tessel %s\n' "$*"
  "$TESSEL" "$@"
}

echo "== What a file holds"
step info line3.xef

echo; echo "== Every sample loads, fits its extension and validates against its schema"
step check variables.xsy types.xdd ramp.xdb filling.xst counting.xil recipe.xst old-format.xst line3.xef

echo; echo "== Protected content is enciphered on disk and deciphered for the editor"
grep -o '<crypted>[0-9A-F]\{48\}' recipe.xst | sed 's/$/.../'
step import recipe.xst

echo; echo "== A file of format version 1 upgraded to the current version"
step upgrade old-format.xst -o "$OUT/upgraded.xst"
cat "$OUT/upgraded.xst"

echo; echo "== Naming conflicts solved by the rules of SrcConflict.xml: Level renamed, Lamp removed"
cat conflicts.tsv
step import line3.xef --problems conflicts.tsv -o "$OUT/line3.xml"
grep -n 'TankLevel' "$OUT/line3.xml"

echo; echo "== The solved program exported again, its protected section enciphered again"
step export "$OUT/line3.xml" -o "$OUT/line3.xef"
step info "$OUT/line3.xef" | grep -E 'kind|protected'

echo; echo "== What the conflicts changed, element by element (diff exits with 1: they differ)"
step diff line3.xef "$OUT/line3.xef" || true

echo; echo "== Variable lists: text to XML and back"
step txt2xml variables.txt -o "$OUT/variables.xsy"
step export variables.xsy -o "$OUT/variables.txt"
cat "$OUT/variables.txt"

echo; echo "== Compressed by the XML compressor and expanded again, byte for byte"
step compress line3.xef -o "$OUT/line3.xef.xm"
wc -c line3.xef "$OUT/line3.xef.xm" | sed -n 1,2p  # not head: it would end wc early with SIGPIPE
step expand "$OUT/line3.xef.xm" -o "$OUT/line3-again.xef"
cmp line3.xef "$OUT/line3-again.xef" && echo "the same bytes"

echo; echo "== A whole application in one package: its main file velora.xef and the files beside it"
step info application.zef | sed -n 1,9p
step check application.zef
step unpack application.zef -o "$OUT/application"
step export "$OUT/line3.xml" -o "$OUT/line3.zef" --add variables.txt:Lists --add "$OUT/application/Docs/notes.txt:Docs"
step import "$OUT/line3.zef" -o "$OUT/line3-package.xml"
step pack "$OUT/application" -o "$OUT/application-again.zef"

echo; echo "== The buffer cipher through pipes (the pass phrase comes from the settings)"
printf '\n$ echo "mixing ratio 42.5" | tessel encrypt | tessel decrypt\n'
echo "mixing ratio 42.5" | "$TESSEL" encrypt | "$TESSEL" decrypt
