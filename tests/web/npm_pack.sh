#!/bin/sh
# The npm package: `npm pack` in the served folder, `npm install` of the
# tarball into an empty folder (offline: it depends on nothing), and an
# import there that equalizes.
#   npm_pack.sh SITE_DIR WORK_DIR NODE
set -eu
site=$1 work=$2 node=$3
rm -rf "$work"
mkdir -p "$work/pack" "$work/app"
(cd "$site" && npm pack --silent --pack-destination "$work/pack" >/dev/null)
tarball=$(ls "$work"/pack/vemo-*.tgz)
echo "packed: $(basename "$tarball")"
cd "$work/app"
printf '{ "name": "app", "private": true, "type": "module" }\n' > package.json
npm install --offline --no-audit --no-fund --silent "$tarball"
for f in vemo.mjs vemo.d.ts vemo-worklet.mjs vemo-worklet.d.ts package.json README.md; do
  [ -f "node_modules/vemo/$f" ] || { echo "FAIL: the package lacks $f"; exit 1; }
done
extra=$(cd node_modules/vemo && ls | grep -Ev '^(vemo\.mjs|vemo\.d\.ts|vemo-worklet\.mjs|vemo-worklet\.d\.ts|package\.json|README\.md|LICENSE)$' || true)
[ -z "$extra" ] || { echo "FAIL: the package holds more than the module: $extra"; exit 1; }
cat > check.mjs <<'JS'
import { loadVemo, version } from 'vemo';
const vemo = await loadVemo();
const eq = vemo.createEqualizer({ bands: 10, rate: 44100, channels: 1 });
const out = eq.process(Int16Array.from([1000, -1000, 1, 0]));
if (out.join() !== '999,-999,0,0') throw new Error(`unexpected output ${out.join()}`);
console.log(`ok: vemo ${version} imported from the installed package, kernel ${vemo.kernel}`);
JS
"$node" check.mjs
