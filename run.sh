#!/usr/bin/env bash
# Tessel's set-up on a fresh machine: installs what is missing, builds, and runs.
#   ./run.sh demo    the main job: the `tessel` tool on the bundled samples
#   ./run.sh test    the tests (CTest)
#   ./run.sh bench   the benchmarks (Release build in build-release/)
#   ./run.sh fuzz [SECONDS [MAX_LEN]]
#                    the fuzz targets (clang, ASan, in build-fuzz/) on seeds made from the
#                    samples and on fuzz/regressions/; with SECONDS, each one also fuzzes that
#                    long (the document targets with inputs up to MAX_LEN bytes, 256 KiB)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config libxml2-dev libxslt1-dev nettle-dev libicu-dev libzip-dev
          libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev unzip zip python3 x11proto-dev liblzma-dev
          zsh fish groff-base)

install_dependencies() {  # [extra packages...]
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "run.sh: installing ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

build() {  # build DIR TYPE [cmake options...]
  local dir=$1 type=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir"
}

case "${1:-demo}" in
  demo)
    install_dependencies
    build build RelWithDebInfo
    if [ -x samples/tour.sh ] && [ -x build/bin/tessel ]; then
      samples/tour.sh build/bin/tessel
    else
      echo "run.sh: the tessel tool is not built yet" >&2
    fi
    ;;
  test)
    install_dependencies
    build build RelWithDebInfo
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    ;;
  bench)
    # gzip, xz, zstd: the compressor benchmark's comparisons; pugixml: the selection benchmark's
    install_dependencies gzip xz-utils zstd libpugixml-dev
    build build-release Release -DTESSEL_BUILD_TESTS=OFF
    for b in build-release/bench/*_bench; do "$b" "${@:2}"; done
    bench/xmill_bench.sh build-release
    ;;
  fuzz)
    install_dependencies clang
    CC=clang CXX=clang++ build build-fuzz RelWithDebInfo -DTESSEL_BUILD_FUZZ=ON -DTESSEL_SANITIZE=address \
      -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_BENCH=OFF
    fuzz/make-seeds.sh samples build-fuzz/seeds build-fuzz/bin/xmill
    for target in build-fuzz/fuzz/*_fuzz; do
      name=$(basename "$target" _fuzz)
      echo "run.sh: $name" >&2
      # The inputs that once made a target fail stay as its regression tests.
      regressions=()
      [ -d "fuzz/regressions/$name" ] && regressions=("fuzz/regressions/$name")
      if [ -n "${2:-}" ]; then
        # Documents need room: the targets that read them get MAX_LEN bytes (default 256 KiB).
        max_len=4096
        case $name in xml_load|import|export|validate|evolution|conflicts|xpath|package_unzip) max_len=${3:-262144} ;; esac
        mkdir -p "build-fuzz/corpus/$name"
        "$target" -max_total_time="$2" -max_len="$max_len" -rss_limit_mb=2048 -timeout=20 \
          "build-fuzz/corpus/$name" "build-fuzz/seeds/$name" "${regressions[@]}"
      else
        "$target" -runs=0 "build-fuzz/seeds/$name" "${regressions[@]}"
      fi
    done
    ;;
  *)
    echo "usage: ./run.sh demo|test|bench|fuzz" >&2
    exit 2
    ;;
esac
