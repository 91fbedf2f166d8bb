#!/bin/sh
# The WebAssembly figures beside the native ones, in one run: the native
# engine benchmarks (plain loop and kernels, 4096-frame float calls, 10 and
# 31 bands) and vemo.mjs under node (scalar and SIMD128 modules), with the
# processor.
#   bench/web_bench.sh [NATIVE_BUILD] [WASM_SITE]
set -eu
native=${1:-build} site=${2:-build-wasm/web/site}
lscpu | grep -E '^(Model name|CPU family|Model):' | tr -s ' '
echo "vector units: $(grep -o -w -E 'sse2|avx2|fma|avx512f' /proc/cpuinfo | sort -u | tr '\n' ' ')"
"$native/bench/vemo_bench" --benchmark_filter='bands:(10|31)/(mono|stereo)/float/block:4096$' \
  --benchmark_repetitions=5 --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true \
  --benchmark_color=false 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
  awk '/_median/ { t = $2; if ($3 == "us") t *= 1000; if ($3 == "ms") t *= 1e6;
                   printf "native %-44s %6.1f ns/frame\n", $1, t / 4096 }'
node "$(dirname "$0")/web_bench.mjs" "$site" 9
