#!/usr/bin/env bash
# vemo's two set-up commands:
#   ./run.sh demo   build, then run the main job (equalize a sample, show it)
#   ./run.sh test   build everything and run every test
# Both install missing Debian packages (packages/*.txt) when run as root;
# otherwise they print the apt-get line to run and stop.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD=${VEMO_BUILD_DIR:-$ROOT/build}
JOBS=${VEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}

wanted_packages() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' packages/*.txt | awk 'NF' | sort -u
}

deps() {
  local missing=() pkg
  while read -r pkg; do
    if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed'; then
      missing+=("$pkg")
    fi
  done < <(wanted_packages)
  [ ${#missing[@]} -eq 0 ] && return 0
  local arch_line=""
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    arch_line="dpkg --add-architecture i386 && "
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Run as root:" >&2
    echo "  ${arch_line}apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  if [ -n "$arch_line" ]; then dpkg --add-architecture i386; fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVEMO_WERROR=ON "$@"
  cmake --build "$BUILD" -j "$JOBS"
}

demo() {
  deps
  configure_and_build
  # Equalizes a generated chord with a preset and draws that preset's
  # response; vemo-eq prints the paths it wrote.
  "$BUILD/tools/vemo-eq/vemo-eq" demo --out-dir "$BUILD/demo"
}

test_all() {
  deps
  configure_and_build
  (cd "$BUILD" && ctest --output-on-failure -j "$JOBS")
}

# Engine benchmarks: every layout, channel count, output and block size,
# the plain loop next to the kernels, medians of repetitions. Writes the
# table to $BUILD/bench/table.md and into bench/RESULTS.md. Extra arguments
# go to the benchmark program (e.g. --benchmark_filter=bands:31).
bench() {
  deps
  configure_and_build
  local table="$BUILD/bench/table.md"
  "$BUILD/bench/vemo_bench" --benchmark_repetitions="${VEMO_BENCH_REPETITIONS:-5}" \
    --benchmark_min_time="${VEMO_BENCH_MIN_TIME:-0.05}" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --table="$table" "$@"
  sh bench/update_results.sh engine "$table" bench/RESULTS.md
  cat "$table"
}

case "${1:-}" in
  demo) demo ;;
  test) test_all ;;
  bench) shift; bench "$@" ;;
  deps) deps ;;
  *) echo "usage: $0 demo|test|deps" >&2; exit 2 ;;
esac
