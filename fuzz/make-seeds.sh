#!/usr/bin/env bash
# Seeds for the fuzz targets, made from the samples: make-seeds.sh SAMPLES_DIR OUT_DIR
# (OUT_DIR/<target>/...). The import target's first byte chooses the file's extension.
set -euo pipefail
samples=$1
out=$2
rm -rf "$out"
mkdir -p "$out"/{xml_load,import,text_variables,cipher,package_unzip,xdemill}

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

# cipher: a text of units (UTF-16 LE) and a buffer's hexadecimal digits.
printf 'p\0l\0a\0i\0n\0 \0\xe9\0' >"$out/cipher/text"
printf '0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF' >"$out/cipher/hex"

# package_unzip: packages of the samples (one with a subdirectory), and an empty one.
seeds=$(cd "$out/package_unzip" && pwd)
(cd "$samples" && zip -q -X "$seeds/samples.zef" ./*.x?? ./*.txt)
(cd "$samples/.." && zip -q -X -r "$seeds/tree.zef" "$(basename "$samples")" -i '*.xef' '*.xst')
printf 'PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$out/package_unzip/empty.zef"
# xdemill: compressed samples, when the compressor is given (make-seeds.sh SAMPLES OUT XMILL).
if [ -n "${3:-}" ]; then
  for f in "$samples"/*.x?? "$samples"/*.txt; do
    "$3" -c "$f" >"$out/xdemill/$(basename "$f").xm"
    "$3" -p -c "$f" >"$out/xdemill/$(basename "$f").plain.xm"
  done
fi
