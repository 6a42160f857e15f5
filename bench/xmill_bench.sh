#!/usr/bin/env bash
# The XML compressor against the general-purpose compressors on real data-like XML:
#   bench/xmill_bench.sh [BUILD_DIR [DATA_DIR]]      (default build-release, BUILD_DIR/xmill-data)
# The files are development files of Debian packages (fetched once with apt-get download into
# DATA_DIR: API descriptions, registries, code lists, a symbol library, locale data) and two
# large exchange files of the workbench's vocabulary made by xmill_corpus. For each file it
# prints the compressed size and the compression and expansion speeds of xmill, gzip -9,
# xz -9 and zstd -19 (CPU seconds of one thread, so that other work on the machine does not
# count), xmill's size against xz -9 and its peak memory against the input; then the
# geometric means. Every round trip is checked byte for byte.
set -euo pipefail
build=${1:-build-release}
data=${2:-$build/xmill-data}
xmill=$build/bin/xmill
xdemill=$build/bin/xdemill
corpus=$build/bench/xmill_corpus
for tool in "$xmill" "$xdemill" "$corpus"; do
  [ -x "$tool" ] || { echo "xmill_bench: $tool is not built" >&2; exit 2; }
done
for tool in gzip xz zstd dpkg-deb apt-get; do
  command -v "$tool" >/dev/null || { echo "xmill_bench: $tool is missing" >&2; exit 2; }
done

# package:path of the file inside the package
FILES=(
  libgtk-3-dev:usr/share/gir-1.0/Gtk-3.0.gir
  khronos-api:usr/share/khronos-api/gl.xml
  shared-mime-info:usr/share/mime/packages/freedesktop.org.xml
  iso-codes:usr/share/xml/iso-codes/iso_639-3.xml
  iso-codes:usr/share/xml/iso-codes/iso_3166-2.xml
  unicode-cldr-core:usr/share/unicode/cldr/common/supplemental/supplementalData.xml
  unicode-cldr-core:usr/share/unicode/cldr/common/main/de.xml
  mobile-broadband-provider-info:usr/share/mobile-broadband-provider-info/serviceproviders.xml
  xkb-data:usr/share/X11/xkb/rules/base.xml
  xcb-proto:usr/share/xcb/xproto.xml
  qelectrotech-data:usr/share/qelectrotech/elements/10_electric/20_manufacturers_articles/siemens/05_bus_topology/siemens_6fc5371-0aa30-0ab0.elmt
)

mkdir -p "$data/debs" "$data/files"
for entry in "${FILES[@]}"; do
  package=${entry%%:*}
  path=${entry#*:}
  target=$data/files/$(basename "$path")
  [ -s "$target" ] && continue
  if ! ls "$data/debs/${package}"_*.deb >/dev/null 2>&1; then
    (cd "$data/debs" && apt-get download "$package" >/dev/null)
  fi
  rm -rf "$data/unpacked"
  dpkg-deb -x "$(ls "$data/debs/${package}"_*.deb | head -n 1)" "$data/unpacked"
  cp "$data/unpacked/$path" "$target"
done
rm -rf "$data/unpacked"
[ -s "$data/files/plant.xef" ] || "$corpus" "$data/files"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run OUT COMMAND...: runs the command with standard output to OUT; prints "cpu-seconds peak-KiB".
run() {
  local out=$1
  shift
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$out"
  awk '{printf "%.3f %d\n", $1 + $2, $3}' "$work/time"
}

measure() {  # measure FILE: one line "name size  (tool size ctime cmem xtime xmem)..."
  local file=$1 line
  line="$(basename "$file") $(stat -c %s "$file")"
  for tool in xmill gzip xz zstd; do
    local c x
    case $tool in
      xmill) c=$(run "$work/packed" "$xmill" -c "$file"); x=$(run "$work/back" "$xdemill" -c "$work/packed") ;;
      gzip) c=$(run "$work/packed" gzip -9 -c "$file"); x=$(run "$work/back" gzip -d -c "$work/packed") ;;
      xz) c=$(run "$work/packed" xz -9 -T1 -c "$file"); x=$(run "$work/back" xz -d -T1 -c "$work/packed") ;;
      zstd) c=$(run "$work/packed" zstd -19 -T1 -q -c "$file"); x=$(run "$work/back" zstd -d -q -c "$work/packed") ;;
    esac
    cmp -s "$file" "$work/back" || { echo "xmill_bench: $tool changed $file" >&2; exit 1; }
    line="$line $tool $(stat -c %s "$work/packed") $c $x"
  done
  echo "$line"
}

for file in "$data"/files/*; do measure "$file"; done | awk '
  function mbs(bytes, seconds) { return bytes / 1e6 / (seconds < 0.001 ? 0.001 : seconds) }
  BEGIN {
    printf "%-32s %10s | %-27s | %-22s | %-22s | %-22s | %6s %6s\n", "file", "bytes", "xmill size c-MB/s x-MB/s", \
           "gzip -9", "xz -9", "zstd -19", "xm/xz", "mem/in"
  }
  {
    name = $1; size = $2; i = 3; row = sprintf("%-32s %10d", name, size)
    for (t = 0; t < 4; t++) {
      tool = $(i); packed = $(i + 1); c = $(i + 2); cmem = $(i + 3); x = $(i + 4); xmem = $(i + 5); i += 6
      sizes[tool] = packed
      logSize[tool] += log(packed); logC[tool] += log(mbs(size, c)); logX[tool] += log(mbs(size, x))
      row = row sprintf(" | %8d %6.1f %6.1f", packed, mbs(size, c), mbs(size, x))
      if (tool == "xmill") mem = (cmem > xmem ? cmem : xmem) * 1024 / size
    }
    ratio = sizes["xmill"] / sizes["xz"]
    if (ratio > worst) { worst = ratio; worstName = name }
    if (ratio >= 1) larger++
    logRatio += log(ratio)
    if (size >= 1e6) { logMem += log(mem); big++ }
    printf "%s | %6.3f %6.2f\n", row, ratio, mem
    n++
  }
  END {
    printf "\ngeometric means over %d files (speeds in MB of input per CPU second):\n", n
    split("xmill gzip xz zstd", tools, " ")
    for (t = 1; t <= 4; t++)
      printf "  %-6s size %10.0f  compression %7.1f MB/s  expansion %7.1f MB/s\n", tools[t], exp(logSize[tools[t]] / n),
             exp(logC[tools[t]] / n), exp(logX[tools[t]] / n)
    printf "xmill against xz -9: %.3f of its size (target <= 0.75); largest %.3f (%s); files larger than xz -9: %d\n",
           exp(logRatio / n), worst, worstName, larger + 0
    if (big) printf "xmill peak memory against the input, files of 1 MB and more: %.2f (geometric mean)\n", exp(logMem / big)
  }'
