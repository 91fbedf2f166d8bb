// vemo in JavaScript: the exact graphic equalizer compiled to WebAssembly,
// the same bits as the native library. Runs in browsers, in AudioWorklets
// (see vemo-worklet.mjs) and under node; it fetches nothing: both modules
// (SIMD128 and scalar) are carried in this file.
//
//   import { loadVemo } from './vemo.mjs';
//   const vemo = await loadVemo();
//   const eq = vemo.createEqualizer({ bands: 10, rate: 44100, channels: 2, preset: 4 });
//   eq.set({ preamp: -3, levels: [6, 6, 3] });
//   eq.process(int16Interleaved);            // in place, as VemoDo
//   const f = eq.processFloat(int16Interleaved);  // Float32Array, as VemoDo_Float
//   eq.free();
//
// Levels are the library's own scale (not dB at the output); `target` takes
// dB measured at the band centres and finds the levels through vemo_match.

const MODULES = {
  simd128: '@VEMO_WASM_SIMD128@',
  scalar: '@VEMO_WASM_SCALAR@',
};

export const version = '@VEMO_VERSION@';

// ---------------------------------------------------------------- errors

// What the library (or this module, in its words) refuses: an argument's
// value. Wrong types throw TypeError.
export class VemoError extends Error {
  constructor(message, argument) {
    super(message);
    this.name = 'VemoError';
    this.argument = argument;
  }
}

// ---------------------------------------------------------------- loading

// Worklet scopes have neither atob nor Buffer.
function decodeBase64(text) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const value = new Uint8Array(128);
  for (let i = 0; i < 64; ++i) value[alphabet.charCodeAt(i)] = i;
  let end = text.length;
  while (end > 0 && text[end - 1] === '=') --end;
  const out = new Uint8Array(Math.floor((end * 3) / 4));
  let bits = 0, count = 0, o = 0;
  for (let i = 0; i < end; ++i) {
    bits = (bits << 6) | value[text.charCodeAt(i)];
    count += 6;
    if (count >= 8) {
      count -= 8;
      out[o++] = (bits >> count) & 0xff;
    }
  }
  return out;
}

const bytesCache = {};
function moduleBytes(variant) {
  if (!bytesCache[variant]) bytesCache[variant] = decodeBase64(MODULES[variant]);
  return bytesCache[variant];
}

// Whether this engine runs the SIMD128 module.
export function simd128Supported() {
  return WebAssembly.validate(moduleBytes('simd128'));
}

function pickVariant(simd) {
  if (simd === undefined || simd === 'auto') return simd128Supported() ? 'simd128' : 'scalar';
  if (simd === true) {
    if (!simd128Supported()) throw new VemoError('this engine has no WebAssembly SIMD128', 'simd');
    return 'simd128';
  }
  if (simd === false) return 'scalar';
  throw new TypeError(`simd must be true, false or 'auto', not ${String(simd)}`);
}

// The few WASI calls the module imports: standard output (the coefficient
// design's one diagnostic line, which no built-in band prints) goes to the
// console; nothing else is there.
function imports(memoryOf) {
  const text = [];
  const wasi = {
    fd_write(fd, iovs, iovsLength, written) {
      const view = new DataView(memoryOf().buffer);
      let total = 0;
      for (let i = 0; i < iovsLength; ++i) {
        const at = view.getUint32(iovs + i * 8, true);
        const length = view.getUint32(iovs + i * 8 + 4, true);
        for (let k = 0; k < length; ++k) text.push(view.getUint8(at + k));
        total += length;
      }
      view.setUint32(written, total, true);
      if (text.includes(10)) {
        console.log(String.fromCharCode(...text).trimEnd());
        text.length = 0;
      }
      return 0;
    },
    proc_exit(code) {
      throw new Error(`vemo: the module exited (${code})`);
    },
  };
  const fallback = () => 52; // ENOSYS
  return {
    wasi_snapshot_preview1: new Proxy(wasi, { get: (t, name) => t[name] ?? fallback }),
    env: new Proxy({}, { get: () => fallback }),
  };
}

const compiled = {};

// Loads the library: the SIMD128 module where the engine has it, else the
// scalar one (`simd`: true, false or 'auto'). Each call gives an instance of
// its own.
export async function loadVemo({ simd = 'auto' } = {}) {
  const variant = pickVariant(simd);
  if (!compiled[variant]) compiled[variant] = WebAssembly.compile(moduleBytes(variant));
  const module = await compiled[variant];
  let memory = null;
  const instance = await WebAssembly.instantiate(module, imports(() => memory));
  memory = instance.exports.memory;
  return new Vemo(instance, variant);
}

