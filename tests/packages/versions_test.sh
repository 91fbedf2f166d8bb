#!/bin/sh
# One version number: the CMake project's. The public header and the Debian
# changelog must say the same; the Python package (python/setup.py), the
# LV2 bundle and the npm package (web/build_site.mjs writes it into the
# packed package.json) take it from CMake.
#
#   versions_test.sh SOURCE_DIR PROJECT_VERSION
set -eu
src=$1 version=$2
fail=0
check() {  # check WHERE FOUND
  if [ "$2" = "$version" ]; then
    echo "$1: $2"
  else
    echo "$1 says '$2', the CMake project $version" >&2
    fail=1
  fi
}
header=$(for part in MAJOR MINOR PATCH; do
           sed -n "s/^#define VEMO_VERSION_$part \([0-9]*\)$/\1/p" "$src/include/vemo.h"
         done | paste -sd. -)
check include/vemo.h "$header"
check debian/changelog "$(sed -n '1s/^vemo (\([^)]*\)).*/\1/p' "$src/debian/changelog")"
exit $fail
