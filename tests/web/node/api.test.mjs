// vemo.mjs's API under node: refusals, the quantizing rule, the fresh
// dither of every equalizer, planar Web Audio blocks, matching and the
// measured response.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

const site = process.env.VEMO_WEB_SITE;
const { loadVemo, loadVemoSync, VemoError, simd128Supported } = await import(join(site, 'vemo.mjs'));
const vemo = await loadVemo();

function noise(n, seed) {
  const v = new Int16Array(n);
  for (let i = 0; i < n; ++i) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    v[i] = seed >>> 16;
  }
  return v;
}

test('the tables come from the library', () => {
  assert.deepEqual(vemo.rates, [8000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000]);
  assert.deepEqual(vemo.centres(10, 96000), vemo.centres(10, 48000));
  assert.deepEqual(vemo.centres(31, 176400), vemo.centres(31, 44100));
  assert.deepEqual(vemo.layouts, [10, 15, 25, 31]);
  assert.equal(vemo.presets.length, 5);
  assert.deepEqual(vemo.presets[4].slice(0, 3), [-5.0, 6.5, 9.0]);
  assert.deepEqual(vemo.centres(10, 44100), [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]);
  assert.equal(vemo.runningBands(31, 22050), 10);
  assert.equal(vemo.centres(10, 22050)[9], 11000);
  assert.equal(vemo.maxLevel, 20);
  assert.equal(simd128Supported(), true); // node 18 and up
});

test('bad arguments throw named errors', () => {
  const refused = [
    [{ bands: 12 }, VemoError, /bands must be 10, 15, 25 or 31, not 12/],
    [{ bands: 33 }, VemoError, /bands/],
    [{ rate: 11025 }, VemoError, /rate must be 8000, .* or 192000 \(Hz\), not 11025/],
    [{ rate: 384000 }, VemoError, /rate/],
    [{ channels: 3 }, VemoError, /channels must be 1 or 2, not 3/],
    [{ channels: 0 }, VemoError, /channels/],
    [{ preset: 5 }, VemoError, /preset must be 0 to 4/],
    [{ bands: 10.5 }, TypeError, /bands must be an integer, not 10.5/],
    [{ rate: '44100' }, TypeError, /rate must be an integer, not string/],
    [{ channels: null }, TypeError, /channels/],
  ];
  for (const [options, type, message] of refused) {
    assert.throws(() => vemo.createEqualizer(options), (e) => e instanceof type && message.test(e.message),
      JSON.stringify(options));
  }
  const eq = vemo.createEqualizer({ bands: 10, rate: 44100, channels: 2 });
  const badSets = [
    [{ preamp: 25 }, VemoError, /preamp: 25 dB is out of range \(-20 to \+20 dB\)/],
    [{ preamp: NaN }, VemoError, /preamp: NaN is not a number of dB/],
    [{ levels: [0, Infinity] }, VemoError, /levels\[1\]: Infinity is not a number of dB/],
    [{ levels: new Array(11).fill(0) }, VemoError, /levels: 11 values for 10 bands/],
    [{ levels: '3,2' }, TypeError, /levels must be an array of numbers of dB, not string/],
    [{ levels: [1, 'x'] }, TypeError, /levels\[1\] must be a number of dB, not string/],
    [{ target: [0], levels: [1] }, VemoError, /target takes targetPreamp/],
    [{ target: [30] }, VemoError, /target\[0\]: 30 dB is out of range/],
    [{ targetPreamp: 3 }, VemoError, /targetPreamp goes with target/],
  ];
  for (const [setting, type, message] of badSets) {
    assert.throws(() => eq.set(setting), (e) => e instanceof type && message.test(e.message),
      JSON.stringify(setting));
  }
  assert.throws(() => eq.process(new Float32Array(4)), TypeError);
  assert.throws(() => eq.processFloat([1, 2]), TypeError);
  assert.throws(() => eq.processFloat(new Int16Array(8), new Float32Array(4)), TypeError);
  assert.throws(() => vemo.quantize([0.5]), TypeError);
  assert.throws(() => eq.processPlanar([0.5]), /left must be a Float32Array, not an array/);
  assert.throws(() => eq.processPlanar(new Float32Array(4)), /right must be a Float32Array as long as left/);
  assert.throws(() => eq.processPlanar(new Float32Array(4), new Float32Array(3)), TypeError);
  assert.throws(() => eq.processPlanar(new Float32Array(129), new Float32Array(129)), /at most 128 frames/);
  assert.throws(() => eq.readMeter(new Float32Array(1)), /peaks must be a Float32Array of 2 values/);
  assert.throws(() => loadVemoSync({ simd: 'yes' }), TypeError);
  eq.free();
  eq.free(); // a second free does nothing
  assert.throws(() => eq.process(new Int16Array(4)), (e) => e instanceof VemoError && /freed/.test(e.message));
});

