#!/usr/bin/env bash
# The Windows DLL's tests, run by CTest in the native build.
#
#   windows_test.sh build  ARCH SOURCE_DIR TEST_DIR [WERROR]
#   windows_test.sh tables ARCH SOURCE_DIR TEST_DIR
#   windows_test.sh prefix ARCH SOURCE_DIR TEST_DIR
#   windows_test.sh golden ARCH SOURCE_DIR TEST_DIR
#   windows_test.sh levels ARCH SOURCE_DIR TEST_DIR NATIVE_LEVEL_SWEEP
#   windows_test.sh zip    ARCH SOURCE_DIR TEST_DIR
#
# ARCH is x86 or x64 (the presets windows-x86 and windows-x64); each build
# goes to TEST_DIR/windows-ARCH, the Wine prefix to TEST_DIR/wine-prefix.
# Exit status 77 means skipped: no mingw-w64 cross compiler, or no Wine.
# VEMO_WINDOWS_JOBS sets the build's parallel jobs (default 2).
set -uo pipefail

action=$1 arch=$2 src=$3 root=$4 werror=${5:-OFF}
case "$arch" in
  x86) triple=i686-w64-mingw32 format=pei-i386 ;;
  x64) triple=x86_64-w64-mingw32 format=pei-x86-64 ;;
  *) echo "unknown ARCH $arch" >&2; exit 2 ;;
esac
build=$root/windows-$arch
bin=$build/src
. "$src/tests/cross_common.sh"

need_build() {
  [ -f "$bin/vemo.dll" ] || skip "no $arch build (the cross compiler is missing)"
}

wine_env() {
  command -v wine >/dev/null 2>&1 || skip "wine is not installed"
  export WINEPREFIX=$root/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
}

# Runs a Windows program under Wine in the DLL's folder.
run_wine() {
  local out status
  out=$(cd "$bin" && wine "$@" 2>&1)
  status=$?
  printf '%s\n' "$out"
  if [ $status -ne 0 ] && grep -qi 'wine32 is missing' <<<"$out"; then
    skip "wine cannot run 32-bit programs (wine32 is not installed)"
  fi
  return $status
}

do_build() {
  command -v "$triple-g++-posix" >/dev/null 2>&1 ||
    skip "$triple-g++-posix is not installed"
  cd "$src" || exit 1
  build_preset "windows-$arch" "$build" "$root" "${VEMO_WINDOWS_JOBS:-2}" -DVEMO_WERROR="$werror"
  echo "built $bin/vemo.dll"
}

# The export table holds the five functions under their plain names and
# nothing else; the DLL imports only from system DLLs, and no math routine
# from the C runtime (the design and the level maps must use the copies
# linked into the DLL, so the bits do not depend on the user's msvcrt).
do_tables() {
  need_build
  local objdump=$triple-objdump dump names dlls math want
  command -v "$objdump" >/dev/null 2>&1 || skip "$objdump is not installed"
  "$objdump" -f "$bin/vemo.dll" | grep -q "file format $format" ||
    fail "vemo.dll is not a $format image"
  dump=$("$objdump" -p "$bin/vemo.dll") || fail "objdump -p vemo.dll"

  names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
          sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')
  want="VemoDo VemoDo_Float VemoInit VemoSetParam VemoUninit "
  [ "$names" = "$want" ] || fail "vemo.dll exports '$names', expected '$want'"
  echo "exports: $names"

  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  [ "$dlls" = "kernel32.dll msvcrt.dll " ] ||
    fail "vemo.dll imports from '$dlls', expected only 'kernel32.dll msvcrt.dll'"
  echo "imports from: $dlls"

  math=$(sed -n '/DLL Name: msvcrt.dll/,/^$/p' <<<"$dump" | awk 'NR > 2 && NF { print $NF }' |
         grep -E '^(_CI)?(exp|pow|sin|cos|tan|sqrt|log|log10|atan|atan2|fmod)[fl]?$' | tr '\n' ' ')
  [ -z "$math" ] || fail "vemo.dll takes math routines from msvcrt.dll: $math"

  # The run-time host loads the DLL itself; the import-library host is bound
  # to the five plain names by the loader.
  "$objdump" -p "$bin/vemo_golden_host.exe" | grep -qi 'DLL Name: vemo.dll' &&
    fail "vemo_golden_host.exe must not be linked to vemo.dll"
  names=$("$objdump" -p "$bin/vemo_implib_host.exe" | sed -n '/DLL Name: vemo.dll/,/^$/p' |
          awk 'NR > 2 && NF { print $NF }' | sort | tr '\n' ' ')
  [ "$names" = "$want" ] ||
    fail "vemo_implib_host.exe imports '$names' from vemo.dll, expected '$want'"
  echo "import library binds: $names"
}

