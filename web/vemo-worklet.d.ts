// vemo-worklet.mjs registers the AudioWorklet processor 'vemo-eq'; it
// exports nothing. These are its options and messages.

/** processorOptions of `new AudioWorkletNode(context, 'vemo-eq', ...)`. */
export interface VemoEqProcessorOptions {
  /** 10, 15, 25 or 31 (default 10). The rate is the context's. */
  bands?: number;
  /** 1 or 2 (default 2); give the node outputChannelCount: [channels]. */
  channels?: number;
  /** 0 to 4, or -1 (default) for flat. */
  preset?: number;
  /** Library levels. */
  preamp?: number;
  levels?: number[];
  /** Or dB measured at the band centres, through vemo_match. */
  target?: number[];
  /** Or a whole curve, through vemo_match (see Vemo.matchCurve). */
  curve?: { hz: ArrayLike<number>; db: ArrayLike<number> };
  fit?: 'minimax' | 'rms';
  targetPreamp?: number;
  /** The module: true SIMD128 (or an error), false scalar, 'auto' (default) SIMD128 where validated. */
  simd?: boolean | 'auto';
  /** Start with the equalizer out (the input passes unchanged). */
  bypass?: boolean;
}

/** Messages to the node's port. */
export type VemoEqCommand =
  | { type: 'set'; preamp?: number; levels?: number[] }
  | { type: 'set'; target: number[]; targetPreamp?: number }
  | { type: 'set'; curve: { hz: ArrayLike<number>; db: ArrayLike<number> }; targetPreamp?: number; fit?: 'minimax' | 'rms' }
  | { type: 'bypass'; bypass: boolean }
  /** Done with the node: the processor stops for good (silence) and frees its equalizer. */
  | { type: 'end' };

/** Messages from the node's port. */
export type VemoEqEvent =
  | { type: 'ready'; kernel: 'simd128' | 'plain'; rate: number; bands: number; setting: { preamp: number; levels: number[] } }
  | { type: 'set'; setting: { preamp: number; levels: number[] }; found: null | import('./vemo.mjs').Match }
  /** About every 50 ms: each channel's peak of the output (1 is full scale), samples beyond it. */
  | { type: 'meter'; peak: Float32Array; clipped: number }
  | { type: 'error'; name: string; message: string };
