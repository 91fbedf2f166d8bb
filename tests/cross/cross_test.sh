#!/usr/bin/env bash
# The Linux ARM cross builds' tests, run by CTest in the native build.
#
#   cross_test.sh build ARCH SOURCE_DIR TEST_DIR [WERROR]
#   cross_test.sh code  ARCH SOURCE_DIR TEST_DIR
#   cross_test.sh run   ARCH SOURCE_DIR TEST_DIR PROGRAM [ARG...]
#   cross_test.sh same  ARCH SOURCE_DIR TEST_DIR NATIVE_PROGRAM PROGRAM
#
# ARCH is aarch64 or armhf (the presets linux-aarch64 and linux-armhf); each
# build goes to TEST_DIR/linux-ARCH, GoogleTest built for it to
# TEST_DIR/googletest-ARCH. PROGRAM is a path inside the cross build (as
# tests/vemo_golden); it runs under qemu-user with the cross sysroot, in the
# source folder. `same` runs a program natively and its cross twin under
# qemu, and compares what they print.
# Exit status 77 means skipped: no cross compiler, or no qemu-user.
# VEMO_CROSS_JOBS sets the build's parallel jobs (default 2).
set -uo pipefail

action=$1 arch=$2 src=$3 root=$4
shift 4
case "$arch" in
  aarch64) triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;
  armhf) triple=arm-linux-gnueabihf qemu=qemu-arm ;;
  *) echo "unknown ARCH $arch" >&2; exit 2 ;;
esac
build=$root/linux-$arch
gtest=$root/googletest-$arch
toolchain=$src/cmake/toolchains/linux-$arch.cmake
. "$src/tests/cross_common.sh"

need_build() {
  [ -f "$build/src/libvemo.so" ] || skip "no $arch build (the cross compiler is missing)"
}

# Runs a program of the cross build under qemu-user.
run_qemu() {
  command -v "$qemu" >/dev/null 2>&1 || skip "$qemu is not installed (qemu-user)"
  local program=$build/$1
  shift
  [ -x "$program" ] || fail "$program was not built"
  (cd "$src" && "$qemu" -L "/usr/$triple" "$program" "$@")
}

# GoogleTest from Debian's sources (package googletest), built with the
# cross compiler once per test folder.
build_googletest() {
  [ -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_INSTALL_PREFIX="$gtest" >"$root/googletest-$arch.log" 2>&1 &&
    cmake --build "$gtest/build" -j "${VEMO_CROSS_JOBS:-2}" >>"$root/googletest-$arch.log" 2>&1 &&
    cmake --install "$gtest/build" >>"$root/googletest-$arch.log" 2>&1 ||
    { cat "$root/googletest-$arch.log"; fail "building GoogleTest for $arch"; }
}

do_build() {
  local werror=${1:-OFF}
  command -v "$triple-g++" >/dev/null 2>&1 || skip "$triple-g++ is not installed"
  [ -f /usr/src/googletest/CMakeLists.txt ] ||
    skip "GoogleTest's sources are not installed (package googletest)"
  # The cross build uses the toolchain file's compilers and the project's
  # flags only, whatever the native build's environment says.
  unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
  mkdir -p "$root"
  build_googletest
  cd "$src" || exit 1
  build_preset "linux-$arch" "$build" "$root" "${VEMO_CROSS_JOBS:-2}" -DVEMO_WERROR="$werror" \
               -DBUILD_TESTING=ON -DGTest_DIR="$gtest/lib/cmake/GTest" -- --target vemo_cross_tests
  echo "built $build/src/libvemo.so"
}

# The machine code of the library (the shared library and the static copy
# the tests link) has no fused multiply-add, which rounds once where the
# engine rounds twice; on 32-bit ARM, no NEON float arithmetic either:
# ARMv7's NEON flushes denormals to zero and has no IEEE division or square
# root. VFP's vmla/vmls round the product first and are plain arithmetic.
# And the block kernels reference nothing outside themselves.
do_code() {
  need_build
  local objdump=$triple-objdump listing hits total neon f
  command -v "$objdump" >/dev/null 2>&1 || skip "$objdump is not installed"
  local status=0
  for f in "$build/src/libvemo.so" "$build/src/libvemo_internal.a"; do
    listing=$("$objdump" -d --no-show-raw-insn "$f") || fail "$objdump -d $f"
    total=$(grep -c ':	' <<<"$listing")
    [ "$total" -gt 0 ] || fail "no code found in $f"
    case "$arch" in
      # A64: fmadd fmsub fnmadd fnmsub (scalar), fmla fmls (vector, by element),
      # bfmla and the SVE forms (fmad fmsb fnmla fnmls ...).
      aarch64)
        hits=$(grep -Ei '	(fn?m(add|sub)|fn?ml[as][a-z]*|bfml[a-z]*|fn?ma[ds]|fn?msb)[[:space:]]' \
                    <<<"$listing") ;;
      # A32/T32: vfma vfms vfnma vfnms (VFPv4 and NEON).
      armhf) hits=$(grep -Ei '	vfn?m[as][.a-z0-9]*[[:space:]]' <<<"$listing") ;;
    esac
    if [ -n "$hits" ]; then
      echo "FAIL: $f has fused multiply-add instructions:"
      head -20 <<<"$hits"
      status=1
      continue
    fi
    if [ "$arch" = armhf ]; then
      # NEON data-processing on floats names D or Q registers with .f32;
      # VFP's single precision names S registers (conversions such as
      # vcvt.f32.f64 s0, d0 move between them and are VFP).
      neon=$(grep -Ei '	v[a-z]+(\.[a-z0-9]+)*\.f32[[:space:]]+[dq][0-9]+, [dq][0-9]+' <<<"$listing")
      if [ -n "$neon" ]; then
        echo "FAIL: $f does float arithmetic on NEON:"
        head -20 <<<"$neon"
        status=1
        continue
      fi
    fi
    echo "ok: $f: $total instructions, no fused multiply-add"
  done
  # Processing calls nothing here either (the kernels' objects, picked by
  # name by the same check as the native build's).
  local objects
  mapfile -t objects < <(find "$build/src" -path '*vemo_objects.dir/engine/*.o' | sort)
  sh "$src/tests/speed/check_no_calls.sh" "${objects[@]}" || status=1
  return $status
}

do_same() {
  need_build
  local native=$1 program=$2 mine theirs
  mine=$("$native") || fail "$native"
  theirs=$(run_qemu "$program") || { echo "$theirs"; fail "$program under qemu"; }
  same_output x86-64 "$mine" "$arch" "$theirs" "$program prints something else on $arch"
}

case "$action" in
  build) do_build "$@" ;;
  code) do_code ;;
  run) need_build; run_qemu "$@" ;;
  same) do_same "$@" ;;
  *) echo "unknown action $action" >&2; exit 2 ;;
esac
