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
//   eq.port.onmessage = (e) => ...  // { type: 'ready' | 'meter' | 'set' | 'error', ... }
//
// Each block of input is quantized to 16 bits (x 32768, ties to even,
// saturated), equalized by VemoDo_Float and divided by 32768: the output is
// the library's float output on the quantized input, exactly. A rate the
// library refuses posts { type: 'error', name: 'VemoError', message } and
// fails the processor (the node's 'processorerror' event).
import { loadVemoSync } from './vemo.mjs';

// Meter messages, about every 50 ms.
const METER_QUANTA = Math.max(1, Math.round((0.05 * sampleRate) / 128));

class VemoEqProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options?.processorOptions ?? {};
    this.channels = o.channels ?? 2;
    try {
      const vemo = loadVemoSync();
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
    this.scratch = [new Float32Array(128), new Float32Array(128)];
    this.peak = [0, 0];
    this.clipped = 0;
    this.quanta = 0;
    this.port.onmessage = (event) => this.message(event.data);
  }

  // { preamp, levels } or { target, targetPreamp }.
  apply(m) {
    if (m.target !== undefined) return this.eq.set({ target: m.target, targetPreamp: m.targetPreamp });
    if (m.preamp !== undefined || m.levels !== undefined) return this.eq.set({ preamp: m.preamp, levels: m.levels });
    return null;
  }

  message(m) {
    try {
      if (m?.type === 'set') {
        const found = this.apply(m);
        this.port.postMessage({ type: 'set', setting: this.eq.setting, found });
      } else if (m?.type === 'bypass') {
        this.bypass = m.bypass === true;
      }
    } catch (e) {
      this.port.postMessage({ type: 'error', name: e.name, message: e.message });
    }
  }

  process(inputs, outputs) {
    const input = inputs[0] ?? [], output = outputs[0];
    const frames = output[0].length;
    // Output channels fewer than the equalizer's: it runs in scratch buffers.
    const direct = !this.bypass && output.length >= this.channels;
    const planes = direct ? output : this.scratch;
    for (let ch = 0; ch < this.channels; ++ch) {
      // Web Audio mixes the input to the node's channel count; no input is silence.
      const from = input[Math.min(ch, input.length - 1)];
      if (from) planes[ch].set(from);
      else planes[ch].fill(0);
      if (this.bypass && output[ch]) output[ch].set(planes[ch]);
    }
    // Bypassed, the equalizer runs on aside, so that switching back is seamless.
    this.eq.processPlanar(planes[0].subarray(0, frames), this.channels === 2 ? planes[1].subarray(0, frames) : undefined);
    if (!direct && !this.bypass) for (let ch = 0; ch < output.length && ch < this.channels; ++ch) output[ch].set(planes[ch]);
    for (let ch = 0; ch < output.length; ++ch) {
      const out = output[ch];
      if (ch >= this.channels) {
        out.set(output[0]);
        continue;
      }
      let peak = this.peak[ch];
      for (let i = 0; i < frames; ++i) {
        const a = Math.abs(out[i]);
        if (a > peak) peak = a;
        if (a > 1) ++this.clipped;
      }
      this.peak[ch] = peak;
    }
    if (++this.quanta >= METER_QUANTA) {
      this.port.postMessage({ type: 'meter', peak: this.peak.slice(0, this.channels), clipped: this.clipped });
      this.peak.fill(0);
      this.clipped = 0;
      this.quanta = 0;
    }
    return true;
  }
}

registerProcessor('vemo-eq', VemoEqProcessor);
