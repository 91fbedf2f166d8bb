// The page: choose a setting, see its measured response, hear it through
// the 'vemo-eq' worklet, take it to the other layers.
import { loadVemo } from './vemo.mjs';
import { lv2Preset, pipewireSnippet, pythonSnippet, vemoEqCommand } from './exports.mjs';

const vemo = await loadVemo();
const $ = (id) => document.getElementById(id);
const MAX = vemo.maxLevel;
const STEP = 0.5;

// ---------------------------------------------------------------- state

const state = { bands: 10, rate: 44100, channels: 2, mode: 'levels', preamp: 0, levels: [], preset: null };

const clampLevel = (v) => Math.max(-MAX, Math.min(MAX, Math.round(v / STEP) * STEP));

// The levels found for the dB sliders (the last fit, kept while the
// setting stays).
let lastFit = { key: '', found: null };
function matched() {
  const key = JSON.stringify([state.bands, state.rate, state.preamp, state.levels]);
  if (lastFit.key !== key) {
    lastFit = { key, found: vemo.match({ bands: state.bands, rate: state.rate, target: state.levels, targetPreamp: state.preamp }) };
  }
  return lastFit.found;
}

// The library levels that run: the sliders', or those found for them.
function runningLevels() {
  if (state.mode !== 'db') return { preamp: state.preamp, levels: state.levels };
  const m = matched();
  return { preamp: m.preamp, levels: m.levels };
}

function running() {
  return vemo.runningBands(state.bands, state.rate);
}

function fitLevels() {
  const n = running();
  state.levels = Array.from({ length: n }, (_, i) => state.levels[i] ?? 0);
}

function readHash() {
  const p = new URLSearchParams(location.hash.slice(1));
  const int = (k, ok) => {
    const v = Number(p.get(k));
    return p.has(k) && Number.isInteger(v) && ok(v) ? v : undefined;
  };
  state.bands = int('bands', (v) => vemo.layouts.includes(v)) ?? state.bands;
  state.rate = int('rate', (v) => vemo.rates.includes(v)) ?? state.rate;
  state.channels = int('channels', (v) => v === 1 || v === 2) ?? state.channels;
  if (p.get('mode') === 'db' || p.get('mode') === 'levels') state.mode = p.get('mode');
  const pre = Number(p.get('preamp'));
  if (p.has('preamp') && Number.isFinite(pre)) state.preamp = clampLevel(pre);
  if (p.has('levels')) {
    state.levels = p.get('levels').split(',').map((s) => (Number.isFinite(Number(s)) ? clampLevel(Number(s)) : 0));
  }
  fitLevels();
}

function writeHash() {
  const p = new URLSearchParams({
    bands: state.bands, rate: state.rate, channels: state.channels, mode: state.mode,
    preamp: state.preamp, levels: state.levels.join(','),
  });
  history.replaceState(null, '', `#${p}`);
}

// ---------------------------------------------------------------- controls

function hzLabel(hz) {
  return hz >= 1000 ? `${Math.round(hz / 100) / 10}k` : `${Math.round(hz * 10) / 10}`;
}

function unitWord() {
  return state.mode === 'db' ? 'dB' : '';
}

function valueText(v) {
  const s = `${v > 0 ? '+' : ''}${v}`;
  return state.mode === 'db' ? `${s} dB` : s;
}

function buildSettings() {
  $('bands').innerHTML = vemo.layouts.map((b) => `<option value="${b}">${b} bands</option>`).join('');
  $('rate').innerHTML = vemo.rates.map((r) => `<option value="${r}">${r} Hz</option>`).join('');
  const presets = document.querySelector('.presets');
  vemo.presets.forEach((_, p) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.preset = p;
    b.textContent = `Preset ${p}`;
    presets.append(b);
  });
  presets.addEventListener('click', (e) => {
    const p = e.target.dataset?.preset;
    if (p !== undefined) applyPreset(Number(p));
  });
  for (const id of ['bands', 'rate', 'channels']) {
    $(id).addEventListener('change', () => {
      state[id] = Number($(id).value);
      fitLevels();
      buildSliders();
      changed({ audio: id !== 'bands' ? 'rebuild' : 'rebuild' });
    });
  }
  document.querySelectorAll('input[name=mode]').forEach((r) =>
    r.addEventListener('change', () => switchMode(r.value))
  );
}

