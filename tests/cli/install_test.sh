#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed vemo-eq
# there without LD_LIBRARY_PATH or ldconfig: its run path finds the library
# beside it.
#
#   install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
prefix="$work/any place/prefix"  # a space, and nowhere the build knew
cmake --install "$build" --prefix "$prefix" >/dev/null
tool="$prefix/bin/vemo-eq"
test -x "$tool"
runpath=$(readelf -d "$tool" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p; s/.*(RPATH).*\[\(.*\)\]/\1/p')
case "$runpath" in
  *'$ORIGIN'*) ;;
  *) echo "installed vemo-eq has no run path relative to itself: '$runpath'" >&2; exit 1 ;;
esac
case "$runpath" in
  *"$build"*) echo "installed vemo-eq still points into the build: '$runpath'" >&2; exit 1 ;;
esac
env -u LD_LIBRARY_PATH "$tool" --version | grep -q '^vemo-eq '
# And it equalizes.
env -u LD_LIBRARY_PATH "$tool" demo --out-dir "$work/demo" >/dev/null
test -s "$work/demo/demo-output.wav"
rm -rf "$work"