do_prefix() {
  wine_env
  mkdir -p "$root"
  wine wineboot --init >"$root/wineboot.log" 2>&1 ||
    { cat "$root/wineboot.log"; fail "creating the Wine prefix"; }
  echo "Wine prefix ready: $WINEPREFIX"
}

do_golden() {
  need_build
  wine_env
  cp "$src/tests/golden/golden.txt" "$bin/golden.txt" || fail "copying golden.txt"
  run_wine vemo_implib_host.exe || fail "vemo_implib_host.exe"
  run_wine vemo_golden_host.exe golden.txt || fail "vemo_golden_host.exe"
}

# The release zip as a user gets it: cpack writes it from the build, it holds
# exactly its six files, and the host programs built against the unpacked
# folder alone with the mingw-w64 compilers (the run-time loader host and
# the C program linked with its import library) reproduce every golden
# checksum under Wine, with the DLL from the zip.
do_zip() {
  need_build
  wine_env
  local name zip dir files want cc=$triple-gcc-posix cxx=$triple-g++-posix flags=()
  (cd "$build" && cpack >"$root/cpack-$arch.log" 2>&1) ||
    { cat "$root/cpack-$arch.log"; fail "cpack in $build"; }
  zip=$(ls "$build"/vemo-*-windows-"$arch".zip) || fail "cpack wrote no zip"
  name=$(basename "$zip" .zip)
  rm -rf "$root/zip-$arch"
  mkdir -p "$root/zip-$arch"
  (cd "$root/zip-$arch" && cmake -E tar xf "$zip") || fail "unpacking $zip"
  dir=$root/zip-$arch/$name
  files=$(cd "$dir" && ls | tr '\n' ' ')
  want="LICENSE.txt README.txt libvemo.dll.a vemo.def vemo.dll vemo.h "
  [ "$files" = "$want" ] || fail "$name.zip holds '$files', expected '$want'"
  echo "$name.zip: $files"
  # The flags that keep the host's own arithmetic (the test inputs) exact.
  flags=(-O2 -ffp-contract=off -fno-fast-math -static)
  [ "$arch" = x86 ] && flags+=(-msse2 -mfpmath=sse)
  "$cxx" -std=c++17 "${flags[@]}" -I"$dir" -I"$src/tests/golden" \
         -o "$dir/golden_host.exe" "$src/tests/windows/host/golden_host.cpp" ||
    fail "building the golden-vector host against $name"
  "$cc" -std=c99 "${flags[@]}" -I"$dir" -o "$dir/implib_host.exe" \
        "$src/tests/windows/host/implib_host.c" "$dir/libvemo.dll.a" ||
    fail "building the import-library host against $name"
  cp "$src/tests/golden/golden.txt" "$dir/golden.txt" || fail "copying golden.txt"
  bin=$dir
  run_wine implib_host.exe || fail "implib_host.exe with $name"
  run_wine golden_host.exe golden.txt || fail "golden_host.exe with $name"
}

# The level maps' checksum from the Windows build must be the Linux one.
do_levels() {
  need_build
  wine_env
  local native windows
  native=$("${5:?native level sweep}") || fail "the native level sweep"
  windows=$(run_wine vemo_level_sweep.exe) || { echo "$windows"; fail "vemo_level_sweep.exe"; }
  windows=$(tr -d '\r' <<<"$windows")
  same_output Linux "$native" Windows "$windows" \
              "the level maps differ between Linux and Windows $arch"
}

case "$action" in
  build) do_build ;;
  tables) do_tables ;;
  prefix) do_prefix ;;
  golden) do_golden ;;
  levels) do_levels "$@" ;;
  zip) do_zip ;;
  *) echo "unknown action $action" >&2; exit 2 ;;
esac