// The same without waiting, for AudioWorklet processors (synchronous
// compilation of the module, once per scope).
export function loadVemoSync({ simd = 'auto' } = {}) {
  const variant = pickVariant(simd);
  if (!compiled[variant] || compiled[variant] instanceof Promise) {
    compiled[variant] = new WebAssembly.Module(moduleBytes(variant));
  }
  let memory = null;
  const instance = new WebAssembly.Instance(compiled[variant], imports(() => memory));
  memory = instance.exports.memory;
  return new Vemo(instance, variant);
}

// ---------------------------------------------------------------- checks

function integer(value, name) {
  if (typeof value !== 'number' || !Number.isInteger(value)) {
    throw new TypeError(`${name} must be an integer, not ${describe(value)}`);
  }
  return value;
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  if (ArrayBuffer.isView(value)) return value.constructor.name;
  return typeof value === 'number' ? String(value) : typeof value;
}

function numbers(values, name) {
  if (values === null || typeof values !== 'object' || typeof values.length !== 'number') {
    throw new TypeError(`${name} must be an array of numbers of dB, not ${describe(values)}`);
  }
  const out = Array.from(values);
  out.forEach((v, i) => {
    if (typeof v !== 'number') {
      throw new TypeError(`${name}[${i}] must be a number of dB, not ${describe(v)}`);
    }
  });
  return out;
}

function inRange(db, name, max) {
  if (!Number.isFinite(db)) {
    throw new VemoError(`${name}: ${db} is not a number of dB (-${max} to +${max} dB)`, name);
  }
  if (Math.abs(db) > max) {
    throw new VemoError(`${name}: ${db} dB is out of range (-${max} to +${max} dB)`, name);
  }
  return db;
}

// A curve's { hz, db } as two plain arrays, checked.
function curvePoints(curve, max) {
  if (curve === null || typeof curve !== 'object' || curve.hz === undefined || curve.db === undefined) {
    throw new TypeError(`curve must be { hz, db }, not ${describe(curve)}`);
  }
  const hz = numbers(curve.hz, 'curve.hz'), db = numbers(curve.db, 'curve.db');
  if (hz.length === 0) throw new VemoError('curve: no points', 'curve');
  if (hz.length !== db.length) throw new VemoError(`curve: ${hz.length} frequencies and ${db.length} values of dB`, 'curve');
  hz.forEach((f, i) => {
    if (!Number.isFinite(f) || f <= 0) throw new VemoError(`curve.hz[${i}]: ${f} is not a frequency above 0 Hz`, 'curve');
    if (i > 0 && !(f > hz[i - 1])) throw new VemoError(`curve.hz[${i}]: ${f} Hz does not rise from ${hz[i - 1]} Hz`, 'curve');
  });
  db.forEach((v, i) => inRange(v, `curve.db[${i}]`, max));
  return { hz, db };
}

function int16Samples(samples, name) {
  if (!(samples instanceof Int16Array)) {
    throw new TypeError(`${name} must be an Int16Array of interleaved samples, not ${describe(samples)}`);
  }
  return samples;
}

// ---------------------------------------------------------------- library

// Frames moved through the module's memory per library call.
const CHUNK_FRAMES = 8192;
// The most frames processPlanar takes a call: Web Audio's render quantum.
const QUANTUM = 128;

class Vemo {
  constructor(instance, variant) {
    const x = instance.exports;
    this._x = x;
    x._initialize(); // static constructors: the kernel is chosen here
    this.variant = variant;
    this.version = version;
    this.kernel = x.VemoWebKernel() === 6 ? 'simd128' : 'plain';
    this.rates = Object.freeze(range(x.VemoWebRateCount()).map((i) => x.VemoWebRate(i)));
    this.layouts = Object.freeze(range(x.VemoWebLayoutCount()).map((i) => x.VemoWebLayoutBands(i)));
    this.maxLevel = x.VemoWebMaxLevel();
    this.preampRate = x.VemoWebPreampRate();
    this.presets = Object.freeze(
      range(x.VemoWebPresetCount()).map((p) =>
        Object.freeze(range(x.VemoWebPresetBands()).map((b) => x.VemoWebPresetLevel(p, b)))
      )
    );
    this.matchTolerance = 0.25;
  }

