#!/usr/bin/env bash
# vemo's two set-up commands:
#   ./run.sh demo   build, then run the main job (equalize a sample, show it)
#   ./run.sh test   build everything and run every test, then the Debian
#                   packages (built, lintian, installed on a fresh bookworm),
#                   the same tests under sanitizers, short fuzz runs and
#                   valgrind (VEMO_QUICK=1: the plain build's tests,
#                   valgrind and the web stage only)
# Both install missing Debian packages (packages/*.txt) when run as root;
# otherwise they print the apt-get line to run and stop. Also:
#   ./run.sh web    build the WebAssembly module and the page, and serve
#                   them on 127.0.0.1 until interrupted
#   ./run.sh bench  the engine benchmarks, written into bench/RESULTS.md
#   ./run.sh dist   every release artifact, from a clean clone of HEAD, into
#                   dist/ with SHA256SUMS (docs/packaging.md)
#   ./run.sh deps   only the package check
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD=${VEMO_BUILD_DIR:-$ROOT/build}
JOBS=${VEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}

wanted_packages() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' packages/*.txt | awk 'NF' | sort -u
}

# Names that installed packages provide (nodesource's nodejs provides npm,
# and conflicts with Debian's npm package).
provided_packages() {
  dpkg-query -W -f='${Status}\t${Provides}\n' 2>/dev/null |
    awk -F'\t' '$1 == "install ok installed" && $2 != "" {
      n = split($2, names, ","); for (i = 1; i <= n; ++i) { split(names[i], w, " "); print w[1] } }' |
    sort -u
}

deps() {
  local missing=() pkg provided
  provided=$(provided_packages)
  while read -r pkg; do
    if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed' &&
       ! grep -qxF "$pkg" <<<"$provided"; then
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
    echo "  ${arch_line}apt-get update &&" \
         "apt-get install -y --no-install-recommends ${missing[*]}" >&2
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

# Hardening stages of `./run.sh test`, each in its own build folder beside
# the main one. VEMO_QUICK=1 skips the sanitizer builds and the fuzz runs;
# VEMO_FUZZ_SECONDS sets the length of each fuzz run (default 60).
SAN_COMPILERS=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
SAN_COMMON=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMO_WERROR=ON -DVEMO_BUILD_BENCH=OFF
            -DVEMO_INSTALL=OFF)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (Clang, with the fuzz targets, which CTest runs over their corpora). This
# is also the build that compiles everything with Clang under -Werror: the
# library, vemo-eq, the LV2 plugin and the Python module (the main build is
# GCC's). Left out: the Windows DLL tests (a mingw cross build run under
# Wine, which no sanitizer sees into; the main build runs them), the LV2
# tests that load the plugin into a host (label plugin-host: an
# uninstrumented host cannot load an instrumented plugin; its in-process
# tests run), the Python tests (the module cannot load into the
# uninstrumented interpreter; it is built, not run), the check that the
# kernels' machine code calls nothing (instrumentation adds calls), and two
# measurements that take minutes under the sanitizers and run no code the
# others do not: the 25- and 31-band layouts' whole case tables through the
# engine (the fit's hardest case of each layout runs in
# Match.WorkWithinTheBound) and the extended rates' response.
SAN_SLOW='match\.Layouts/MatchOnEngine\.WorstErrorPerKindOfCase/(25|31)bands_.*'
SAN_SLOW_UNIT='ExtendedRates.ResponseIsTheListingRatesFrom31HzTo2kHz'
sanitize_asan() {
  echo "== address and undefined-behaviour sanitizers: whole test suite"
  cmake -S "$ROOT" -B "$ROOT/build-asan" "${SAN_COMPILERS[@]}" "${SAN_COMMON[@]}" \
        -DVEMO_SANITIZE=address,undefined -DVEMO_FUZZ=ON
  cmake --build "$ROOT/build-asan" -j "$JOBS"
  (cd "$ROOT/build-asan" && ctest --output-on-failure -j "$JOBS" -LE plugin-host \
                                   -E "^(windows_.*|kernels_call_nothing|$SAN_SLOW|$SAN_SLOW_UNIT)\$")
}