function syncSettings() {
  $('bands').value = state.bands;
  $('rate').value = state.rate;
  $('channels').value = state.channels;
  document.querySelector(`input[name=mode][value=${state.mode}]`).checked = true;
  document.querySelectorAll('.presets button').forEach((b) =>
    b.classList.toggle('active', Number(b.dataset.preset) === state.preset)
  );
}

function slider(id, label, title, value) {
  const box = document.createElement('div');
  box.className = `slider${id === 'preamp' ? ' preamp' : ''}`;
  box.innerHTML = `<output id="${id}-value" for="${id}"></output>
    <input type="range" id="${id}" min="${-MAX}" max="${MAX}" step="${STEP}" value="${value}">
    <label for="${id}" title="${title}">${label}</label>`;
  const input = box.querySelector('input');
  input.setAttribute('aria-label', title);
  return box;
}

function buildSliders() {
  const row = $('sliders');
  row.replaceChildren();
  const db = state.mode === 'db';
  row.append(slider('preamp', db ? 'gain' : 'preamp', db ? 'Overall gain, dB' : 'Preamplifier level', state.preamp));
  vemo.centres(state.bands, state.rate).forEach((hz, b) => {
    const what = db ? `Response at ${hzLabel(hz)} Hz, dB` : `Level of the ${hzLabel(hz)} Hz band`;
    row.append(slider(`band${b}`, hzLabel(hz), what, state.levels[b]));
  });
  row.querySelectorAll('input').forEach((input) => {
    input.addEventListener('input', () => {
      const v = Number(input.value);
      if (input.id === 'preamp') state.preamp = v;
      else state.levels[Number(input.id.slice(4))] = v;
      state.preset = null;
      changed({ audio: 'set' });
    });
  });
  $('units').textContent = db
    ? '— the response wanted at each centre, in dB measured at the output (found through vemo_match)'
    : "— the library's levels (not dB at the output; the curve shows what they measure)";
  syncSliders();
}

function syncSliders() {
  const set = (id, v) => {
    const input = $(id);
    input.value = v;
    input.setAttribute('aria-valuetext', valueText(v));
    $(`${id}-value`).textContent = `${v > 0 ? '+' : ''}${v}`;
  };
  set('preamp', state.preamp);
  state.levels.forEach((v, b) => set(`band${b}`, v));
}

// The response (dB) of the current setting at each band centre.
function responseAtCentres(curve) {
  return vemo.centres(state.bands, state.rate).map((hz) => {
    let i = 0;
    while (i < curve.hz.length - 1 && curve.hz[i + 1] < hz) ++i;
    const t = (hz - curve.hz[i]) / (curve.hz[i + 1] - curve.hz[i] || 1);
    return curve.db[i] + (curve.db[i + 1] - curve.db[i]) * Math.min(1, Math.max(0, t));
  });
}

function applyPreset(p) {
  const levels = p >= 0 ? vemo.presets[p] : [];
  const asLevels = Array.from({ length: running() }, (_, i) => levels[i] ?? 0);
  if (state.mode === 'db') {
    const curve = vemo.response({ bands: state.bands, rate: state.rate, preamp: 0, levels: asLevels });
    state.levels = responseAtCentres(curve).map(clampLevel);
  } else {
    state.levels = asLevels;
  }
  state.preamp = 0;
  state.preset = p;
  syncSliders();
  changed({ audio: 'set' });
}

function switchMode(mode) {
  if (mode === state.mode) return;
  if (mode === 'db') {
    const curve = vemo.response({ bands: state.bands, rate: state.rate, preamp: state.preamp, levels: state.levels });
    state.levels = responseAtCentres(curve).map(clampLevel);
    state.preamp = 0;
  } else {
    const m = vemo.match({ bands: state.bands, rate: state.rate, target: state.levels, targetPreamp: state.preamp });
    state.levels = m.levels.map(clampLevel);
    state.preamp = clampLevel(m.preamp);
  }
  state.mode = mode;
  buildSliders();
  changed({ audio: 'set' });
}