  // A view of the module's memory, made again only when the memory grew.
  _heap(Type) {
    const buffer = this._x.memory.buffer;
    if (this._buffer !== buffer) {
      this._buffer = buffer;
      this._views = new Map();
    }
    let view = this._views.get(Type);
    if (!view) this._views.set(Type, (view = new Type(buffer)));
    return view;
  }

  _alloc(bytes) {
    const at = this._x.malloc(bytes);
    if (at === 0) throw new RangeError('vemo: out of memory');
    return at;
  }

  _checkSetting(bands, rate) {
    integer(bands, 'bands');
    integer(rate, 'rate');
    if (!this.layouts.includes(bands)) {
      throw new VemoError(`bands must be ${listOf(this.layouts)}, not ${bands}`, 'bands');
    }
    if (!this.rates.includes(rate)) {
      throw new VemoError(`rate must be ${listOf(this.rates)} (Hz), not ${rate}`, 'rate');
    }
  }

  // Bands a layout runs at a rate (10 at 22050 Hz, whatever is asked).
  runningBands(bands, rate) {
    this._checkSetting(bands, rate);
    return this._x.VemoWebRunningBands(bands, rate);
  }

  // Centre frequencies, Hz, of the bands that run.
  centres(bands, rate) {
    const n = this.runningBands(bands, rate);
    return range(n).map((b) => this._x.VemoWebCentre(bands, rate, b));
  }

  // Float samples in -1..1 to 16 bits by the project's rule (x 32768,
  // rounded to nearest with ties to even, saturated; NaN is 0).
  quantize(floats) {
    if (!(floats instanceof Float32Array)) {
      throw new TypeError(`quantize takes a Float32Array, not ${describe(floats)}`);
    }
    const out = new Int16Array(floats.length);
    const n = Math.min(floats.length, CHUNK_FRAMES * 2);
    const inAt = this._alloc(n * 4), outAt = this._alloc(n * 2);
    for (let i = 0; i < floats.length; i += n) {
      const part = floats.subarray(i, i + n);
      this._heap(Float32Array).set(part, inAt / 4);
      this._x.VemoWebQuantize(inAt, outAt, part.length);
      out.set(this._heap(Int16Array).subarray(outAt / 2, outAt / 2 + part.length), i);
    }
    this._x.free(inAt);
    this._x.free(outAt);
    return out;
  }

  // The library levels whose measured response comes closest to `target`
  // (dB at each band centre, lowest first; bands not given: 0), plus the
  // overall gain `targetPreamp` in dB: the least worst error at the centres.
  match({ bands = 10, rate = 44100, target, targetPreamp = 0 } = {}) {
    const running = this.runningBands(bands, rate);
    const wanted = numbers(target, 'target');
    if (wanted.length > running) {
      throw new VemoError(`target: ${wanted.length} values for ${running} bands`, 'target');
    }
    wanted.forEach((db, i) => inRange(db, `target[${i}]`, this.maxLevel));
    inRange(targetPreamp, 'targetPreamp', this.maxLevel);
    const at = this._alloc(8 * 32);
    const heap = this._heap(Float64Array);
    for (let b = 0; b < 32; ++b) heap[at / 8 + b] = b < wanted.length ? wanted[b] : 0;
    try {
      return this._fit('target', running, (out) =>
        this._x.VemoWebMatch(running, rate, targetPreamp, at, out.preamp, out.levels, out.report));
    } finally {
      this._x.free(at);
    }
  }

  // The library levels whose measured response comes closest to a whole
  // curve: `curve` { hz, db } (frequencies rising, above 0; dB measured,
  // -maxLevel..+maxLevel), joined by straight lines in dB over log
  // frequency, flat beyond its ends, compared from 20 Hz to 0.45 x the rate;
  // `fit` 'minimax' (the least worst error) or 'rms'.
  matchCurve({ bands = 10, rate = 44100, curve, targetPreamp = 0, fit = 'minimax' } = {}) {
    const running = this.runningBands(bands, rate);
    const { hz, db } = curvePoints(curve, this.maxLevel);
    inRange(targetPreamp, 'targetPreamp', this.maxLevel);
    if (fit !== 'minimax' && fit !== 'rms') throw new VemoError(`fit must be 'minimax' or 'rms', not ${String(fit)}`, 'fit');
    const at = this._alloc(16 * hz.length);
    this._heap(Float64Array).set(hz, at / 8);
    this._heap(Float64Array).set(db, at / 8 + hz.length);
    try {
      return this._fit('curve', running, (out) =>
        this._x.VemoWebMatchCurve(running, rate, targetPreamp, hz.length, at, at + 8 * hz.length,
                                  fit === 'rms' ? 1 : 0, out.preamp, out.levels, out.report));
    } finally {
      this._x.free(at);
    }
  }

