# Sourced by the test scripts that build a CMake preset with a cross
# compiler and run its programs under an emulator: tests/cross/cross_test.sh
# (Linux ARM, qemu-user) and tests/windows/windows_test.sh (the DLL, Wine).
# Exit status 77 tells CTest that a test was skipped.
SKIP=77

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit $SKIP; }

# build_preset PRESET BUILD_DIR LOG_DIR JOBS [CMAKE_ARG...] [-- BUILD_ARG...]
# Configures the preset from the source folder (the current one) into
# BUILD_DIR, with the configure output in LOG_DIR/configure-PRESET.log
# (shown when configuring fails), and builds it.
build_preset() {
  local preset=$1 build=$2 log=$3/configure-$1.log jobs=$4
  shift 4
  local -a configure=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  # The cross build uses the toolchain file's compilers and the project's
  # flags only, whatever the native build's environment says.
  unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
  cmake --preset "$preset" -B "$build" "${configure[@]}" >"$log" 2>&1 ||
    { cat "$log"; fail "configuring the $preset preset"; }
  cmake --build "$build" -j "$jobs" "$@" || fail "building the $preset preset"
}

# same_output NATIVE_NAME NATIVE_OUTPUT OTHER_NAME OTHER_OUTPUT WHAT
# Prints both outputs; fails, saying WHAT, unless they are the same.
same_output() {
  printf '%-8s %s\n' "$1:" "$2" "$3:" "$4"
  [ "$2" = "$4" ] || fail "$5"
}