// ---------------------------------------------------------------- the curve

const W = 900, H = 300, LEFT = 44, RIGHT = 12, TOP = 12, BOTTOM = 26, DB = 24;

function drawResponse() {
  const nyquist = state.rate / 2;
  const x = (hz) => LEFT + ((W - LEFT - RIGHT) * Math.log(hz / 20)) / Math.log(nyquist / 20);
  const y = (db) => TOP + ((H - TOP - BOTTOM) * (DB - Math.max(-DB, Math.min(DB, db)))) / (2 * DB);
  let curve, note;
  if (state.mode === 'db') {
    const m = matched();
    curve = vemo.response({ bands: state.bands, rate: state.rate, preamp: m.preamp, levels: m.levels });
    note = m.withinTolerance
      ? `— matched within ${m.worstErrorDb.toFixed(2)} dB at every centre`
      : `— the closest fit is ${m.worstErrorDb.toFixed(2)} dB off at its worst centre`;
  } else {
    curve = vemo.response({ bands: state.bands, rate: state.rate, preamp: state.preamp, levels: state.levels });
    note = '— on the engine itself; dots: the level each band is set to';
  }
  $('curve-note').textContent = note;
  const parts = [];
  for (let db = -DB; db <= DB; db += 6) {
    parts.push(`<line class="${db === 0 ? 'zero' : 'grid'}" x1="${LEFT}" x2="${W - RIGHT}" y1="${y(db)}" y2="${y(db)}"/>`);
    parts.push(`<text class="axis" x="${LEFT - 6}" y="${y(db) + 4}" text-anchor="end">${db > 0 ? '+' : ''}${db}</text>`);
  }
  for (const hz of [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
    if (hz > nyquist) continue;
    parts.push(`<line class="grid" x1="${x(hz)}" x2="${x(hz)}" y1="${TOP}" y2="${H - BOTTOM}"/>`);
    parts.push(`<text class="axis" x="${x(hz)}" y="${H - 8}" text-anchor="middle">${hzLabel(hz)}</text>`);
  }
  parts.push(`<text class="axis" x="${W - RIGHT}" y="${TOP + 10}" text-anchor="end">dB · Hz</text>`);
  const centres = vemo.centres(state.bands, state.rate);
  centres.forEach((hz) => parts.push(`<line class="centre-line" x1="${x(hz)}" x2="${x(hz)}" y1="${TOP}" y2="${H - BOTTOM}"/>`));
  let d = '';
  curve.hz.forEach((hz, i) => (d += `${i ? 'L' : 'M'}${x(hz).toFixed(1)},${y(curve.db[i]).toFixed(1)}`));
  parts.push(`<path class="curve" d="${d}"/>`);
  centres.forEach((hz, b) => {
    const v = state.mode === 'db' ? state.levels[b] + state.preamp : state.levels[b];
    parts.push(`<circle class="centre" cx="${x(hz)}" cy="${y(v)}" r="4"><title>${hzLabel(hz)} Hz: ${valueText(state.levels[b])}</title></circle>`);
  });
  $('response').innerHTML = `<desc id="response-desc">Measured magnitude response, dB over frequency</desc>${parts.join('')}`;
}

// ---------------------------------------------------------------- exports

const EXPORTS = [
  ['vemo-eq', 'vemo-eq command line', vemoEqCommand],
  ['pipewire', 'PipeWire filter-chain (e.g. ~/.config/pipewire/pipewire.conf.d/vemo-eq.conf)', pipewireSnippet],
  ['lv2', 'LV2 preset (Turtle)', lv2Preset],
  ['python', 'Python', pythonSnippet],
];

function buildExports() {
  $('exports').innerHTML = EXPORTS.map(([id, title]) => `<section class="export" id="export-${id}">
      <header><h3 id="export-${id}-title">${title}</h3>
      <button type="button" data-copy="${id}" aria-describedby="export-${id}-title">Copy</button></header>
      <pre tabindex="0" aria-labelledby="export-${id}-title"></pre></section>`).join('');
  $('exports').addEventListener('click', async (e) => {
    const id = e.target.dataset?.copy;
    if (!id) return;
    const text = document.querySelector(`#export-${id} pre`).textContent;
    try {
      await navigator.clipboard.writeText(text);
      e.target.textContent = 'Copied';
    } catch {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(`#export-${id} pre`));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      e.target.textContent = 'Selected';
    }
    setTimeout(() => (e.target.textContent = 'Copy'), 1500);
  });
}

