#!/usr/bin/env bash
# Seeds for the fuzz targets, made from the samples: make-seeds.sh SAMPLES_DIR OUT_DIR
# (OUT_DIR/<target>/...). The import target's first byte chooses the file's extension.
set -euo pipefail
samples=$1
out=$2
rm -rf "$out"
mkdir -p "$out"/{xml_load,import,text_variables,cipher,problems_list,package_unzip,xdemill}

# xml_load: the first byte 0 means the rest is UTF-8 text.
for f in "$samples"/*.x??; do
  { printf '\0'; cat "$f"; } >"$out/xml_load/$(basename "$f")"
done

# import: the extension index of the target's table, then the file.
extension_index() {
  case "${1,,}" in
    xst) echo 0 ;; xsy) echo 1 ;; xef) echo 2 ;; xdb) echo 3 ;; xdd) echo 4 ;; xil) echo 5 ;; txt) echo 6 ;;
    *) echo "" ;;
  esac
}
for f in "$samples"/*; do
  index=$(extension_index "${f##*.}")
  [ -n "$index" ] || continue
  { printf "\\x0$index"; cat "$f"; } >"$out/import/$(basename "$f")"
done
# A rename conflict for a variable of the variables sample, with quotes in the new name.
{ printf '\x01'; cat "$samples/variables.xsy"; printf '\x01\x01Level\tLevel"x'"'"'2'; } >"$out/import/rename"

cp "$samples"/*.txt "$out/text_variables/"

# problems_list: the sample list, and names with both quotes, tabs missing or too many.
cp "$samples/conflicts.tsv" "$out/problems_list/"
printf 'O'"'"'Brien"s\tVariable\trename\tX\nDDT\tT\tkeep\n\tx\tremove\na\tb\tc\td\te\r\n' >"$out/problems_list/quotes"

# cipher: a text of units (UTF-16 LE) and a buffer's hexadecimal digits.
printf 'p\0l\0a\0i\0n\0 \0\xe9\0' >"$out/cipher/text"
printf '0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF' >"$out/cipher/hex"

# package_unzip: packages of the samples (one with a subdirectory), and an empty one.
seeds=$(cd "$out/package_unzip" && pwd)
(cd "$samples" && zip -q -X "$seeds/samples.zef" ./*.x?? ./*.txt)
(cd "$samples/.." && zip -q -X -r "$seeds/tree.zef" "$(basename "$samples")" -i '*.xef' '*.xst')
cp "$samples"/*.zef "$seeds/"
printf 'PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$out/package_unzip/empty.zef"

schema="$(dirname "$0")/../schema/SrcXmlSchema"
mkdir -p "$out"/{xpath,ini,text_reader,validate,conflicts,evolution,export}

# xpath: an expression, then (after \x01\x01) the document.
printf '//program[@name="a"]/STSource' >"$out/xpath/path"
printf 'count(//*) + string-length(normalize-space(//STSource))' >"$out/xpath/functions"
{ printf '//variables[@name="Level"]/@typeName | //comment()\x01\x01'; cat "$samples/variables.xsy"; } >"$out/xpath/variables"

# ini: the settings file of the README.
printf '[BUILD]\nXML SRC Profile = FALSE ; comment\nXML Optimise = TRUE\n[INSTALL]\nRoot = "/opt/tessel"\n' >"$out/ini/tessel.ini"

cp "$samples"/*.txt "$out/text_reader/"
printf '\xef\xbb\xbfa\tb\r\n' >"$out/text_reader/utf8-mark"
printf '\xff\xfea\0\t\0b\0\n\0' >"$out/text_reader/utf16-mark"

# validate: the schema of the kind, then the document.
for f in "$samples"/*.x??; do
  root=$(grep -o '<[A-Za-z]*ExchangeFile' "$f" | head -1 | tr -d '<')
  [ -f "$schema/$root.xsd" ] || continue
  { cat "$schema/$root.xsd"; printf '\x01\x01'; cat "$f"; } >"$out/validate/$(basename "$f")"
done

# conflicts: the shipped rules, then problems (type, name, new name, option).
{ cat "$schema/SrcConflict.xml"; printf '\x01\x01Variable\tLevel\tLevel2\t\nProgram\tFilling\tFill'"'"'"2\t\x01\n'; } \
  >"$out/conflicts/rules"

# evolution: the shipped history, a style sheet, then a document of format version 1.
{ cat "$schema/SrcEvolution.xsl"; printf '\x01\x01'; cat "$schema/SrcEvolutionV4.xsl"; printf '\x01\x01';
  cat "$samples/old-format.xst"; } >"$out/evolution/shipped"

# export: the kind (first byte), then the document.
for f in "$samples"/*.x??; do
  { printf '\x01'; cat "$f"; } >"$out/export/$(basename "$f")"
done

# xdemill: compressed samples, when the compressor is given (make-seeds.sh SAMPLES OUT XMILL).
if [ -n "${3:-}" ]; then
  for f in "$samples"/*.x?? "$samples"/*.txt; do
    "$3" -c "$f" >"$out/xdemill/$(basename "$f").xm"
    "$3" -p -c "$f" >"$out/xdemill/$(basename "$f").plain.xm"
  done
fi
