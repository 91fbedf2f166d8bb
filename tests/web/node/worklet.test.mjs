// The 'vemo-eq' processor under node, in a stand-in for the AudioWorklet
// scope: its output is processPlanar's, bypassed it passes the input and
// switching back has no gap, the meter, and process() allocating nothing.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { PerformanceObserver, performance } from 'node:perf_hooks';
import { test } from 'node:test';
import { getHeapSpaceStatistics } from 'node:v8';

const site = process.env.VEMO_WEB_SITE;
const RATE = 48000;
globalThis.sampleRate = RATE;
globalThis.AudioWorkletProcessor = class {
  constructor() {
    // Keeps the last message posted (a real port sends a copy) and counts
    // them, allocating nothing.
    this.port = { count: 0, last: null, postMessage(m) { ++this.count; this.last = m; } };
  }
};
let Processor;
globalThis.registerProcessor = (name, cls) => {
  assert.equal(name, 'vemo-eq');
  Processor = cls;
};
await import(join(site, 'vemo-worklet.mjs'));
const { loadVemo } = await import(join(site, 'vemo.mjs'));
const vemo = await loadVemo();

const QUANTUM = 128;
function signal(frames, channels, seed) {
  const planes = [];
  for (let ch = 0; ch < channels; ++ch) {
    const p = new Float32Array(frames);
    for (let i = 0; i < frames; ++i) {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      p[i] = Math.sin((i * (ch + 1)) / 9) * 0.7 + ((seed >>> 8) / 2 ** 24 - 0.5) * 0.6;
    }
    planes.push(p);
  }
  return planes;
}

function processor(options) {
  const p = new Processor({ processorOptions: options });
  assert.equal(p.port.last?.type, 'ready');
  p.port.count = 0;
  return p;
}

// Runs `blocks` quanta of `input` through `p`, bypassing those for which
// bypassed(block) is true; returns the output planes.
function runThrough(p, input, outputChannels, bypassed = () => false) {
  const frames = input[0].length;
  const out = Array.from({ length: outputChannels }, () => new Float32Array(frames));
  const inBlock = input.map(() => new Float32Array(QUANTUM));
  const outBlock = out.map(() => new Float32Array(QUANTUM));
  for (let at = 0, b = 0; at < frames; at += QUANTUM, ++b) {
    const bypass = bypassed(b);
    if (bypass !== (p.bypass === true)) p.message({ type: 'bypass', bypass });
    input.forEach((plane, ch) => inBlock[ch].set(plane.subarray(at, at + QUANTUM)));
    assert.equal(p.process([inBlock], [outBlock]), true);
    outBlock.forEach((plane, ch) => out[ch].set(plane, at));
  }
  return out;
}

// The equalizer's own output for the same input, one call a quantum.
function reference(options, input) {
  const eq = vemo.createEqualizer({ bands: options.bands, rate: RATE, channels: input.length, preset: options.preset });
  if (options.levels) eq.set({ preamp: options.preamp, levels: options.levels });
  const planes = input.map((p) => p.slice());
  for (let at = 0; at < planes[0].length; at += QUANTUM) {
    eq.processPlanar(planes[0].subarray(at, at + QUANTUM), planes[1]?.subarray(at, at + QUANTUM));
  }
  eq.free();
  return planes;
}

test('the output is processPlanar\'s; bypassed, the input; switching back has no gap', () => {
  const options = { bands: 31, channels: 2, preset: 2, preamp: -3, levels: [4, 0, -2] };
  const input = signal(QUANTUM * 40, 2, 5);
  const expected = reference(options, input);
  const out = runThrough(processor(options), input, 2, (b) => b % 10 >= 7);
  for (let i = 0; i < input[0].length; ++i) {
    const b = Math.floor(i / QUANTUM);
    for (let ch = 0; ch < 2; ++ch) {
      const want = b % 10 >= 7 ? input[ch][i] : expected[ch][i];
      if (out[ch][i] !== want) assert.fail(`channel ${ch} frame ${i} (block ${b}): ${out[ch][i]}, not ${want}`);
    }
  }
});

test('mono to a stereo output, and stereo to a mono one', () => {
  const input = signal(QUANTUM * 4, 2, 9);
  const mono = runThrough(processor({ bands: 10, channels: 1, preset: 4 }), [input[0]], 2);
  const monoRef = reference({ bands: 10, preset: 4 }, [input[0]]);
  assert.deepEqual(mono[0], monoRef[0]);
  assert.deepEqual(mono[1], monoRef[0]);
  const down = runThrough(processor({ bands: 10, channels: 2, preset: 4 }), input, 1);
  assert.deepEqual(down[0], reference({ bands: 10, preset: 4 }, input)[0]);
});