# The concurrency tests under ThreadSanitizer (with vemo-eq's threaded
# paths), then the unit tests (whose helpers create contexts on other
# threads); any report fails them.
sanitize_tsan() {
  echo "== thread sanitizer: concurrency tests and unit tests"
  cmake -S "$ROOT" -B "$ROOT/build-tsan" "${SAN_COMPILERS[@]}" "${SAN_COMMON[@]}" \
        -DVEMO_SANITIZE=thread -DVEMO_BUILD_EXAMPLES=OFF -DVEMO_BUILD_PLUGINS=OFF
  cmake --build "$ROOT/build-tsan" -j "$JOBS" --target vemo_concurrency_tests vemo_tests \
        vemo_cli_tests vemo-eq
  (cd "$ROOT/build-tsan" && ctest --output-on-failure --no-tests=error -L concurrency)
  "$ROOT/build-tsan/tests/vemo_tests" --gtest_brief=1 --gtest_filter="-$SAN_SLOW_UNIT"
}

# Each fuzz target for a short while, all at once, in the sanitizer build.
fuzz_short() {
  echo "== fuzzing each target for ${VEMO_FUZZ_SECONDS:-60} s"
  "$ROOT/tests/fuzz/fuzz.sh" "$ROOT/build-asan" "${VEMO_FUZZ_SECONDS:-60}"
}

# The example program, from the main build, under valgrind's memcheck.
valgrind_example() {
  echo "== valgrind memcheck: example program"
  valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
           --errors-for-leak-kinds=definite,indirect --track-origins=yes -q \
           "$BUILD/examples/vemo_example"
}

# The WebAssembly build (preset `wasm`, folder build-wasm): the library
# and vemo_match in two modules (scalar, SIMD128), the JavaScript module,
# the worklet and the page in build-wasm/web/site.
build_wasm() {
  # The browser tests run the exported command with the native vemo-eq.
  cmake --preset wasm -DVEMO_NATIVE_VEMO_EQ="$BUILD/tools/vemo-eq/vemo-eq" >/dev/null
  cmake --build --preset wasm -j "$JOBS"
}

# Its tests under node and in headless chromium.
web_tests() {
  echo "== WebAssembly: golden vectors, kernels, bad input and the JavaScript module under node"
  build_wasm
  (cd "$ROOT/build-wasm" && ctest --output-on-failure -j "$JOBS")
}

# Serves the page and the modules on 127.0.0.1 (a free port; VEMO_WEB_PORT
# to choose one) until interrupted.
web() {
  deps
  build_wasm
  exec node "$ROOT/web/serve.mjs" "$ROOT/build-wasm/web/site" "${VEMO_WEB_PORT:-0}"
}

# The Debian packages, built from a clean clone without the test programs
# (the nocheck profile: the main suite ran already) and checked by lintian,
# then installed on a fresh Debian bookworm made by debootstrap, smoke
# tested and purged (tests/packages). The new system is made while the
# packages build: the one waits on the mirror, the other on the processors.
# Writes the build's status into the marker the install test waits on,
# whatever it is, and fails with the build.
debian_packages() {
  echo "== Debian packages: built from a clean clone (nocheck), lintian"
  local status=0
  "$ROOT/tests/packages/build_debs.sh" "$ROOT" "$BUILD/debian" --nocheck || status=$?
  echo "$status" >"$1"
  return "$status"
}
debian_install() {
  echo "== Debian packages on a fresh bookworm (debootstrap): install, smoke test, purge"
  local status=0
  wait "$1" || status=$?
  cat "$BUILD/debian-install.log"
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ]
}
debian_stages() {
  local marker=$BUILD/debian-built chroot
  mkdir -p "$BUILD"
  rm -f "$marker"
  "$ROOT/tests/packages/chroot_test.sh" "$BUILD/debian" "$ROOT" --after "$marker" \
    >"$BUILD/debian-install.log" 2>&1 &
  chroot=$!
  timed debian_packages "$marker"
  timed debian_install "$chroot"
}

# Runs one stage and says how long it took (for the CI time budget).
timed() {
  local start=$SECONDS
  "$@"
  echo "-- $1: $((SECONDS - start)) s"
}