test('quantizing: x 32768, ties to even, saturated, NaN is 0', () => {
  const step = 1 / 32768;
  const cases = [
    [0, 0], [-0, 0], [0.5 * step, 0], [1.5 * step, 2], [2.5 * step, 2], [-0.5 * step, 0],
    [-1.5 * step, -2], [-2.5 * step, -2], [0.50001 * step, 1], [1, 32767], [-1, -32768],
    [32766.5 * step, 32766], [32767.5 * step, 32767], [2, 32767], [-2, -32768],
    [Infinity, 32767], [-Infinity, -32768], [NaN, 0], [0.25, 8192], [-0.7 * step, -1],
  ];
  const got = vemo.quantize(Float32Array.from(cases.map((c) => c[0])));
  assert.deepEqual(Array.from(got), cases.map((c) => c[1]));
});

test('every equalizer starts with the same dither, whatever was made before', () => {
  const input = noise(4096 * 2, 7);
  const first = vemo.createEqualizer({ bands: 31, rate: 48000, channels: 2, preset: 3 });
  const a = first.processFloat(input);
  for (let i = 0; i < 5; ++i) vemo.createEqualizer({ bands: 10, rate: 8000, channels: 1 }).free();
  const kept = vemo.createEqualizer({ bands: 15, rate: 44100, channels: 1 });
  const second = vemo.createEqualizer({ bands: 31, rate: 48000, channels: 2, preset: 3 });
  assert.deepEqual(second.processFloat(input), a);
  first.free();
  second.free();
  kept.free();
});

test('both modules, one call or many, in place or into floats, agree', async () => {
  const scalar = await loadVemo({ simd: false });
  const input = noise(20000 * 2, 11);
  const eqs = [vemo, scalar].map((v) => v.createEqualizer({ bands: 25, rate: 44100, channels: 2, preset: 2 }));
  eqs.forEach((eq) => eq.set({ preamp: -4, levels: [3, -2, 5] }));
  const whole = eqs[0].processFloat(input);
  const parts = new Float32Array(input.length);
  for (let at = 0; at < input.length; at += 2 * 1237) {
    const end = Math.min(input.length, at + 2 * 1237);
    eqs[1].processFloat(input.subarray(at, end), parts.subarray(at, end));
  }
  assert.deepEqual(parts, whole);
  const inPlace = [vemo, scalar].map((v) => {
    const eq = v.createEqualizer({ bands: 25, rate: 44100, channels: 2, preset: 2 });
    eq.set({ preamp: -4, levels: [3, -2, 5] });
    return eq.process(input.slice());
  });
  assert.deepEqual(inPlace[0], inPlace[1]);
  assert.notDeepEqual(inPlace[0], input);
});