  // Runs a fit that writes into `out` ({ preamp, levels, report }: module
  // addresses) and reads what it found.
  _fit(what, running, call) {
    const at = this._alloc(8 * (1 + 32 + 3));
    const out = { preamp: at, levels: at + 8, report: at + 8 * 33 };
    const status = call(out);
    const heap = this._heap(Float64Array), r = out.report / 8;
    const found = {
      preamp: heap[out.preamp / 8],
      levels: Array.from(heap.subarray(out.levels / 8, out.levels / 8 + running)),
      worstErrorDb: heap[r],
      rmsErrorDb: heap[r + 1],
      boundDb: heap[r + 2],
      withinTolerance: status === 0,
      beyond: status === 2,
    };
    this._x.free(at);
    if (status === -2) throw new RangeError('vemo: out of memory for the fit');
    if (status < 0) throw new VemoError(`the matching component refused the ${what}`, what);
    return found;
  }

  // The measured response of a setting as `vemo-eq response` measures it:
  // { hz, db } at 48 points per octave from 20 Hz to half the rate.
  response({ bands = 10, rate = 44100, preset = -1, preamp, levels, target, curve, targetPreamp, fit } = {}) {
    this._checkSetting(bands, rate);
    integer(preset, 'preset');
    let set = preamp !== undefined || levels !== undefined;
    let p = preamp ?? 0, l = levels === undefined ? [] : numbers(levels, 'levels');
    if (target !== undefined || curve !== undefined) {
      const m = curve !== undefined
        ? this.matchCurve({ bands, rate, curve, targetPreamp: targetPreamp ?? 0, fit })
        : this.match({ bands, rate, target, targetPreamp: targetPreamp ?? 0 });
      set = true;
      p = m.preamp;
      l = m.levels;
    }
    return this._measure(bands, rate, preset, set, p, l);
  }

  _measure(bands, rate, preset, set, preamp, levels) {
    const x = this._x;
    const points = x.VemoWebResponsePoints(rate);
    const count = Math.min(levels.length, 32);
    const levelsAt = this._alloc(8 * 32), hzAt = this._alloc(8 * points), dbAt = this._alloc(8 * points);
    this._heap(Float64Array).set(levels.slice(0, count), levelsAt / 8);
    const n = x.VemoWebResponse(bands, rate, preset, set ? 1 : 0, preamp, levelsAt, count, hzAt, dbAt, points);
    const heap = this._heap(Float64Array);
    const hz = heap.slice(hzAt / 8, hzAt / 8 + n), db = heap.slice(dbAt / 8, dbAt / 8 + n);
    x.free(levelsAt);
    x.free(hzAt);
    x.free(dbAt);
    return { hz, db };
  }

  // A new equalizer for one stream. Every equalizer starts with the same
  // dither table (that of a fresh process's first context), so its output
  // never depends on what else was created or freed.
  createEqualizer({ bands = 10, rate = 44100, channels = 2, preset = -1 } = {}) {
    this._checkSetting(bands, rate);
    integer(channels, 'channels');
    if (channels !== 1 && channels !== 2) {
      throw new VemoError(`channels must be 1 or 2, not ${channels}`, 'channels');
    }
    if (preset === null) preset = -1;
    integer(preset, 'preset');
    if (preset !== -1 && (preset < 0 || preset >= this.presets.length)) {
      throw new VemoError(`preset must be 0 to ${this.presets.length - 1} (or -1 for none), not ${preset}`, 'preset');
    }
    const ctx = this._x.VemoWebCreate(bands, rate, channels, preset);
    if (ctx === 0) throw new VemoError(`the library refused ${bands} bands at ${rate} Hz, ${channels} channels`, 'bands');
    return new Equalizer(this, ctx, { bands, rate, channels, preset });
  }
}

function range(n) {
  return Array.from({ length: n }, (_, i) => i);
}

function listOf(values) {
  return values.slice(0, -1).join(', ') + ' or ' + values[values.length - 1];
}

// ---------------------------------------------------------------- equalizer

