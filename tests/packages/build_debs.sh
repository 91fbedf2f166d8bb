#!/usr/bin/env bash
# Builds the Debian packages from a clean clone of the repository (its HEAD:
# uncommitted changes are not in them) and checks them with lintian.
#
#   build_debs.sh SOURCE_DIR OUT_DIR [--nocheck]
#
# OUT_DIR (emptied first) gets the clone, under src/, and the packages: the
# .deb files, the .changes and .buildinfo, and lintian's report, lintian.txt.
# --nocheck builds without the test programs and without running the quick
# suite (the nocheck build profile), for a machine that ran the tests
# already; the packages are the same. VEMO_JOBS sets the parallel jobs.
set -euo pipefail
src=$1 out=$2 mode=${3:-}
jobs=${VEMO_JOBS:-$(nproc 2>/dev/null || echo 2)}

rm -rf "$out"
mkdir -p "$out/src"
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes in $src are not in the packages (they build from HEAD)"
fi
git clone --quiet --no-hardlinks "$src" "$out/src/vemo"
git -C "$out/src/vemo" checkout --quiet --detach "$(git -C "$src" rev-parse HEAD)"

options="noddebs parallel=$jobs"
profiles=()
if [ "$mode" = --nocheck ]; then
  options="nocheck $options"
  profiles=(--build-profiles=nocheck)
fi
(cd "$out/src/vemo" &&
 DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc -b "${profiles[@]}") \
  >"$out/build.log" 2>&1 || { tail -n 60 "$out/build.log"; echo "dpkg-buildpackage failed" \
                              "(the whole log: $out/build.log)" >&2; exit 1; }
mv "$out"/src/*.deb "$out"/src/*.changes "$out"/src/*.buildinfo "$out/"
ls "$out"/*.deb

# No error and no warning; the informational tags are listed in the report
# (docs/packaging.md says which remain and why).
changes=$(ls "$out"/*.changes)
if ! lintian --info --display-info --fail-on error,warning "$changes" >"$out/lintian.txt" 2>&1; then
  cat "$out/lintian.txt"
  echo "lintian found errors or warnings in $changes" >&2
  exit 1
fi
info=$(sed -n 's/^I: //p' "$out/lintian.txt" | sort -u)
echo "lintian: no error or warning; informational tags: ${info:-none}"