test('planar Web Audio blocks: quantized, VemoDo_Float, divided by 32768', () => {
  const frames = 128 * 6;
  const left = Float32Array.from({ length: frames }, (_, i) => Math.sin(i / 7) * 0.8);
  const right = Float32Array.from({ length: frames }, (_, i) => Math.cos(i / 5) * 1.3);
  const interleaved = new Float32Array(frames * 2);
  for (let i = 0; i < frames; ++i) [interleaved[2 * i], interleaved[2 * i + 1]] = [left[i], right[i]];
  const reference = vemo.createEqualizer({ bands: 10, rate: 48000, channels: 2, preset: 4 });
  const expected = reference.processFloat(vemo.quantize(interleaved)).map((v) => v / 32768);
  const eq = vemo.createEqualizer({ bands: 10, rate: 48000, channels: 2, preset: 4 });
  for (let at = 0; at < frames; at += 128) eq.processPlanar(left.subarray(at, at + 128), right.subarray(at, at + 128));
  for (let i = 0; i < frames; ++i) {
    assert.equal(left[i], expected[2 * i]);
    assert.equal(right[i], expected[2 * i + 1]);
  }
});

test('matching and the measured response', () => {
  const eq = vemo.createEqualizer({ bands: 10, rate: 44100, channels: 1 });
  eq.set({ levels: [0, 0, 0, 0, 0, 12] });
  const { hz, db } = eq.response();
  const at1k = db[hz.findIndex((f) => Math.abs(f - 1000) < 8)];
  assert.ok(Math.abs(at1k - 8.4) < 0.3, `one band at +12 measures ${at1k} dB at 1 kHz`);
  assert.equal(hz[0], 20);
  assert.equal(hz[hz.length - 1], 22050);
  const found = eq.set({ target: [0, 0, 0, 0, 0, 6], targetPreamp: -3 });
  assert.equal(found.withinTolerance, true);
  assert.ok(found.worstErrorDb <= 0.25);
  assert.deepEqual(eq.setting.levels, found.levels);
  const measured = eq.response();
  const i = measured.hz.findIndex((f) => Math.abs(f - 1000) < 8);
  assert.ok(Math.abs(measured.db[i] - 3) < 0.3, `target 6 - 3 dB measures ${measured.db[i]}`);
  assert.deepEqual(vemo.response({ bands: 10, rate: 44100, target: [0, 0, 0, 0, 0, 6], targetPreamp: -3 }).db, measured.db);
  eq.free();
});

test("the page's exports name the floats the library runs, in few digits", async () => {
  const { levelText, preampText } = await import(join(site, 'exports.mjs'));
  let seed = 3;
  const random = () => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32);
  for (let i = 0; i < 20000; ++i) {
    // A band level (a float's value) and a preamplifier level (a float less 20).
    const level = Math.fround((random() - 0.5) * 120);
    const text = levelText(level);
    assert.equal(Math.fround(Number(text)), level, `${level} as ${text}`);
    assert.ok(text.replace(/^-|\.|e.*$/g, '').replace(/^0+/, '').length <= 9, text);
    const f = Math.fround(random() * 40);
    const p = preampText(f - 20);
    assert.equal(Math.fround(Number(p) + 20), f, `${f - 20} as ${p}`);
    const q = preampText(f - 20, true);
    if (q !== null) assert.equal(Math.fround(Math.fround(Number(q)) + 20), f, `${f - 20} as ${q}, through a float`);
    else assert.notEqual(Math.fround(Math.fround(f - 20) + 20), f, `${f - 20}: a float holds it`);
    // Above -10 (level + 20 above 10) a float holds every preamplifier level.
    if (f >= 10) assert.notEqual(q, null, `${f - 20}`);
  }
  assert.deepEqual([levelText(3.5), levelText(-0), levelText(10), preampText(-3), preampText(0)], ['3.5', '0', '10', '-3', '0']);
});

