// Writes the served folder: vemo.mjs with both WebAssembly modules embedded
// (base64), and the page and package files as they are.
//   node build_site.mjs SOURCE_DIR SITE_DIR SCALAR.wasm SIMD128.wasm VERSION FILE...
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [source, site, scalar, simd128, version, ...files] = process.argv.slice(2);
mkdirSync(site, { recursive: true });
const embed = (path) => readFileSync(path).toString('base64');
const module = readFileSync(join(source, 'vemo.in.mjs'), 'utf8')
  .replace("'@VEMO_WASM_SIMD128@'", () => `'${embed(simd128)}'`)
  .replace("'@VEMO_WASM_SCALAR@'", () => `'${embed(scalar)}'`)
  .replaceAll('@VEMO_VERSION@', version);
writeFileSync(join(site, 'vemo.mjs'), module);
for (const f of files) {
  if (f === 'package.json') {
    const pkg = JSON.parse(readFileSync(join(source, f), 'utf8'));
    pkg.version = version;
    writeFileSync(join(site, f), JSON.stringify(pkg, null, 2) + '\n');
  } else {
    copyFileSync(join(source, f), join(site, f));
  }
}
