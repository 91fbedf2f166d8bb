#!/usr/bin/env bash
# Runs the libFuzzer targets of a build made with -DVEMO_FUZZ=ON for a given
# time each, all targets at once (one process per target).
#
#   tests/fuzz/fuzz.sh BUILD_DIR [SECONDS] [TARGET...]
#
# SECONDS defaults to 60; TARGET defaults to every target built. Each target
# starts from its seed corpus and recorded findings; what it adds goes to
# BUILD_DIR/fuzz-work/TARGET/corpus (kept between runs, never into the
# source tree). A crash leaves its input in BUILD_DIR/fuzz-work/TARGET/ and
# makes the script fail; copy it to tests/fuzz/regressions/TARGET/ under a
# name that says what it found, so CTest replays it from then on.
set -euo pipefail
# All in one function: bash reads it whole before running it, so editing
# this file during a long run does not disturb the run.
main() {
  here=$(cd "$(dirname "$0")" && pwd)
  build=${1:?usage: fuzz.sh BUILD_DIR [SECONDS] [TARGET...]}
  seconds=${2:-60}
  shift $(( $# >= 2 ? 2 : 1 ))
  targets=("$@")
  if [ ${#targets[@]} -eq 0 ]; then
    for t in fuzz_api fuzz_read fuzz_eq_file; do
      [ -x "$build/tests/fuzz/$t" ] && targets+=("$t")
    done
  fi
  [ ${#targets[@]} -gt 0 ] || {
    echo "fuzz.sh: no fuzz targets in $build (configure with -DVEMO_FUZZ=ON)" >&2
    exit 1
  }

  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
  pids=()
  for t in "${targets[@]}"; do
    work="$build/fuzz-work/$t"
    mkdir -p "$work/corpus"
    [ -d "$here/corpus/$t" ] || { echo "fuzz.sh: no seed corpus $here/corpus/$t" >&2; exit 1; }
    inputs=("$here/corpus/$t")
    [ -d "$here/regressions/$t" ] && inputs+=("$here/regressions/$t")
    echo "fuzzing $t for ${seconds}s (log: $work/log)"
    "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/" \
      "$work/corpus" "${inputs[@]}" >"$work/log" 2>&1 &
    pids+=($!)
  done

  status=0
  for i in "${!targets[@]}"; do
    t=${targets[$i]}
    work="$build/fuzz-work/$t"
    if wait "${pids[$i]}"; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
      rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
      added=$(sed -n 's/^stat::new_units_added: *//p' "$work/log")
      cov=$(grep -o 'cov: [0-9]*' "$work/log" | tail -1)
      echo "$t: ${runs:-?} executions in ${seconds}s (${rate:-?}/s), ${added:-?} new inputs," \
           "$cov, no findings"
    else
      status=1
      echo "$t: FINDING; the fuzzer's report:" >&2
      grep -E 'ERROR|SUMMARY|check failed|Test unit written' "$work/log" >&2 ||
        tail -30 "$work/log" >&2
    fi
  done
  return $status
}

main "$@"