test('whole curves: matchCurve, set({curve}), response({curve}), and their refusals', () => {
  // The measured response of a setting, fitted back as a curve.
  const setting = { bands: 15, rate: 48000, preamp: -2, levels: [4, 3, 0, -3, -5, -3, 0, 2, 4, 5, 4, 2, 0, -2, -4] };
  const wanted = vemo.response(setting);
  const found = vemo.matchCurve({ bands: 15, rate: 48000, curve: wanted });
  assert.equal(found.levels.length, 15);
  assert.equal(found.withinTolerance, true, `worst ${found.worstErrorDb} dB`);
  assert.ok(found.rmsErrorDb <= found.worstErrorDb && found.beyond === false);
  const rms = vemo.matchCurve({ bands: 15, rate: 48000, curve: wanted, fit: 'rms' });
  assert.ok(rms.rmsErrorDb <= found.rmsErrorDb + 1e-9, `${rms.rmsErrorDb} > ${found.rmsErrorDb}`);
  const eq = vemo.createEqualizer({ bands: 15, rate: 48000, channels: 1 });
  assert.deepEqual(eq.set({ curve: wanted }), found);
  assert.deepEqual(eq.setting, { preamp: found.preamp, levels: found.levels });
  assert.deepEqual(vemo.response({ bands: 15, rate: 48000, curve: wanted }).db, eq.response().db);
  // A few points are a curve too: flat beyond its ends, straight lines between.
  const tilt = vemo.matchCurve({ bands: 10, rate: 44100, curve: { hz: [100, 10000], db: [-6, 6] }, targetPreamp: -3 });
  assert.ok(tilt.levels[0] < tilt.levels[9]);
  const refused = [
    [{ curve: [1, 2] }, TypeError, /curve must be \{ hz, db \}, not an array/],
    [{ curve: { hz: [], db: [] } }, VemoError, /curve: no points/],
    [{ curve: { hz: [100, 200], db: [0] } }, VemoError, /2 frequencies and 1 values/],
    [{ curve: { hz: [100, 100], db: [0, 0] } }, VemoError, /curve\.hz\[1\]: 100 Hz does not rise/],
    [{ curve: { hz: [0, 100], db: [0, 0] } }, VemoError, /curve\.hz\[0\]: 0 is not a frequency above 0 Hz/],
    [{ curve: { hz: [100], db: [21] } }, VemoError, /curve\.db\[0\]: 21 dB is out of range/],
    [{ curve: { hz: [100], db: ['x'] } }, TypeError, /curve\.db\[0\] must be a number/],
    [{ curve: { hz: [100], db: [0] }, fit: 'best' }, VemoError, /fit must be 'minimax' or 'rms'/],
    [{ curve: { hz: [100], db: [0] }, levels: [1] }, VemoError, /curve takes targetPreamp and fit/],
    [{ curve: { hz: [100], db: [0] }, target: [1] }, VemoError, /curve takes/],
    [{ levels: [1], fit: 'rms' }, VemoError, /fit goes with curve/],
  ];
  for (const [s, type, message] of refused) {
    assert.throws(() => eq.set(s), (e) => e instanceof type && message.test(e.message), JSON.stringify(s));
  }
  eq.free();
});

test("the page's curve files: columns, AutoEQ's equalization column, GraphicEQ, and what is left out", async () => {
  const { parseCurve } = await import(join(site, 'curve_file.mjs'));
  assert.deepEqual(parseCurve('20,1\n100, -2.5\n# note\n1000;3\n', 20), { hz: [20, 100, 1000], db: [1, -2.5, 3], notes: [] });
  assert.deepEqual(parseCurve('frequency,raw,equalization\n1000,9,-1\n20,9,2\n20,9,4\n', 20),
    { hz: [20, 1000], db: [4, -1], notes: [] });
  assert.deepEqual(parseCurve('Preamp: -6 dB\nGraphicEQ: 25 -1.5; 50 0; 16000 7.25', 20),
    { hz: [25, 50, 16000], db: [-1.5, 0, 7.25], notes: [] });
  const odd = parseCurve('Hz\tdB\n0\t1\n-5\t1\n0x10\t2\n40\t30\n80\tNaN\n160\t-1e999\n320\t-3\n', 20);
  assert.deepEqual([odd.hz, odd.db], [[40, 320], [20, -3]]);
  // (0x10 is no number: that line reads as a header.)
  assert.deepEqual(odd.notes, ['4 lines without a frequency above 0 Hz and a value left out', '1 value beyond ±20 dB limited to it']);
  assert.throws(() => parseCurve('hello\nworld', 20), /no lines of a frequency in Hz and a value in dB/);
});