// In dB mode, the library levels found for the sliders.
function renderRunning() {
  const line = $('running');
  line.hidden = state.mode !== 'db';
  if (line.hidden) return;
  const run = runningLevels();
  const text = (v) => `${v > 0 ? '+' : v < 0 ? '−' : ''}${Math.abs(v).toFixed(2)}`;
  line.textContent = `Library levels that run (found by vemo_match): preamp ${text(run.preamp)}; ` +
    run.levels.map(text).join(', ');
}

function renderExports() {
  renderRunning();
  const s = { ...state, run: runningLevels() };
  for (const [id, , make] of EXPORTS) document.querySelector(`#export-${id} pre`).textContent = make(s, MAX);
}

// ---------------------------------------------------------------- audio

const audio = { context: null, node: null, source: null, buffer: null, playing: false, clipUntil: 0 };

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
      const envelope = 0.5 + 0.5 * Math.sin(2 * Math.PI * t / seconds * 3);
      data[i] = 0.18 * v * (0.6 + 0.4 * envelope) + 0.6 * pink;
    }
  }
  return buffer;
}

// The levels that run, found here (the worklet then fits nothing on the
// audio thread); levels beyond the range set() takes go as the target, which
// the worklet's module fits to the same levels.
function workletSetting() {
  const run = runningLevels();
  if ([run.preamp, ...run.levels].every((v) => Math.abs(v) <= MAX)) return run;
  return { target: state.levels, targetPreamp: state.preamp };
}

async function ensureGraph() {
  if (audio.context && audio.context.sampleRate === state.rate && audio.node?.channels === state.channels
      && audio.node?.bands === state.bands) return;
  await teardown();
  const context = new AudioContext({ sampleRate: state.rate, latencyHint: 'playback' });
  await context.audioWorklet.addModule('vemo-worklet.mjs');
  const node = new AudioWorkletNode(context, 'vemo-eq', {
    numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [state.channels],
    channelCount: state.channels, channelCountMode: 'explicit',
    processorOptions: { bands: state.bands, channels: state.channels, ...workletSetting(), bypass: !$('eq-on').checked },
  });
  node.channels = state.channels;
  node.bands = state.bands;
  node.port.onmessage = (e) => workletMessage(e.data);
  node.addEventListener('processorerror', () => say('The equalizer stopped: see the message above.'));
  node.connect(context.destination);
  audio.context = context;
  audio.node = node;
}

async function teardown() {
  stopSource();
  if (audio.context) await audio.context.close();
  audio.context = null;
  audio.node = null;
}

function say(text) {
  $('source').textContent = text;
}

function workletMessage(m) {
  if (m.type === 'meter') showMeter(m);
  else if (m.type === 'error') say(`Equalizer: ${m.message}`);
  else if (m.type === 'ready') $('engine').textContent = engineText(`worklet at ${m.rate} Hz`);
}

