// The AudioWorklet processor 'vemo-eq': vemo on the audio thread, at the
// context's own rate.
//
//   await context.audioWorklet.addModule('/vemo-worklet.mjs');
//   const eq = new AudioWorkletNode(context, 'vemo-eq', {
//     outputChannelCount: [2],
//     processorOptions: { bands: 10, channels: 2, preset: 4, preamp: -3, levels: [6, 6, 3] },
//   });
//   eq.port.postMessage({ type: 'set', preamp: -2, levels: [...] });   // or { type: 'set', target: [...] }
//   eq.port.postMessage({ type: 'bypass', bypass: true });            // A/B, without a gap
//   eq.port.postMessage({ type: 'end' });  // done with it: the processor stops and frees its equalizer
//   eq.port.onmessage = (e) => ...  // { type: 'ready' | 'meter' | 'set' | 'error', ... }
//
// Each block of input is quantized to 16 bits (x 32768, ties to even,
// saturated), equalized by VemoDo_Float and divided by 32768: the output is
// the library's float output on the quantized input, exactly. A rate the
// library refuses posts { type: 'error', name: 'VemoError', message } and
// fails the processor (the node's 'processorerror' event). A target or a
// curve is fitted on the audio thread (a few milliseconds, at worst some
// hundred at 31 bands): for changes
// while playing, find the levels with vemo.match on the main thread and send
// those, as the page does.
import { loadVemoSync } from './vemo.mjs';

// Meter messages, about every 50 ms.
const METER_QUANTA = Math.max(1, Math.round((0.05 * sampleRate) / 128));
const NO_INPUT = Object.freeze([]);

// process() allocates nothing: the planes it equalizes in are the output's
// own (or, for an output of fewer channels, buffers of its own), and the one
// meter message is made once and posted again and again (the port sends a
// copy).
class VemoEqProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options?.processorOptions ?? {};
    this.channels = o.channels ?? 2;
    try {
      const vemo = loadVemoSync({ simd: o.simd ?? 'auto' });
      this.eq = vemo.createEqualizer({ bands: o.bands ?? 10, rate: sampleRate, channels: this.channels,
                                       preset: o.preset ?? -1 });
      this.apply(o);
      this.port.postMessage({ type: 'ready', kernel: vemo.kernel, rate: sampleRate, bands: this.eq.bands,
                              setting: this.eq.setting });
    } catch (e) {
      this.port.postMessage({ type: 'error', name: e.name, message: e.message });
      throw e;
    }
    this.bypass = o.bypass === true;
    this.scratch = this.planes(128);
    this.meter = { type: 'meter', peak: new Float32Array(this.channels), clipped: 0 };
    this.quanta = 0;
    this.port.onmessage = (event) => this.message(event.data);
  }

  planes(frames) {
    return Array.from({ length: this.channels }, () => new Float32Array(frames));
  }

  // { preamp, levels }, { target, targetPreamp } or { curve, targetPreamp, fit }.
  apply(m) {
    if (m.curve !== undefined) return this.eq.set({ curve: m.curve, targetPreamp: m.targetPreamp, fit: m.fit });
    if (m.target !== undefined) return this.eq.set({ target: m.target, targetPreamp: m.targetPreamp });
    if (m.preamp !== undefined || m.levels !== undefined) return this.eq.set({ preamp: m.preamp, levels: m.levels });
    return null;
  }

  message(m) {
    if (this.ended) return;
    try {
      if (m?.type === 'set') {
        const found = this.apply(m);
        this.port.postMessage({ type: 'set', setting: this.eq.setting, found });
      } else if (m?.type === 'bypass') {
        this.bypass = m.bypass === true;
      } else if (m?.type === 'end') {
        this.ended = true;
      }
    } catch (e) {
      this.port.postMessage({ type: 'error', name: e.name, message: e.message });
    }
  }

  process(inputs, outputs) {
    if (this.ended) {
      if (this.eq) this.eq.free();
      this.eq = null;
      return false; // the node may go
    }
    const input = inputs[0] ?? NO_INPUT, output = outputs[0];
    const frames = output[0].length, channels = this.channels;
    // An output of fewer channels than the equalizer's: it runs in buffers
    // of its own.
    let planes = output;
    if (output.length < channels) {
      if (this.scratch[0].length !== frames) this.scratch = this.planes(frames);
      planes = this.scratch;
    }
    for (let ch = 0; ch < channels; ++ch) {
      // Web Audio mixes the input to the node's channel count; no input is silence.
      if (input.length > 0) planes[ch].set(input[ch < input.length ? ch : input.length - 1]);
      else planes[ch].fill(0);
    }
    // Bypassed, the planes keep the input and the equalizer runs on aside,
    // so that switching back is seamless.
    this.eq.processPlanar(planes[0], channels === 2 ? planes[1] : undefined, this.bypass);
    if (planes !== output) for (let ch = 0; ch < output.length; ++ch) output[ch].set(planes[ch]);
    for (let ch = channels; ch < output.length; ++ch) output[ch].set(output[0]);
    if (++this.quanta >= METER_QUANTA) {
      this.meter.clipped = this.eq.readMeter(this.meter.peak);
      this.port.postMessage(this.meter);
      this.quanta = 0;
    }
    return true;
  }
}

registerProcessor('vemo-eq', VemoEqProcessor);