class Equalizer {
  constructor(vemo, ctx, { bands, rate, channels, preset }) {
    this._vemo = vemo;
    this._ctx = ctx;
    this.rate = rate;
    this.channels = channels;
    this.preset = preset;
    this.bands = vemo._x.VemoWebRunningBands(bands, rate);
    this._askedBands = bands;
    const start = preset >= 0 ? vemo.presets[preset] : [];
    this._preamp = 0;
    this._levels = range(this.bands).map((b) => start[b] ?? 0);
    const samples = CHUNK_FRAMES * channels;
    this._pcm = vemo._alloc(samples * 2);
    this._out = vemo._alloc(samples * 4);
    this._levelsAt = vemo._alloc(8 * 32);
    // Two planes of a render quantum, then the meter (two float peaks, an
    // int32 count of samples beyond full scale).
    this._planes = vemo._alloc(2 * QUANTUM * 4 + 12);
    this._meter = this._planes + 2 * QUANTUM * 4;
    vemo._heap(Uint8Array).fill(0, this._meter, this._meter + 12);
    this._block = null;
  }

  _live() {
    if (this._ctx === 0) throw new VemoError('this equalizer has been freed', 'equalizer');
    return this._vemo._x;
  }

  // Centre frequencies, Hz, of the bands that run.
  get centres() {
    return this._vemo.centres(this._askedBands, this.rate);
  }

  // The levels that run now (library scale): { preamp, levels }.
  get setting() {
    return { preamp: this._preamp, levels: this._levels.slice() };
  }

  // { preamp, levels }: the preamplifier and the lowest bands' levels,
  // library scale, -maxLevel..+maxLevel; bands not given keep theirs.
  // { target, targetPreamp }: dB measured at the centres, found through
  // vemo_match; { curve: { hz, db }, targetPreamp, fit }: a whole curve (as
  // vemo.matchCurve); both return what was found ({ preamp, levels,
  // worstErrorDb, rmsErrorDb, boundDb, withinTolerance, beyond }). New
  // levels act from the next frame.
  set(setting = {}) {
    const x = this._live();
    if (setting === null || typeof setting !== 'object') {
      throw new TypeError(`set takes { preamp, levels }, { target, targetPreamp } or { curve, targetPreamp, fit }, not ${describe(setting)}`);
    }
    const { preamp, levels, target, curve, targetPreamp, fit } = setting;
    const max = this._vemo.maxLevel;
    let found = null, p, l;
    if (target !== undefined || curve !== undefined) {
      const what = curve !== undefined ? 'curve' : 'target';
      if (preamp !== undefined || levels !== undefined || (target !== undefined && curve !== undefined)) {
        throw new VemoError(`set: ${what} takes targetPreamp${what === 'curve' ? ' and fit' : ''}, not preamp, levels or ${what === 'curve' ? 'target' : 'curve'}`, what);
      }
      if (fit !== undefined && curve === undefined) throw new VemoError('set: fit goes with curve', 'fit');
      const on = { bands: this._askedBands, rate: this.rate, targetPreamp };
      found = curve !== undefined ? this._vemo.matchCurve({ ...on, curve, fit }) : this._vemo.match({ ...on, target });
      p = found.preamp;
      l = found.levels;
    } else {
      if (targetPreamp !== undefined) throw new VemoError('set: targetPreamp goes with target or curve', 'targetPreamp');
      if (fit !== undefined) throw new VemoError('set: fit goes with curve', 'fit');
      p = preamp === undefined ? this._preamp : inRange(preamp, 'preamp', max);
      const given = levels === undefined ? [] : numbers(levels, 'levels');
      if (given.length > this.bands) {
        throw new VemoError(`levels: ${given.length} values for ${this.bands} bands`, 'levels');
      }
      given.forEach((db, i) => inRange(db, `levels[${i}]`, max));
      l = this._levels.slice();
      given.forEach((db, i) => (l[i] = db));
    }
    this._vemo._heap(Float64Array).set(l, this._levelsAt / 8);
    x.VemoSetParam(this._ctx, l.length, p, this._levelsAt);
    this._preamp = p;
    this._levels = l;
    return found;
  }

  // Equalizes interleaved 16-bit samples in place (VemoDo); whole frames
  // only. Returns the array.
  process(samples) {
    const x = this._live();
    int16Samples(samples, 'samples');
    const c = this.channels, whole = samples.length - (samples.length % c);
    for (let i = 0; i < whole; i += CHUNK_FRAMES * c) {
      const part = samples.subarray(i, Math.min(whole, i + CHUNK_FRAMES * c));
      this._vemo._heap(Int16Array).set(part, this._pcm / 2);
      x.VemoDo(this._ctx, this._pcm, part.length * 2);
      part.set(this._vemo._heap(Int16Array).subarray(this._pcm / 2, this._pcm / 2 + part.length));
    }
    return samples;
  }