function showMeter({ peak, clipped }) {
  const top = Math.max(...peak, 0);
  peak.forEach((p, ch) => {
    const db = p > 0 ? 20 * Math.log10(p) : -Infinity;
    $(`bar${ch}`).style.width = `${Math.max(0, Math.min(100, ((db + 60) / 60) * 100))}%`;
  });
  if (peak.length === 1) $('bar1').style.width = $('bar0').style.width;
  const db = top > 0 ? 20 * Math.log10(top) : -Infinity;
  $('peak').textContent = Number.isFinite(db) ? `${db.toFixed(1)} dBFS` : '−∞ dBFS';
  $('meter').setAttribute('aria-valuenow', Number.isFinite(db) ? Math.max(-60, db).toFixed(0) : -60);
  const now = performance.now();
  if (clipped > 0) {
    audio.clipUntil = now + 2500;
    // dB over full scale, as a preamplifier level: the level's factor
    // doubles (+6.02 dB) every 10 units; in dB mode the gain is dB itself.
    const over = db;
    const cut = state.mode === 'db' ? over : (over * 10) / (20 * Math.log10(2));
    const suggest = Math.max(-MAX, Math.floor((state.preamp - cut) / STEP) * STEP);
    $('clip').textContent = `Clipping ${db.toFixed(1)} dB over full scale — try ${state.mode === 'db' ? 'gain' : 'preamp'} ${suggest}`;
    $('clip').hidden = false;
  } else if (now > audio.clipUntil) {
    $('clip').hidden = true;
  }
}

function stopSource() {
  if (audio.source) {
    audio.source.stop();
    audio.source.disconnect();
    audio.source = null;
  }
  audio.playing = false;
  $('play').textContent = 'Play';
  $('play').setAttribute('aria-pressed', 'false');
}

async function play() {
  if (audio.playing) {
    stopSource();
    return;
  }
  await ensureGraph();
  await audio.context.resume();
  let buffer = audio.buffer;
  if (buffer === 'test' || buffer.sampleRate !== audio.context.sampleRate) {
    buffer = buffer === 'test' ? testSignal(audio.context.sampleRate) : buffer;
  }
  const source = new AudioBufferSourceNode(audio.context, { buffer, loop: true });
  source.connect(audio.node);
  source.start();
  audio.source = source;
  audio.playing = true;
  $('play').textContent = 'Stop';
  $('play').setAttribute('aria-pressed', 'true');
}

function buildAudio() {
  $('test-signal').addEventListener('click', () => {
    audio.buffer = 'test';
    say('Test signal: a chord over pink noise, looped.');
    $('play').disabled = false;
  });
  $('file').addEventListener('change', async () => {
    const file = $('file').files[0];
    if (!file) return;
    say(`Decoding ${file.name}…`);
    try {
      const decoder = new OfflineAudioContext(2, 1, state.rate);
      audio.buffer = await decoder.decodeAudioData(await file.arrayBuffer());
      say(`${file.name}: ${audio.buffer.duration.toFixed(1)} s, ${audio.buffer.numberOfChannels} channel(s), looped.`);
      $('play').disabled = false;
    } catch (e) {
      say(`${file.name}: not audio this browser can decode (${e.message}).`);
    }
  });
  $('play').addEventListener('click', () => play().catch((e) => say(`Cannot play: ${e.message}`)));
  $('eq-on').addEventListener('change', () =>
    audio.node?.port.postMessage({ type: 'bypass', bypass: !$('eq-on').checked })
  );
}

// ---------------------------------------------------------------- updates

let pending = null;
function changed({ audio: what } = {}) {
  syncSettings();
  writeHash();
  renderExports();
  if (what === 'rebuild' && audio.context) {
    const wasPlaying = audio.playing;
    teardown().then(() => (wasPlaying ? play() : null));
  } else if (audio.node) {
    audio.node.port.postMessage({ type: 'set', ...workletSetting() });
  }
  if (pending === null) {
    pending = requestAnimationFrame(() => {
      pending = null;
      drawResponse();
    });
  }
}

function engineText(extra) {
  const kernel = vemo.kernel === 'simd128' ? 'WebAssembly SIMD128 kernel' : 'plain WebAssembly (no SIMD128 here)';
  return `vemo ${vemo.version ?? ''} · ${kernel}${extra ? ` · ${extra}` : ''}`.replace('  ', ' ');
}

readHash();
buildSettings();
buildSliders();
buildExports();
buildAudio();
$('engine').textContent = engineText();
syncSettings();
renderExports();
drawResponse();
writeHash();
window.addEventListener('hashchange', () => {
  readHash();
  buildSliders();
  changed({ audio: 'rebuild' });
});
document.documentElement.dataset.ready = 'true';
