#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed vemo-eq
# there without LD_LIBRARY_PATH or ldconfig: the library's engine is linked
# into it (it runs the extended rates through an internal entry, docs/rates.md),
# so it needs no libvemo and no run path.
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
if readelf -d "$tool" | grep -E 'NEEDED.*libvemo|RPATH|RUNPATH'; then
  echo "installed vemo-eq needs a shared libvemo or a run path" >&2
  exit 1
fi
env -u LD_LIBRARY_PATH "$tool" --version | grep -q '^vemo-eq '
# And it equalizes.
env -u LD_LIBRARY_PATH "$tool" demo --out-dir "$work/demo" >/dev/null
test -s "$work/demo/demo-output.wav"
rm -rf "$work"
