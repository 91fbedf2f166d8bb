// The golden tables through vemo.mjs, on both modules: every case of a band
// layout (the module takes 10, 15, 25 and 31 bands) with its signal, block
// sizes and mid-stream level change made as tests/golden/golden_cases.h
// makes them, and the same FNV-1a 64 checksum.
//   VEMO_WEB_SITE=build-wasm/web/site node --test tests/web/node
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

const site = process.env.VEMO_WEB_SITE;
const { loadVemo } = await import(join(site, 'vemo.mjs'));
// The library's rates, and the extended rates the layers run (88200 to
// 192000 Hz, through their creation entry).
const table = ['golden.txt', 'golden_extended.txt']
  .map((name) => readFileSync(new URL(`../../golden/${name}`, import.meta.url), 'utf8'))
  .join('\n');

const FRAMES = 4099;
const BLOCKS = [1, 2, 3, 61, 512, 7, 1024, 4096];
const LEVEL_CHANGE_BLOCK = 4;

function lcg(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s >>> 8;
  };
}

function sinCycles(phase) {
  const pi = 3.14159265358979323846;
  let x = (phase - 0.5) * (2.0 * pi);
  if (x > pi / 2) x = pi - x;
  if (x < -pi / 2) x = -pi - x;
  const x2 = x * x;
  let term = x, sum = x;
  for (let n = 1; n <= 9; ++n) {
    term = (-term * x2) / (2 * n * (2 * n + 1));
    sum = sum + term;
  }
  return -sum;
}

function makeSignal(signal, rate, channels) {
  const pcm = new Int16Array(FRAMES * channels);
  const rng = lcg(0x5eed0000 + rate + channels);
  for (let ch = 0; ch < channels; ++ch) {
    let phase = 0;
    for (let f = 0; f < FRAMES; ++f) {
      let v = 0;
      if (signal === 's') {
        const t = f / FRAMES;
        const hz = 20.0 + (0.45 * rate - 20.0) * t * t;
        v = Math.trunc(sinCycles(phase) * (ch === 0 ? 23170.0 : -23170.0));
        phase = phase + hz / rate;
        if (phase >= 1.0) phase = phase - 1.0;
      } else if (signal === 'i') {
        if (f === 0 || f === Math.trunc(FRAMES / 2) + ch) v = ch === 0 ? 32767 : -32768;
      } else if (signal === 'q') {
        const half = Math.trunc(rate / (ch === 0 ? 200 : 330));
        v = Math.trunc(f / half) % 2 === 0 ? 32767 : -32768;
      } else {
        v = (rng() & 0xffff) - 32768;
      }
      pcm[f * channels + ch] = v;
    }
  }
  return pcm;
}

function fnv1a(bytes) {
  let h = 14695981039346656037n;
  const prime = 1099511628211n, mask = (1n << 64n) - 1n;
  for (const b of bytes) h = ((h ^ BigInt(b)) * prime) & mask;
  return h.toString(16).padStart(16, '0');
}

function runCase(vemo, c) {
  const preset = c.preset >= 0 && c.preset < vemo.presets.length ? c.preset : -1;
  const eq = vemo.createEqualizer({ bands: c.bands, rate: c.rate, channels: c.channels, preset });
  const pcm = makeSignal(c.signal, c.rate, c.channels);
  const out = new Float32Array(pcm.length);
  let frame = 0;
  for (let block = 0; frame < FRAMES; ++block) {
    if (block === LEVEL_CHANGE_BLOCK && c.seed !== 0) {
      const rng = lcg(c.seed);
      const preamp = ((rng() % 241) - 180) / 10.0;
      const levels = Array.from({ length: 32 }, () => ((rng() % 481) - 240) / 20.0);
      eq.set({ preamp, levels: levels.slice(0, eq.bands) });
    }
    const n = Math.min(BLOCKS[block % BLOCKS.length], FRAMES - frame);
    const part = pcm.subarray(frame * c.channels, (frame + n) * c.channels);
    if (c.output === 'f') {
      out.set(eq.processFloat(part), frame * c.channels);
    } else {
      eq.process(part);
    }
    frame += n;
  }
  eq.free();
  return fnv1a(new Uint8Array(c.output === 'f' ? out.buffer : pcm.buffer));
}

const cases = table
  .split('\n')
  .filter((l) => l && !l.startsWith('#'))
  .map((l) => {
    const [bands, rate, channels, signal, output, preset, seed, sum] = l.trim().split(/\s+/);
    return { bands: +bands, rate: +rate, channels: +channels, signal, output, preset: +preset, seed: +seed, sum };
  });

for (const simd of [false, true]) {
  test(`golden table through vemo.mjs, ${simd ? 'SIMD128' : 'scalar'} module`, async () => {
    const vemo = await loadVemo({ simd });
    assert.equal(vemo.kernel, simd ? 'simd128' : 'plain');
    const layoutCases = cases.filter((c) => vemo.layouts.includes(c.bands));
    assert.ok(layoutCases.length >= 380 + 256, `${layoutCases.length} cases`);
    assert.ok(layoutCases.some((c) => c.rate === 192000));
    const bad = layoutCases.filter((c) => runCase(vemo, c) !== c.sum);
    assert.deepEqual(bad, [], `${bad.length} of ${layoutCases.length} cases differ`);
  });
}
