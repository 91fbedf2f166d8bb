// The page's sound: the built-in test signal or a local file, played
// through the 'vemo-eq' worklet at the page's rate, with the equalizer in
// or out (A/B) and its meter.
//
// A file streams through a media element (MediaElementAudioSourceNode), so
// its length costs no memory and playing starts at once; the browser
// converts its rate to the context's and Web Audio mixes its channels to the
// equalizer's ("speakers" mixing: 5.1 to stereo, stereo to mono).

// What a file's header says: { rate, channels } for WAV and FLAC, else null.
export async function describeFile(file) {
  const b = new DataView(await file.slice(0, 4096).arrayBuffer());
  const tag = (at) => (at + 4 <= b.byteLength ? String.fromCharCode(...new Uint8Array(b.buffer, at, 4)) : '');
  if (tag(0) === 'RIFF' && tag(8) === 'WAVE') {
    for (let at = 12; at + 8 <= b.byteLength; at += 8 + b.getUint32(at + 4, true) + (b.getUint32(at + 4, true) & 1)) {
      if (tag(at) === 'fmt ' && at + 16 <= b.byteLength) {
        return { channels: b.getUint16(at + 10, true), rate: b.getUint32(at + 12, true) };
      }
    }
  }
  // STREAMINFO, the first metadata block: 20 bits of rate, 3 of channels - 1.
  if (tag(0) === 'fLaC' && b.byteLength >= 21) {
    const rate = (b.getUint8(18) << 12) | (b.getUint8(19) << 4) | (b.getUint8(20) >> 4);
    return { rate, channels: ((b.getUint8(20) >> 1) & 7) + 1 };
  }
  return null;
}

// A chord over pink noise, six seconds, stereo.
function testSignal(rate) {
  const seconds = 6, frames = seconds * rate;
  const buffer = new AudioBuffer({ numberOfChannels: 2, length: frames, sampleRate: rate });
  const notes = [55, 110, 165, 220, 330, 440, 660, 880, 1760, 3520, 7040];
  let seed = 1;
  for (let ch = 0; ch < 2; ++ch) {
    const data = buffer.getChannelData(ch);
    let pink = 0;
    for (let i = 0; i < frames; ++i) {
      const t = i / rate;
      let v = 0;
      notes.forEach((f, k) => (v += Math.sin(2 * Math.PI * f * t + k + ch) / (k + 2)));
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      pink = 0.97 * pink + 0.03 * (seed / 2 ** 31 - 1);
      const envelope = 0.5 + 0.5 * Math.sin(((2 * Math.PI * t) / seconds) * 3);
      data[i] = 0.18 * v * (0.6 + 0.4 * envelope) + 0.6 * pink;
    }
  }
  return buffer;
}

export class Player {
  // on: { message(m) for the worklet's messages, stopped(why) }.
  constructor(on) {
    this.on = on;
    this.context = null;
    this.node = null;
    this.source = null;
    this.element = null;
    this.sound = null; // { kind: 'test' } or { kind: 'file', url, name }
    this.position = 0; // where a file was stopped, s
    this.playing = false;
  }

  useTestSignal() {
    this.stop();
    this.forgetFile();
    this.sound = { kind: 'test' };
  }

  useFile(file) {
    this.stop();
    this.forgetFile();
    this.sound = { kind: 'file', url: URL.createObjectURL(file), name: file.name };
    this.position = 0;
  }

  forgetFile() {
    if (this.sound?.kind === 'file') URL.revokeObjectURL(this.sound.url);
  }

  // The file's length, s (NaN when the browser cannot play it): loads its
  // header only.
  fileDuration() {
    return new Promise((resolve) => {
      const probe = new Audio();
      probe.preload = 'metadata';
      probe.onloadedmetadata = () => resolve(probe.duration);
      probe.onerror = () => resolve(NaN);
      probe.src = this.sound.url;
    });
  }

  // The graph for `setting` ({ rate, bands, channels, worklet, bypass }):
  // a context at the rate (made again only when the rate changes) and a
  // vemo-eq node for the bands and channels.
  async graph(setting) {
    if (this.context && this.context.sampleRate !== setting.rate) await this.close();
    if (!this.context) {
      this.context = new AudioContext({ sampleRate: setting.rate, latencyHint: 'playback' });
      await this.context.audioWorklet.addModule('vemo-worklet.mjs');
    }
    const n = this.node;
    if (n && n.bands === setting.bands && n.channels === setting.channels) return;
    const node = new AudioWorkletNode(this.context, 'vemo-eq', {
      numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [setting.channels],
      channelCount: setting.channels, channelCountMode: 'explicit', channelInterpretation: 'speakers',
      processorOptions: { bands: setting.bands, channels: setting.channels, ...setting.worklet, bypass: setting.bypass },
    });
    node.bands = setting.bands;
    node.channels = setting.channels;
    node.port.onmessage = (e) => this.on.message(e.data);
    node.addEventListener('processorerror', () => this.on.stopped('The equalizer stopped: see the message above.'));
    node.connect(this.context.destination);
    // A new layout while playing: the sound moves over to the new node.
    if (this.source) {
      this.source.disconnect();
      this.source.connect(node);
    }
    if (n) {
      // The old node stops (its meters would say it hears nothing).
      n.port.onmessage = null;
      n.port.postMessage({ type: 'end' });
      n.disconnect();
    }
    this.node = node;
  }

  async play(setting) {
    await this.graph(setting);
    await this.context.resume();
    if (this.sound.kind === 'test') {
      const source = new AudioBufferSourceNode(this.context, { buffer: testSignal(this.context.sampleRate), loop: true });
      source.connect(this.node);
      source.start();
      this.source = source;
    } else {
      // A media element serves one context only: a new one each time.
      const element = new Audio(this.sound.url);
      element.loop = true;
      element.currentTime = this.position;
      this.source = this.context.createMediaElementSource(element);
      this.source.connect(this.node);
      this.element = element;
      await element.play();
    }
    this.playing = true;
  }

  stop() {
    if (this.element) {
      this.position = this.element.currentTime;
      this.element.pause();
      this.element = null;
    } else {
      this.source?.stop();
    }
    this.source?.disconnect();
    this.source = null;
    this.playing = false;
  }

  async close() {
    this.stop();
    const context = this.context;
    this.context = null;
    this.node = null;
    await context?.close();
  }

  // A new setting while playing: the rate needs a new context (a short
  // gap; a file goes on where it was), the layout a new node.
  async change(setting) {
    if (!this.context) return;
    if (this.context.sampleRate === setting.rate) return this.graph(setting);
    const wasPlaying = this.playing;
    await this.close();
    if (wasPlaying) await this.play(setting);
  }

  set(worklet) {
    this.node?.port.postMessage({ type: 'set', ...worklet });
  }

  bypass(on) {
    this.node?.port.postMessage({ type: 'bypass', bypass: on });
  }
}
