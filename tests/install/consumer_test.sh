#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds a consumer
# against it twice: with find_package(vemo) and with pkg-config; the same for
# the matching component.
set -euo pipefail
build=$1 src=$2 work=$3 cc=${4:-cc}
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
"$cc" -std=c99 -Wall -Werror -o "$work/pc-consumer" "$src/consumer.c" $(pkg-config --cflags --libs vemo)
LD_LIBRARY_PATH=$libdir "$work/pc-consumer"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/pc-consumer-match" "$src/consumer_match.c" $(pkg-config --cflags --libs vemo_match)
LD_LIBRARY_PATH=$libdir "$work/pc-consumer-match"