test('the meter: peaks and samples beyond full scale, about every 50 ms', () => {
  const options = { bands: 10, channels: 2, preamp: 6, levels: [12, 12, 12] };
  const p = processor(options);
  const quanta = Math.round((0.05 * RATE) / QUANTUM);
  const input = signal(QUANTUM * quanta, 2, 21);
  const expected = reference(options, input);
  const out = runThrough(p, input, 2);
  assert.equal(p.port.count, 1);
  const m = p.port.last;
  assert.equal(m.type, 'meter');
  const over = expected.reduce((n, plane) => n + plane.filter((v) => Math.abs(v) > 1).length, 0);
  assert.ok(over > 0);
  assert.equal(m.clipped, over);
  expected.forEach((plane, ch) => assert.equal(m.peak[ch], Math.max(...plane.map(Math.abs)), `peak ${ch}`));
  assert.deepEqual(out, expected);
  runThrough(p, [new Float32Array(QUANTUM * quanta), new Float32Array(QUANTUM * quanta)], 2);
  assert.equal(p.port.count, 2);
  assert.equal(p.port.last, m, 'the one meter message, posted again');
  assert.equal(m.clipped, 0);
  // The bands ring on into the silence, below the peak before.
  assert.ok(m.peak[0] < Math.max(...expected[0].map(Math.abs)), `the meter starts again: ${m.peak[0]}`);
});

test("'end' stops the processor for good and frees its equalizer", () => {
  const p = processor({ bands: 10, channels: 2 });
  const io = () => [[[new Float32Array(QUANTUM), new Float32Array(QUANTUM)]], [[new Float32Array(QUANTUM), new Float32Array(QUANTUM)]]];
  assert.equal(p.process(...io()), true);
  const eq = p.eq;
  p.message({ type: 'end' });
  assert.equal(p.process(...io()), false);
  assert.throws(() => eq.setting && eq.set({ preamp: 1 }), /freed/);
  p.message({ type: 'set', preamp: 3 });
  assert.equal(p.port.last.type, 'ready', 'nothing posted after the end');
});

// Bytes allocated on the JavaScript heap by `calls` calls of `f`, and
// whether a collection ran meanwhile (then the count means nothing).
async function allocated(f, calls) {
  let collected = false, t0 = 0, t1 = 0;
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.startTime >= t0 && e.startTime <= t1) collected = true;
  });
  observer.observe({ entryTypes: ['gc'] });
  const used = () => getHeapSpaceStatistics().find((s) => s.space_name === 'new_space').space_used_size;
  t0 = performance.now();
  const before = used();
  for (let i = 0; i < calls; ++i) f();
  const after = used();
  t1 = performance.now();
  await new Promise((r) => setTimeout(r, 20));
  observer.disconnect();
  return { bytes: after - before, collected };
}

// The count moves by a kilobyte or so whatever is called (the engine's own
// doings); anything allocated a call is 12 bytes or more, 480 kB in all.
const CALLS = 40000;

test('process() allocates nothing, equalizing, bypassed, mono or in buffers of its own', async () => {
  const empty = await allocated(() => {}, 1000);
  const cases = [
    [{ bands: 31, channels: 2, preset: 1 }, 2, false],
    [{ bands: 31, channels: 2, preset: 1 }, 2, true],
    [{ bands: 10, channels: 1 }, 2, false],
    [{ bands: 15, channels: 2 }, 1, false],
  ];
  for (const [options, outputs, bypass] of cases) {
    const p = processor({ ...options, bypass });
    const inputs = [signal(QUANTUM, options.channels, 3)];
    const out = [Array.from({ length: outputs }, () => new Float32Array(QUANTUM))];
    const call = () => p.process(inputs, out);
    for (let i = 0; i < 10000; ++i) call(); // every tier of the compiler
    let result;
    for (let attempt = 0; attempt < 3; ++attempt) {
      p.port.count = 0;
      result = await allocated(call, CALLS);
      if (!result.collected) break;
    }
    assert.equal(result.collected, false, `${JSON.stringify(options)}: a collection in every attempt`);
    assert.ok(p.port.count >= Math.floor(CALLS / 19), `${p.port.count} meter messages`);
    assert.ok(result.bytes - empty.bytes < CALLS / 10, `${JSON.stringify(options)} to ${outputs} output channels` +
      `${bypass ? ', bypassed' : ''}: ${result.bytes - empty.bytes} bytes in ${CALLS} calls`);
  }
});
