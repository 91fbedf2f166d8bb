// The WebAssembly benchmarks themselves, the same under node
// (web_bench.mjs) and in a chromium page (web_page_bench.mjs, which serves
// this file to the page): ns per frame of processFloat on the scalar and
// SIMD128 modules, and processPlanar's work for one render quantum, each
// pair measured in turns (one 100 ms stretch of each a repetition, so that
// a shared machine's load falls on both alike) after a warm-up; medians.

const FRAMES = 4096, QUANTUM = 128;

const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];

function timeSideBySide(calls, frames, repetitions) {
  const entries = Object.entries(calls);
  for (const [, call] of entries) for (let i = 0; i < 200; ++i) call(); // the engine compiles the hot code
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

// Times `make(vemo)`'s call on both modules.
async function onBothModules(loadVemo, frames, repetitions, make) {
  const modules = { scalar: await loadVemo({ simd: false }), simd128: await loadVemo({ simd: true }) };
  const calls = {}, eqs = [];
  for (const [name, vemo] of Object.entries(modules)) {
    const { eq, call } = make(vemo);
    calls[name] = call;
    eqs.push(eq);
  }
  const result = timeSideBySide(calls, frames, repetitions);
  eqs.forEach((eq) => eq.free());
  return result;
}

// Rows { bands, channels, scalar, simd128 } of ns per frame.
export async function processFloatRows(loadVemo, repetitions) {
  const rows = [];
  for (const bands of [10, 31]) {
    for (const channels of [1, 2]) {
      const times = await onBothModules(loadVemo, FRAMES, repetitions, (vemo) => {
        const eq = vemo.createEqualizer({ bands, rate: 44100, channels, preset: 4 });
        const pcm = new Int16Array(FRAMES * channels), out = new Float32Array(pcm.length);
        let s = 1;
        for (let i = 0; i < pcm.length; ++i) pcm[i] = (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) >>> 16;
        return { eq, call: () => eq.processFloat(pcm, out) };
      });
      rows.push({ bands, channels, ...times });
    }
  }
  return rows;
}

export function processFloatTable(rows, where, repetitions) {
  return [
    `${where}, ${FRAMES}-frame processFloat calls, 44100 Hz, median of ${repetitions}, ns/frame`,
    '| bands | channels | scalar wasm | SIMD128 | ratio |',
    '|---:|---:|---:|---:|---:|',
    ...rows.map((r) => `| ${r.bands} | ${r.channels} | ${r.scalar.toFixed(1)} | ${r.simd128.toFixed(1)} | ${(r.scalar / r.simd128).toFixed(2)} |`),
  ].join('\n');
}

// processPlanar on one render quantum of 31 bands stereo at 48 kHz, the
// same input copied in each call as the worklet copies its input: lines of
// us a quantum.
export async function planarQuantum(loadVemo, repetitions) {
  const times = await onBothModules(loadVemo, QUANTUM, repetitions, (vemo) => {
    const eq = vemo.createEqualizer({ bands: 31, rate: 48000, channels: 2, preset: 4 });
    const sourceL = new Float32Array(QUANTUM).map((_, i) => Math.sin(i / 3) * 0.5), sourceR = sourceL.map((v) => -v);
    const l = new Float32Array(QUANTUM), r = new Float32Array(QUANTUM);
    return { eq, call: () => { l.set(sourceL); r.set(sourceR); eq.processPlanar(l, r); } };
  });
  const budgetNs = (QUANTUM / 48000) * 1e9;
  return Object.entries(times).map(([name, perFrame]) => {
    const ns = perFrame * QUANTUM;
    return `${name}: one 128-frame quantum through processPlanar, 31 bands stereo 48 kHz: ${(ns / 1000).toFixed(1)} us, ` +
           `${((100 * ns) / budgetNs).toFixed(2)} % of the quantum's ${(budgetNs / 1e6).toFixed(3)} ms`;
  }).join('\n');
}
