// ns per frame of vemo.mjs's processFloat under node, scalar and SIMD128
// modules side by side, 4096-frame calls after a warm-up, medians of
// repetitions; and the
// worklet's work per render quantum (128 frames through processPlanar).
//   node bench/web_bench.mjs build-wasm/web/site [repetitions]
import { join, resolve } from 'node:path';

const site = resolve(process.argv[2] ?? 'build-wasm/web/site');
const repetitions = Number(process.argv[3] ?? 9);
const { loadVemo } = await import(join(site, 'vemo.mjs'));
const FRAMES = 4096;

const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];

function input(n) {
  const v = new Int16Array(n);
  let s = 1;
  for (let i = 0; i < n; ++i) v[i] = (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) >>> 16;
  return v;
}

// ns per frame of each of `calls` ({ name: call }), measured in turns (one
// 100 ms stretch of each per repetition, so that the machine's other load
// falls on all alike) after a warm-up; medians.
function timeSideBySide(calls, frames) {
  const entries = Object.entries(calls);
  for (const [, call] of entries) for (let i = 0; i < 20; ++i) call(); // warm-up: the engine compiles the hot code
  const runs = Object.fromEntries(entries.map(([name]) => [name, []]));
  for (let r = 0; r < repetitions; ++r) {
    for (const [name, call] of entries) {
      let count = 0;
      const start = performance.now();
      let now = start;
      while (now - start < 100) {
        call();
        ++count;
        now = performance.now();
      }
      runs[name].push(((now - start) * 1e6) / (count * frames));
    }
  }
  return Object.fromEntries(entries.map(([name]) => [name, median(runs[name])]));
}

const rows = [];
const modules = { scalar: await loadVemo({ simd: false }), simd128: await loadVemo({ simd: true }) };
for (const bands of [10, 31]) {
  for (const channels of [1, 2]) {
    const calls = {}, eqs = [];
    for (const [name, vemo] of Object.entries(modules)) {
      const eq = vemo.createEqualizer({ bands, rate: 44100, channels, preset: 4 });
      const pcm = input(FRAMES * channels), out = new Float32Array(pcm.length);
      calls[name] = () => eq.processFloat(pcm, out);
      eqs.push(eq);
    }
    rows.push({ bands, channels, ...timeSideBySide(calls, FRAMES) });
    eqs.forEach((eq) => eq.free());
  }
}
console.log(`node ${process.version}, ${FRAMES}-frame processFloat calls, 44100 Hz, median of ${repetitions}`);
console.log('| bands | channels | scalar wasm ns/frame | SIMD128 ns/frame | ratio |');
console.log('|---:|---:|---:|---:|---:|');
for (const r of rows) {
  console.log(`| ${r.bands} | ${r.channels} | ${r.scalar.toFixed(1)} | ${r.simd128.toFixed(1)} | ${(r.scalar / r.simd128).toFixed(2)} |`);
}

// The worklet's share: one render quantum of 31 bands stereo at 48 kHz.
const quantum = 128, budgetNs = (quantum / 48000) * 1e9;
const calls = {}, eqs = [];
for (const [name, vemo] of Object.entries(modules)) {
  const eq = vemo.createEqualizer({ bands: 31, rate: 48000, channels: 2, preset: 4 });
  // The same input each call, copied in as the worklet copies its input.
  const sourceL = new Float32Array(quantum).map((_, i) => Math.sin(i / 3) * 0.5), sourceR = sourceL.map((v) => -v);
  const l = new Float32Array(quantum), r = new Float32Array(quantum);
  calls[name] = () => {
    l.set(sourceL);
    r.set(sourceR);
    eq.processPlanar(l, r);
  };
  eqs.push(eq);
}
for (const [name, perFrame] of Object.entries(timeSideBySide(calls, quantum))) {
  const ns = perFrame * quantum;
  console.log(`${name}: one 128-frame quantum, 31 bands stereo 48 kHz: ${(ns / 1000).toFixed(1)} us, ` +
              `${((100 * ns) / budgetNs).toFixed(2)} % of the quantum's ${(budgetNs / 1e6).toFixed(3)} ms`);
}
eqs.forEach((eq) => eq.free());