# The main build's suite. deps installed every host of the LV2 host
# matrix: none of its tests may skip.
main_tests() {
  (cd "$BUILD" && VEMO_HOSTS_REQUIRED=1 ctest --output-on-failure -j "$JOBS")
}

test_all() {
  timed deps
  timed configure_and_build
  timed main_tests
  timed valgrind_example
  timed web_tests
  if [ "${VEMO_QUICK:-0}" = 1 ]; then
    echo "VEMO_QUICK=1: Debian packages, sanitizer builds and fuzz runs skipped"
    return 0
  fi
  debian_stages
  timed sanitize_asan
  timed sanitize_tsan
  timed fuzz_short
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
  # One section per compiler (code generation moves the figures), named
  # after the compiler the table's first line gives.
  local compiler
  compiler=$(sed -n '1s/.*compiler: \([A-Za-z]*\).*/\1/p' "$table" | tr 'A-Z' 'a-z')
  sh bench/update_results.sh "engine-${compiler:-unknown}" "$table" bench/RESULTS.md
  cat "$table"
}

# Every release artifact into dist/, from a clean clone of HEAD and one
# version number (the CMake project's): the source tarball, the Debian
# packages (with the quick suite and lintian), the Windows zips (each
# tested under Wine as windows_ARCH_zip does), the Python wheel (installed
# offline into a fresh virtual environment and imported) and the npm
# package; then SHA256SUMS.
dist() {
  deps
  local version out=$ROOT/dist work=$BUILD/dist clone arch
  version=$(sed -n 's/^project(vemo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  [ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }
  echo "== vemo $version: release artifacts into $out"
  rm -rf "$out" "$work"
  mkdir -p "$out" "$work"
  clone=$work/vemo
  git clone --quiet --no-hardlinks "$ROOT" "$clone"
  git -C "$clone" checkout --quiet --detach "$(git rev-parse HEAD)"
  sh "$clone/tests/packages/versions_test.sh" "$clone" "$version"

  echo "== source"
  git -C "$clone" archive --format=tar.gz --prefix="vemo-$version/" \
    -o "$out/vemo-$version.tar.gz" HEAD

  echo "== Debian packages"
  "$ROOT/tests/packages/build_debs.sh" "$ROOT" "$work/debian"
  cp "$work"/debian/*.deb "$out/"

  echo "== Windows zips"
  bash "$clone/tests/windows/windows_test.sh" prefix x64 "$clone" "$work/windows"
  for arch in x86 x64; do
    VEMO_WINDOWS_JOBS=$JOBS bash "$clone/tests/windows/windows_test.sh" build "$arch" "$clone" \
      "$work/windows" ON
    bash "$clone/tests/windows/windows_test.sh" zip "$arch" "$clone" "$work/windows"
    cp "$work/windows/windows-$arch/vemo-$version-windows-$arch.zip" "$out/"
  done

  echo "== Python wheel"
  (cd "$clone" && CMAKE_BUILD_PARALLEL_LEVEL=$JOBS PIP_DISABLE_PIP_VERSION_CHECK=1 \
     /usr/bin/python3 -m pip wheel --no-build-isolation --no-deps --no-index -w "$out" ./python)
  sh "$ROOT/tests/packages/wheel_test.sh" "$out"/vemo-"$version"-*.whl "$version" "$work/venv"

  echo "== npm package"
  (cd "$clone" && cmake --preset wasm >/dev/null && cmake --build --preset wasm -j "$JOBS")
  (cd "$clone/build-wasm/web/site" && npm pack --pack-destination "$out")
  tar -xzOf "$out/vemo-$version.tgz" package/package.json |
    grep -q "\"version\": \"$version\"" ||
    { echo "the npm package's package.json is not version $version" >&2; exit 1; }

  (cd "$out" && sha256sum -- * >SHA256SUMS)
  echo "== dist/"
  (cd "$out" && ls -l && cat SHA256SUMS)
}

case "${1:-}" in
  demo) demo ;;
  test) test_all ;;
  bench) shift; bench "$@" ;;
  web) web ;;
  dist) dist ;;
  deps) deps ;;
  *) echo "usage: $0 demo|test|web|bench|dist|deps" >&2; exit 2 ;;
esac
