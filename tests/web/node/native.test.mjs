// vemo.mjs against the native vemo-eq (VEMO_EQ): the measured response
// against `vemo-eq response --csv` for the same setting, and the levels the
// matching component finds in WebAssembly against `--print-levels`.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

const site = process.env.VEMO_WEB_SITE;
const vemoEq = process.env.VEMO_EQ;
const { loadVemo } = await import(join(site, 'vemo.mjs'));
const variants = { simd128: await loadVemo({ simd: true }), scalar: await loadVemo({ simd: false }) };

const run = (args) => execFileSync(vemoEq, args, { encoding: 'utf8' });

// The CSV prints Hz to 3 decimals and dB to 4; the two curves differ only
// in their transforms (FFTW natively, a radix-2 one in the module), by far
// less than that.
const HZ_DIGITS = 0.0005, DB_DIGITS = 0.00005, SLACK = 1e-9;

const responses = [
  { bands: 10, rate: 44100, preamp: -3, levels: [6, 6, 3, 0, 0, 0, 0, -3, -9, -9] },
  { bands: 31, rate: 48000, preset: 3 },
  { bands: 15, rate: 22050, levels: [12, -12, 20, -20, 0, 3.5, -7, 1, 2, 20] },
  { bands: 25, rate: 8000, preamp: 20, levels: [-20, 20] },
  { bands: 10, rate: 96000, preset: 4, levels: [0, 0, 12] },
  { bands: 31, rate: 192000, preamp: -5, levels: [20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -20] },
];

test('the measured response is the one vemo-eq response writes', () => {
  for (const s of responses) {
    const args = ['response', '--quiet', '--csv', '-', '--bands', String(s.bands), '--rate', String(s.rate)];
    if (s.preset !== undefined) args.push('--preset', String(s.preset));
    if (s.preamp !== undefined) args.push('--preamp', String(s.preamp));
    if (s.levels) args.push('--levels', s.levels.join(','));
    const rows = run(args).trim().split('\n').slice(1).map((l) => l.split(',').map(Number));
    for (const [name, vemo] of Object.entries(variants)) {
      const { hz, db } = vemo.response(s);
      assert.equal(hz.length, rows.length, `${JSON.stringify(s)} ${name}: points`);
      rows.forEach(([h, d], i) => {
        assert.ok(Math.abs(hz[i] - h) <= HZ_DIGITS + SLACK, `${name} point ${i}: ${hz[i]} Hz, vemo-eq ${h}`);
        assert.ok(Math.abs(db[i] - d) <= DB_DIGITS + SLACK,
          `${JSON.stringify(s)} ${name} at ${h} Hz: ${db[i]} dB, vemo-eq ${d}`);
      });
    }
  }
});

// Targets for which the fit in WebAssembly (musl's math functions) finds
// the levels the native fit (glibc's) finds, to the bit. For others the two
// can differ in the levels' last bits (docs/web.md): the page exports the
// levels it runs.
const targets = [
  { bands: 10, rate: 44100, targetPreamp: -3, target: [6, 6, 3, 0, 0, 0, 0, -3, -9, -9] },
  { bands: 10, rate: 48000, targetPreamp: 0, target: [3, 2, 1, 0, -1, -2, 0, 2, 4, 6] },
  { bands: 15, rate: 44100, targetPreamp: 2, target: [-5, 6.5, 9, 9, 9, 9, 0, -4, -6, -7.5, -7, -8, -7.5, -8.5, -8.5] },
  { bands: 31, rate: 48000, targetPreamp: -6,
    target: [12, 12, 12, 11, 10, 8, 6, 4, 2, 0, 0, 0, 0, 0, 0, -2, -3, -4, -4, -4, -3, -2, 0, 2, 4, 6, 8, 9, 10, 10, 10] },
  { bands: 10, rate: 22050, targetPreamp: 5, target: [20, -20, 20, -20, 0, 0, 0, 0, 0, 12] },
  { bands: 15, rate: 96000, targetPreamp: -2, target: [3, 3, 2, 1, 0, 0, -1, -2, -2, -1, 0, 2, 4, 6, 6] },
  { bands: 31, rate: 176400, targetPreamp: 0, target: [6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2] },
];

test('the levels found in WebAssembly are those of vemo-eq --target --print-levels', () => {
  for (const t of targets) {
    const line = run(['response', '--quiet', '--csv', '/dev/null', '--print-levels', '--bands', String(t.bands),
      '--rate', String(t.rate), '--target', t.target.join(','), '--target-preamp', String(t.targetPreamp)]);
    const [, preamp, levels] = line.match(/^preamp (\S+), levels (\S+) /);
    // 9 significant digits name a float: the band levels are floats' values,
    // the preamplifier's level plus 20 is one.
    const native = { preamp: Math.fround(Number(preamp) + 20), levels: levels.split(',').map((v) => Math.fround(Number(v))) };
    for (const [name, vemo] of Object.entries(variants)) {
      const found = vemo.match(t);
      assert.equal(Math.fround(found.preamp + 20), native.preamp, `${name} ${t.bands} bands: preamp`);
      assert.deepEqual(found.levels, native.levels, `${name} ${t.bands} bands at ${t.rate} Hz`);
    }
  }
});