  // Equalizes interleaved 16-bit samples into floats in the 16-bit scale,
  // unclipped (VemoDo_Float); `output` (a Float32Array as long) is optional.
  processFloat(samples, output) {
    const x = this._live();
    int16Samples(samples, 'samples');
    const out = output ?? new Float32Array(samples.length);
    if (!(out instanceof Float32Array) || out.length < samples.length) {
      throw new TypeError('output must be a Float32Array at least as long as samples');
    }
    const c = this.channels, whole = samples.length - (samples.length % c);
    for (let i = 0; i < whole; i += CHUNK_FRAMES * c) {
      const part = samples.subarray(i, Math.min(whole, i + CHUNK_FRAMES * c));
      this._vemo._heap(Int16Array).set(part, this._pcm / 2);
      x.VemoDo_Float(this._ctx, this._pcm, this._out, part.length * 2);
      out.set(this._vemo._heap(Float32Array).subarray(this._out / 4, this._out / 4 + part.length), i);
    }
    return out;
  }

  // Web Audio's planar floats (-1..1; `right` for stereo), in place: each
  // sample quantized to 16 bits by the project's rule, equalized by
  // VemoDo_Float, divided by 32768. Bypassed, the planes keep their input
  // and the equalizer runs on aside, so that switching back has no gap. At
  // most 128 frames a call (a render quantum). Allocates nothing (after the
  // first call, and after a call of another length): an AudioWorklet's
  // process() may call it.
  processPlanar(left, right, bypass = false) {
    const x = this._live();
    const stereo = this.channels === 2;
    if (!(left instanceof Float32Array)) throw new TypeError(`left must be a Float32Array, not ${describe(left)}`);
    const frames = left.length;
    if (frames > QUANTUM) throw new VemoError(`processPlanar takes at most ${QUANTUM} frames a call`, 'left');
    if (stereo && (!(right instanceof Float32Array) || right.length !== frames)) {
      throw new TypeError(`right must be a Float32Array as long as left, not ${describe(right)}`);
    }
    if (frames === 0) return;
    const block = this._blockViews(frames);
    block.left.set(left);
    if (stereo) block.right.set(right);
    x.VemoWebProcessPlanar(this._ctx, this._planes, this._planes + QUANTUM * 4, frames, this.channels,
                           bypass ? 1 : 0, this._pcm, this._out, this._meter);
    if (!bypass) {
      left.set(block.left);
      if (stereo) right.set(block.right);
    }
  }

  // What processPlanar wrote (or passed through, bypassed) since the last
  // call: each channel's peak into `peaks` (a Float32Array of `channels`
  // values or more); returns the number of samples beyond full scale. Starts
  // the next period. Allocates nothing.
  readMeter(peaks) {
    this._live();
    if (!(peaks instanceof Float32Array) || peaks.length < this.channels) {
      throw new TypeError(`peaks must be a Float32Array of ${this.channels} values, not ${describe(peaks)}`);
    }
    const block = this._blockViews(this._block?.frames ?? QUANTUM);
    peaks.set(block.peak);
    const clipped = block.clipped[0];
    block.peak.fill(0);
    block.clipped[0] = 0;
    return clipped;
  }

  // Views of the planes and the meter in the module's memory, made again
  // only when the memory grew or the block length changed.
  _blockViews(frames) {
    const buffer = this._vemo._x.memory.buffer;
    let b = this._block;
    if (b === null || b.buffer !== buffer || b.frames !== frames) {
      b = this._block = {
        buffer, frames,
        left: new Float32Array(buffer, this._planes, frames),
        right: new Float32Array(buffer, this._planes + QUANTUM * 4, frames),
        peak: new Float32Array(buffer, this._meter, this.channels),
        clipped: new Int32Array(buffer, this._meter + 8, 1),
      };
    }
    return b;
  }

  // The measured response of the levels that run now (fresh contexts, as
  // `vemo-eq response`): { hz, db }.
  response() {
    this._live();
    return this._vemo._measure(this._askedBands, this.rate, this.preset, true, this._preamp, this._levels);
  }

  // Releases the equalizer; further calls throw.
  free() {
    if (this._ctx === 0) return;
    const x = this._vemo._x;
    x.VemoUninit(this._ctx);
    x.free(this._pcm);
    x.free(this._out);
    x.free(this._levelsAt);
    x.free(this._planes);
    this._ctx = 0;
  }
}
