// Types of vemo.mjs: the vemo graphic equalizer in WebAssembly.

/** A value the library (or this module) refuses; wrong types throw TypeError. */
export class VemoError extends Error {
  name: 'VemoError';
  /** The argument refused, e.g. 'rate', 'levels[3]'. */
  argument: string;
}

export const version: string;

/** Whether this engine runs the SIMD128 module. */
export function simd128Supported(): boolean;

export interface LoadOptions {
  /** true: SIMD128 or throw; false: scalar; 'auto' (default): SIMD128 where validated. */
  simd?: boolean | 'auto';
}

/** Loads the library (one WebAssembly instance per call). */
export function loadVemo(options?: LoadOptions): Promise<Vemo>;
/** The same, compiled synchronously (AudioWorklet processors). */
export function loadVemoSync(options?: LoadOptions): Vemo;

export interface EqualizerOptions {
  /** Band layout: 10, 15, 25 or 31 (default 10); 22050 Hz runs 10. */
  bands?: number;
  /** Sample rate, Hz (default 44100): one of `vemo.rates`. */
  rate?: number;
  /** 1 or 2 (interleaved left, right); default 2. */
  channels?: number;
  /** Built-in level curve 0 to 4; -1 or null (default) for every band at 0. */
  preset?: number | null;
}

/** Library levels: the library's own scale, not dB at the output. */
export interface Levels {
  preamp?: number;
  levels?: ArrayLike<number>;
}

/** dB measured at the band centres, matched through vemo_match. */
export interface Target {
  target: ArrayLike<number>;
  /** Overall gain in dB added to every target (default 0). */
  targetPreamp?: number;
}

/** A whole curve: dB measured at rising frequencies (Hz), as `response()` gives. */
export interface Curve {
  hz: ArrayLike<number>;
  db: ArrayLike<number>;
}

/** A whole curve, matched through vemo_match. */
export interface CurveTarget {
  /** Joined by straight lines in dB over log frequency, flat beyond its ends. */
  curve: Curve;
  /** Overall gain in dB added to the curve (default 0). */
  targetPreamp?: number;
  /** 'minimax' (default): the least worst error; 'rms': the least RMS error. */
  fit?: 'minimax' | 'rms';
}

export interface Match {
  /** Library levels found (may go beyond ±maxLevel: -60..+60, preamp -100..+100). */
  preamp: number;
  levels: number[];
  /** Largest difference at a compared point (a band centre, or along the curve), dB. */
  worstErrorDb: number;
  /** Root mean square of the differences there, dB. */
  rmsErrorDb: number;
  /** Proven: no levels come closer than this (0 when nothing is proven). */
  boundDb: number;
  /** Whether the worst difference is within `vemo.matchTolerance` (0.25 dB). */
  withinTolerance: boolean;
  /** Proven beyond what the bands can reach (then see boundDb). */
  beyond: boolean;
}

export interface Response {
  /** Frequencies, Hz: 48 per octave from 20 Hz to half the rate. */
  hz: Float64Array;
  /** Measured magnitude at each, dB. */
  db: Float64Array;
}

export interface Vemo {
  readonly variant: 'simd128' | 'scalar';
  /** The kernel VemoDo runs: 'simd128' or the plain frame loop. */
  readonly kernel: 'simd128' | 'plain';
  /** Sample rates the module runs, Hz: the library's six and 88200, 96000, 176400, 192000. */
  readonly rates: readonly number[];
  /** Band counts that have a layout: 10, 15, 25, 31. */
  readonly layouts: readonly number[];
  /** The range of levels and targets: -maxLevel..+maxLevel. */
  readonly maxLevel: number;
  /** The preamplifier map's rate: a level's factor is a constant times exp(preampRate * level). */
  readonly preampRate: number;
  /** The five presets' fifteen levels each, lowest band first. */
  readonly presets: readonly (readonly number[])[];
  readonly matchTolerance: number;
  runningBands(bands: number, rate: number): number;
  centres(bands: number, rate: number): number[];
  /** Float samples (-1..1) to 16 bits: x 32768, ties to even, saturated, NaN 0. */
  quantize(floats: Float32Array): Int16Array;
  match(options: { bands?: number; rate?: number } & Target): Match;
  /** Compared from 20 Hz to 0.45 x the rate. */
  matchCurve(options: { bands?: number; rate?: number } & CurveTarget): Match;
  response(options?: { bands?: number; rate?: number; preset?: number } & (Levels | Partial<Target> | Partial<CurveTarget>)): Response;
  createEqualizer(options?: EqualizerOptions): Equalizer;
}

export interface Equalizer {
  /** Bands that run (10 at 22050 Hz). */
  readonly bands: number;
  readonly rate: number;
  readonly channels: number;
  readonly preset: number;
  readonly centres: number[];
  /** The levels that run now. */
  readonly setting: { preamp: number; levels: number[] };
  set(setting: Levels): null;
  set(setting: Target | CurveTarget): Match;
  /** In place, as VemoDo; whole frames only. */
  process(samples: Int16Array): Int16Array;
  /** As VemoDo_Float: floats in the 16-bit scale, unclipped. */
  processFloat(samples: Int16Array, output?: Float32Array): Float32Array;
  /**
   * Web Audio planar floats in place (at most 128 frames): quantized, equalized, / 32768.
   * Bypassed, the planes keep their input and the equalizer runs on aside (no gap when
   * switched back). Allocates nothing: an AudioWorklet's process() may call it.
   */
  processPlanar(left: Float32Array, right?: Float32Array, bypass?: boolean): void;
  /**
   * Each channel's peak since the last call into `peaks` (at least `channels` values) of
   * what processPlanar wrote or passed; returns the samples beyond full scale. Allocates nothing.
   */
  readMeter(peaks: Float32Array): number;
  /** The measured response of the levels that run now. */
  response(): Response;
  free(): void;
}
