#!/bin/sh
# The WebAssembly figures beside the native ones, in one run: the native
# engine benchmarks (plain loop and kernels, 4096-frame float calls, 10 and
# 31 bands), vemo.mjs under node and in a chromium page (scalar and SIMD128
# modules), and the worklet's cost a render quantum in chromium, with the
# processor. The page needs the browser tests' puppeteer-core (npm ci in
# build-wasm/tests/web/browser, which ctest in build-wasm does).
# The run goes into bench/RESULTS.md (section "web") and is printed.
#   bench/web_bench.sh [NATIVE_BUILD] [WASM_BUILD]
set -eu
here=$(dirname "$0")
native=${1:-build} wasm=${2:-build-wasm}
out="$wasm/web_bench.txt"
{
echo '```'
lscpu | grep -E '^(Model name|CPU family|Model):' | tr -s ' '
echo "vector units: $(grep -o -w -E 'sse2|avx2|fma|avx512f' /proc/cpuinfo | sort -u | tr '\n' ' ')"
echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
"$native/bench/vemo_bench" --benchmark_filter='bands:(10|31)/(mono|stereo)/float/block:4096$' \
  --benchmark_repetitions=5 --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true \
  --benchmark_color=false 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
  awk '/_median/ { t = $2; if ($3 == "us") t *= 1000; if ($3 == "ms") t *= 1e6;
                   printf "native %-44s %6.1f ns/frame\n", $1, t / 4096 }'
node "$here/web_bench.mjs" "$wasm/web/site" 9
node "$here/web_page_bench.mjs" "$wasm/web/site" "$wasm/tests/web/browser" 9
echo '```'
} > "$out"
sh "$here/update_results.sh" web "$out" "$here/RESULTS.md"
cat "$out"
