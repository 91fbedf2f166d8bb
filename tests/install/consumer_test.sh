#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds a consumer
# against it twice: with find_package(vemo) and with pkg-config (and the same
# for the matching component, vemo_match). Then the
# same with the static library: a library-only build of the source with
# BUILD_SHARED_LIBS=OFF, installed into a prefix of its own, whose consumers
# (CMake package, `pkg-config --static`) must run without any libvemo.so.
#
#   consumer_test.sh BUILD_DIR TEST_SOURCE_DIR WORK_DIR C_COMPILER SOURCE_DIR CXX_COMPILER
set -euo pipefail
build=$1 src=$2 work=$3 cc=${4:-cc} root=${5:-} cxx=${6:-c++}
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name 'libvemo.so.*' | head -n 1)")
test -L "$libdir/libvemo.so"   # the SONAME links are installed

cmake -S "$src/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/cmake/consumer"
LD_LIBRARY_PATH=$libdir "$work/cmake/consumer_match"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/pc-consumer" "$src/consumer.c" \
  $(pkg-config --cflags --libs vemo)
LD_LIBRARY_PATH=$libdir "$work/pc-consumer"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/pc-consumer-match" "$src/consumer_match.c" \
  $(pkg-config --cflags --libs vemo_match)
LD_LIBRARY_PATH=$libdir "$work/pc-consumer-match"

[ -n "$root" ] || exit 0
# Uses a static library only: no libvemo.so among the program's needs.
static_only() {
  if readelf -d "$1" | grep -q 'NEEDED.*libvemo'; then
    echo "$1 needs a shared libvemo" >&2
    exit 1
  fi
}
cmake -S "$root" -B "$work/static-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF \
      -DVEMO_BUILD_TOOLS=OFF -DVEMO_BUILD_PLUGINS=OFF -DVEMO_BUILD_BENCH=OFF \
      -DVEMO_BUILD_EXAMPLES=OFF -DVEMO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$work/static-build" -j 2 >/dev/null
cmake --install "$work/static-build" --prefix "$work/static-prefix" >/dev/null
static_lib=$(find "$work/static-prefix" -name 'libvemo.a' | head -n 1)
test -f "$static_lib"
if find "$work/static-prefix" -name 'libvemo.so*' | grep -q .; then
  echo "the static install has a shared library" >&2
  exit 1
fi
grep -q -- '-DVEMO_STATIC' "$(dirname "$static_lib")/pkgconfig/vemo.pc"

cmake -S "$src/consumer" -B "$work/static-cmake" -DCMAKE_PREFIX_PATH="$work/static-prefix" \
      -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$work/static-cmake" >/dev/null
static_only "$work/static-cmake/consumer"
"$work/static-cmake/consumer"

export PKG_CONFIG_PATH="$(dirname "$static_lib")/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/pc-static-consumer" "$src/consumer.c" \
      $(pkg-config --static --cflags --libs vemo)
static_only "$work/pc-static-consumer"
"$work/pc-static-consumer"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/pc-static-consumer-match" "$src/consumer_match.c" \
      $(pkg-config --static --cflags --libs vemo_match)
static_only "$work/pc-static-consumer-match"
"$work/pc-static-consumer-match"
static_only "$work/static-cmake/consumer_match"
"$work/static-cmake/consumer_match"
