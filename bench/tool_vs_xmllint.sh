#!/usr/bin/env bash
# The `tessel` commands on a 100 MB data-like exchange file against the xmllint commands
# users compare them with, in one run: CPU seconds (user + system) and peak memory of each
# whole process, the median of RUNS runs, taken in turn (tessel, xmllint, tessel, ...).
#
#   bench/tool_vs_xmllint.sh [TESSEL] [RUNS]    (default: build-release/bin/tessel, 3 runs)
#
# Targets: import <= 1.3x `xmllint --format` in time and <= 1.2x in memory; check <= 1.2x
# `xmllint --noout --schema` (the same schema) in both; export <= 1.5x `xmllint --format` in
# both; info <= 1.1x `xmllint --noout` in time. Also `tessel txt2xml` of a variable list of
# 1,000,000 lines against `xmllint --format` of the converted document (libxml2's own tree of
# it, written indented): peak memory <= 1.1x. It times whole processes: run it alone.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tessel=${1:-$root/build-release/bin/tessel}
runs=${2:-3}
schema=$root/schema/SrcXmlSchema
[[ -x $tessel ]] || { echo "no tessel at $tessel (build it, or name it)" >&2; exit 2; }
command -v xmllint >/dev/null || { echo "xmllint is missing (Debian: libxml2-utils)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (Debian: time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/variables.xsy

# Records as the workbench writes a variables exchange file, up to 100 MB.
awk 'BEGIN {
  split("BOOL INT REAL DINT WORD STRING", types, " ")
  print "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
  print "<VariablesExchangeFile>"
  print "  <fileHeader company=\"Bench\" product=\"Tessel\" dateTime=\"date_and_time#2024-3-5-9:7:3\" content=\"Variables\" DTDVersion=\"4\"/>"
  print "  <dataBlock>"
  for (i = 0; size < 100000000; i++) {
    record = sprintf("    <variables name=\"Var_%07d\" typeName=\"%s\" topologicalAddress=\"%%MW%d\">\n      <comment>Comment of variable %d on line %d</comment>\n      <variableInit value=\"%d\"/>\n    </variables>", i, types[i % 6 + 1], i, i, i % 97, i % 1000)
    print record
    size += length(record) + 1
  }
  print "  </dataBlock>"
  print "</VariablesExchangeFile>"
}' >"$input"
cat "$input" >/dev/null  # in the page cache before the first run

# "cpu_seconds peak_kib" of one run of a command (its output thrown away).
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $* ($(tail -1 "$work/err"))" >&2
    exit 1
  }
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare NAME TIME_TARGET MEMORY_TARGET -- TESSEL_ARGS -- XMLLINT_ARGS
compare() {
  local name=$1 time_target=$2 memory_target=$3
  shift 4
  local ours=() theirs=()
  while [[ $1 != -- ]]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  : >"$work/ours" && : >"$work/theirs"
  for ((r = 0; r < runs; r++)); do
    measure "$tessel" "${ours[@]}" >>"$work/ours"
    measure xmllint "${theirs[@]}" >>"$work/theirs"
  done
  local ot om tt tm
  ot=$(cut -d' ' -f1 "$work/ours" | median)
  om=$(cut -d' ' -f2 "$work/ours" | median)
  tt=$(cut -d' ' -f1 "$work/theirs" | median)
  tm=$(cut -d' ' -f2 "$work/theirs" | median)
  awk -v n="$name" -v ot="$ot" -v tt="$tt" -v om="$om" -v tm="$tm" -v t="$time_target" -v m="$memory_target" 'BEGIN {
    rt = ot / tt; rm = om / tm
    verdict = ((t == "-" || rt <= t) && (m == "-" || rm <= m)) ? "ok" : "MISSED"
    printf "%-8s %6.2f s / %6.2f s  ratio %4.2f (<= %s)   %5.0f / %5.0f MiB  ratio %4.2f (<= %s)  %s\n",
           n, ot, tt, rt, t, om / 1024, tm / 1024, rm, m, verdict
  }'
}

echo "$(($(stat -c %s "$input") / 1000000)) MB, $runs runs each, medians; tessel / xmllint:"
compare import 1.3 1.2 -- import "$input" -o "$work/imported.xml" -- --format "$input" --output "$work/formatted.xml"
compare check 1.2 1.2 -- check "$input" -- --noout --schema "$schema/VariablesExchangeFile.xsd" "$input"
compare export 1.5 1.5 -- export "$input" -o "$work/exported.xsy" -- --format "$input" --output "$work/formatted.xml"
compare info 1.1 - -- info "$input" -- --noout "$input"

# A variable list as users write one: name, address, type, comment, initial value.
awk 'BEGIN {
  split("BOOL INT REAL DINT WORD TIME", types, " ")
  for (i = 0; i < 1000000; i++) printf "V%06d\t%%MW%d\t%s\t\"c%d\"\t%d\n", i, i, types[i % 6 + 1], i % 100, i % 1000
}' >"$work/list.txt"
"$tessel" -q txt2xml "$work/list.txt" -o "$work/list.xml"
compare txt2xml - 1.1 -- txt2xml "$work/list.txt" -o "$work/converted.xml" -- --format "$work/list.xml" --output "$work/formatted.xml"
