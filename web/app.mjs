// The page: choose a setting, see its measured response, hear it through
// the 'vemo-eq' worklet, take it to the other layers.
import { loadVemo } from './vemo.mjs';
import { parseCurve } from './curve_file.mjs';
import { lv2Preset, pipewireSnippet, pythonSnippet, vemoEqCommand } from './exports.mjs';
import { Player, describeFile } from './player.mjs';

const vemo = await loadVemo();
const $ = (id) => document.getElementById(id);
const curveFitBox = $('curve-fit'); // moves into the slider row in curve mode
const MAX = vemo.maxLevel;
const STEP = 0.5;

// ---------------------------------------------------------------- state

// mode: 'levels' (the library's), 'db' (dB wanted at the centres) or
// 'curve' (a whole curve, state.curve { name, hz, db }, fitted by state.fit);
// in 'db' and 'curve' mode preamp is the overall gain in dB.
const state = { bands: 10, rate: 44100, channels: 2, mode: 'levels', preamp: 0, levels: [], preset: null,
                curve: null, fit: 'minimax' };
const measured = () => state.mode !== 'levels';
// Points of a curve the address carries (longer ones stay out of it).
const CURVE_IN_ADDRESS = 256;

const clampLevel = (v) => Math.max(-MAX, Math.min(MAX, Math.round(v / STEP) * STEP));

// The levels found for the dB sliders or the curve (the last fit, kept
// while the setting stays).
let lastFit = { key: '', found: null };
function matched() {
  const curve = state.mode === 'curve';
  const key = JSON.stringify([state.mode, state.bands, state.rate, state.preamp,
                              curve ? [state.curve.hz, state.curve.db, state.fit] : state.levels]);
  if (lastFit.key !== key) {
    const on = { bands: state.bands, rate: state.rate, targetPreamp: state.preamp };
    const found = curve ? vemo.matchCurve({ ...on, curve: state.curve, fit: state.fit })
                        : vemo.match({ ...on, target: state.levels });
    lastFit = { key, found };
  }
  return lastFit.found;
}

// The library levels that run: the sliders', or those found for them.
function runningLevels() {
  if (!measured()) return { preamp: state.preamp, levels: state.levels };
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

// A number as the address writes it (a plain decimal), else undefined: no
// hexadecimal, no empty text, nothing infinite.
function decimalIn(text) {
  if (typeof text !== 'string' || !/^\s*[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?\s*$/i.test(text)) return undefined;
  const v = Number(text);
  return Number.isFinite(v) ? v : undefined;
}

// The setting in the address; what is missing or not understood keeps its
// value (a shared address must never break the page).
function readHash() {
  const p = new URLSearchParams(location.hash.slice(1));
  const int = (k, ok) => {
    const v = decimalIn(p.get(k));
    return Number.isInteger(v) && ok(v) ? v : undefined;
  };
  state.bands = int('bands', (v) => vemo.layouts.includes(v)) ?? state.bands;
  state.rate = int('rate', (v) => vemo.rates.includes(v)) ?? state.rate;
  state.channels = int('channels', (v) => v === 1 || v === 2) ?? state.channels;
  if (p.get('mode') === 'db' || p.get('mode') === 'levels') state.mode = p.get('mode');
  const curve = curveIn(p);
  if (curve) {
    state.mode = 'curve';
    state.curve = curve;
  } else if (p.get('mode') === 'curve' && state.curve) {
    state.mode = 'curve';
  }
  if (p.get('fit') === 'minimax' || p.get('fit') === 'rms') state.fit = p.get('fit');
  const pre = decimalIn(p.get('preamp'));
  if (pre !== undefined) state.preamp = clampLevel(pre);
  if (p.has('levels')) {
    state.levels = p.get('levels').split(',', 64).map((s) => clampLevel(decimalIn(s) ?? 0));
  }
  fitLevels();
}

// A curve in the address: curve=Hz:dB,Hz:dB,... (name: curvename), rising
// frequencies above 0 Hz, values within the range; else null.
function curveIn(p) {
  if (!p.has('curve')) return null;
  const pairs = p.get('curve').split(',', CURVE_IN_ADDRESS + 1).map((pair) => pair.split(':').map(decimalIn));
  if (pairs.length === 0 || pairs.length > CURVE_IN_ADDRESS) return null;
  const ok = pairs.every(([f, v], i) => f > 0 && v !== undefined && Math.abs(v) <= MAX && (i === 0 || f > pairs[i - 1][0]));
  if (!ok) return null;
  const name = (p.get('curvename') ?? 'the shared curve').slice(0, 80);
  return { name, hz: pairs.map((q) => q[0]), db: pairs.map((q) => q[1]) };
}

function writeHash() {
  const p = new URLSearchParams({
    bands: state.bands, rate: state.rate, channels: state.channels, mode: state.mode,
    preamp: state.preamp, levels: state.levels.join(','),
  });
  if (state.mode === 'curve' && state.curve.hz.length <= CURVE_IN_ADDRESS) {
    p.set('fit', state.fit);
    p.set('curvename', state.curve.name);
    p.set('curve', state.curve.hz.map((f, i) => `${f}:${state.curve.db[i]}`).join(','));
  }
  history.replaceState(null, '', `#${p}`);
}

// ---------------------------------------------------------------- controls

// A frequency in words: "31 Hz", "1 kHz", "15.6 kHz".
function hzText(hz) {
  return hz >= 1000 ? `${Math.round(hz / 100) / 10} kHz` : `${Math.round(hz * 10) / 10} Hz`;
}

function hzLabel(hz) {
  return hz >= 1000 ? `${Math.round(hz / 100) / 10}k` : `${Math.round(hz * 10) / 10}`;
}

function valueText(v) {
  const s = `${v > 0 ? '+' : ''}${v}`;
  return measured() ? `${s} dB` : s;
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
      changed({ audio: 'rebuild' });
    });
  }
  document.querySelectorAll('input[name=mode]').forEach((r) =>
    r.addEventListener('change', () => switchMode(r.value))
  );
  $('curve-file').addEventListener('change', () => importCurve($('curve-file').files[0]));
  $('fit').addEventListener('change', () => {
    state.fit = $('fit').value;
    changed({ audio: 'set' });
  });
}

async function importCurve(file) {
  if (!file) return;
  try {
    if (file.size > 4 << 20) throw new Error('larger than 4 MB');
    const { hz, db, notes } = parseCurve(await file.text(), MAX);
    state.curve = { name: file.name.slice(0, 80), hz, db };
    state.mode = 'curve';
    state.preamp = 0;
    state.preset = null;
    $('curve-said').textContent = `${file.name}: ${hz.length} point${hz.length === 1 ? '' : 's'}, ${hzText(hz[0])} to ` +
      `${hzText(hz[hz.length - 1])}${notes.length ? `; ${notes.join('; ')}` : ''}.`;
    buildSliders();
    changed({ audio: 'set' });
  } catch (e) {
    $('curve-said').textContent = `${file.name}: not a curve (${e.message}).`;
  }
  $('curve-file').value = '';
}

function syncSettings() {
  $('bands').value = state.bands;
  $('rate').value = state.rate;
  $('channels').value = state.channels;
  document.querySelector(`input[name=mode][value=${state.mode}]`).checked = true;
  $('mode-curve').disabled = state.curve === null;
  $('fit').value = state.fit;
  document.querySelectorAll('.presets button').forEach((b) => {
    const active = Number(b.dataset.preset) === state.preset;
    b.classList.toggle('active', active);
    b.setAttribute('aria-pressed', String(active));
  });
}

function slider(id, label, title, value) {
  const box = document.createElement('div');
  box.className = `slider${id === 'preamp' ? ' preamp' : ''}`;
  // The number above the slider is for the eye: the slider's own value text
  // says it to a screen reader.
  box.innerHTML = `<output id="${id}-value" for="${id}" aria-hidden="true"></output>
    <input type="range" id="${id}" min="${-MAX}" max="${MAX}" step="${STEP}" value="${value}">
    <label for="${id}" title="${title}">${label}</label>`;
  const input = box.querySelector('input');
  input.setAttribute('aria-label', title);
  return box;
}

function buildSliders() {
  const row = $('sliders');
  row.replaceChildren();
  const db = measured(), curve = state.mode === 'curve';
  row.append(slider('preamp', db ? 'gain' : 'preamp', db ? 'Overall gain, dB' : 'Preamplifier level', state.preamp));
  curveFitBox.hidden = !curve;
  if (curve) row.append(curveFitBox);
  else vemo.centres(state.bands, state.rate).forEach((hz, b) => {
    const what = db ? `Response at ${hzText(hz)}, dB` : `Level of the ${hzText(hz)} band`;
    row.append(slider(`band${b}`, hzLabel(hz), what, state.levels[b]));
  });
  row.querySelectorAll('input').forEach((input) => {
    input.addEventListener('input', () => {
      const v = Number(input.value);
      if (input.id === 'preamp') state.preamp = v;
      else state.levels[Number(input.id.slice(4))] = v;
      showSlider(input.id, v);
      state.preset = null;
      changed({ audio: 'set' });
    });
  });
  $('units').textContent = curve
    ? `— fitted to ${state.curve.name} through vemo_match, with an overall gain in dB`
    : db
    ? '— the response wanted at each centre, in dB measured at the output (found through vemo_match)'
    : "— the library's levels (not dB at the output; the curve shows what they measure)";
  syncSliders();
}

// A slider's value: its position, the number above it and what a screen
// reader says.
function showSlider(id, v) {
  const input = $(id);
  if (Number(input.value) !== v) input.value = v;
  input.setAttribute('aria-valuetext', valueText(v));
  $(`${id}-value`).textContent = `${v > 0 ? '+' : ''}${v}`;
}

function syncSliders() {
  showSlider('preamp', state.preamp);
  if (state.mode !== 'curve') state.levels.forEach((v, b) => showSlider(`band${b}`, v));
}

// The response (dB) of a measured curve at each of `centres` (Hz).
function responseAtCentres(curve, centres = vemo.centres(state.bands, state.rate)) {
  return centres.map((hz) => {
    let i = 0;
    while (i < curve.hz.length - 1 && curve.hz[i + 1] < hz) ++i;
    const t = (hz - curve.hz[i]) / (curve.hz[i + 1] - curve.hz[i] || 1);
    return curve.db[i] + (curve.db[i + 1] - curve.db[i]) * Math.min(1, Math.max(0, t));
  });
}

function applyPreset(p) {
  const levels = p >= 0 ? vemo.presets[p] : [];
  const asLevels = Array.from({ length: running() }, (_, i) => levels[i] ?? 0);
  if (state.mode === 'curve') {
    state.mode = 'db';
    buildSliders();
  }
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

// From one way of setting to another, keeping what is heard as near as the
// sliders' steps allow.
function switchMode(mode) {
  if (mode === state.mode || (mode === 'curve' && !state.curve)) return;
  const run = runningLevels();
  if (mode === 'db') {
    const curve = vemo.response({ bands: state.bands, rate: state.rate, preamp: run.preamp, levels: run.levels });
    state.levels = responseAtCentres(curve).map(clampLevel);
    state.preamp = 0;
  } else if (mode === 'levels') {
    state.levels = run.levels.map(clampLevel);
    state.preamp = clampLevel(run.preamp);
  } else {
    state.preamp = 0;
  }
  state.mode = mode;
  buildSliders();
  changed({ audio: 'set' });
}

// ---------------------------------------------------------------- the curve

const W = 900, H = 300, LEFT = 44, RIGHT = 12, TOP = 12, BOTTOM = 26, DB = 24;

// What the curve shows: the setting when it was asked for, with the levels
// that run.
function curveSetting() {
  const run = runningLevels();
  return { bands: state.bands, rate: state.rate, mode: state.mode, preamp: state.preamp, levels: state.levels.slice(),
           run, found: measured() ? matched() : null, curve: state.mode === 'curve' ? state.curve : null, fit: state.fit };
}

// The curve is measured in a worker, one setting at a time: while one is
// measured, only the latest setting asked for waits. Where no worker can
// run, here.
const curves = { worker: null, busy: false, wanted: null, id: 0, asked: new Map() };
function requestCurve() {
  const setting = curveSetting();
  if (curves.busy) {
    curves.wanted = setting;
    return;
  }
  measureCurve(setting);
}

function measureCurve(setting) {
  const ask = { bands: setting.bands, rate: setting.rate, preamp: setting.run.preamp, levels: setting.run.levels };
  if (!curves.worker) {
    drawResponse(setting, vemo.response(ask));
    return;
  }
  curves.busy = true;
  curves.asked.set(++curves.id, setting);
  curves.worker.postMessage({ id: curves.id, ...ask });
}

function curveMeasured({ id, hz, db, error }) {
  const setting = curves.asked.get(id);
  curves.asked.delete(id);
  curves.busy = false;
  if (error) say(`The curve could not be measured: ${error}`);
  else drawResponse(setting, { hz, db });
  if (curves.wanted) {
    const next = curves.wanted;
    curves.wanted = null;
    measureCurve(next);
  }
}

function startCurveWorker() {
  try {
    curves.worker = new Worker(new URL('./response_worker.mjs', import.meta.url), { type: 'module' });
    curves.worker.onmessage = (e) => curveMeasured(e.data);
  } catch {
    curves.worker = null;
  }
}

// The measured response of `s` (a curveSetting) and its band centres.
function drawResponse(s, curve) {
  const nyquist = s.rate / 2;
  const x = (hz) => LEFT + ((W - LEFT - RIGHT) * Math.log(hz / 20)) / Math.log(nyquist / 20);
  const y = (db) => TOP + ((H - TOP - BOTTOM) * (DB - Math.max(-DB, Math.min(DB, db)))) / (2 * DB);
  let note;
  if (s.mode === 'curve') {
    const m = s.found;
    note = `— fitted to ${s.curve.name} (dashed): worst ${m.worstErrorDb.toFixed(2)} dB, RMS ${m.rmsErrorDb.toFixed(2)} dB` +
      (m.beyond ? `; no setting comes closer than ${m.boundDb.toFixed(2)} dB` : '');
  } else if (s.mode === 'db') {
    const m = s.found;
    note = m.withinTolerance
      ? `— matched within ${m.worstErrorDb.toFixed(2)} dB at every centre`
      : m.beyond
      ? `— beyond what the bands can reach: ${m.worstErrorDb.toFixed(2)} dB off at the worst centre (no setting comes closer than ${m.boundDb.toFixed(2)} dB)`
      : `— the closest fit found is ${m.worstErrorDb.toFixed(2)} dB off at its worst centre`;
  } else {
    note = '— on the engine itself; dots: the level each band is set to';
  }
  $('curve-note').textContent = note;
  const parts = [];
  for (let db = -DB; db <= DB; db += 6) {
    parts.push(`<line class="${db === 0 ? 'zero' : 'grid'}" x1="${LEFT}" x2="${W - RIGHT}" y1="${y(db)}" y2="${y(db)}"/>`);
    parts.push(`<text class="axis" x="${LEFT - 6}" y="${y(db) + 4}" text-anchor="end">${db > 0 ? '+' : ''}${db}</text>`);
  }
  for (const hz of [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000]) {
    if (hz > nyquist) continue;
    parts.push(`<line class="grid" x1="${x(hz)}" x2="${x(hz)}" y1="${TOP}" y2="${H - BOTTOM}"/>`);
    parts.push(`<text class="axis" x="${x(hz)}" y="${H - 8}" text-anchor="middle">${hzLabel(hz)}</text>`);
  }
  parts.push(`<text class="axis" x="${W - RIGHT}" y="${TOP + 10}" text-anchor="end">dB · Hz</text>`);
  const centres = vemo.centres(s.bands, s.rate);
  centres.forEach((hz) => parts.push(`<line class="centre-line" x1="${x(hz)}" x2="${x(hz)}" y1="${TOP}" y2="${H - BOTTOM}"/>`));
  let d = '';
  curve.hz.forEach((hz, i) => (d += `${i ? 'L' : 'M'}${x(hz).toFixed(1)},${y(curve.db[i]).toFixed(1)}`));
  parts.push(`<path class="curve" d="${d}"/>`);
  const text = (v) => `${v > 0 ? '+' : ''}${v}${s.mode === 'db' ? ' dB' : ''}`;
  if (s.curve) {
    // The curve wanted: flat beyond its ends, as the fit takes it.
    const { hz, db } = s.curve, low = Math.max(20, Math.min(hz[0], nyquist));
    let t = `M${x(20).toFixed(1)},${y(db[0] + s.preamp).toFixed(1)}L${x(low).toFixed(1)},${y(db[0] + s.preamp).toFixed(1)}`;
    hz.forEach((f, i) => { if (f > 20 && f < nyquist) t += `L${x(f).toFixed(1)},${y(db[i] + s.preamp).toFixed(1)}`; });
    const end = db[db.length - 1] + s.preamp;
    if (hz[hz.length - 1] > 20) t += `L${x(Math.min(hz[hz.length - 1], nyquist)).toFixed(1)},${y(end).toFixed(1)}`;
    t += `L${x(nyquist).toFixed(1)},${y(end).toFixed(1)}`;
    parts.push(`<path class="wanted" d="${t}"/>`);
  } else {
    centres.forEach((hz, b) => {
      const v = s.mode === 'db' ? s.levels[b] + s.preamp : s.levels[b];
      parts.push(`<circle class="centre" cx="${x(hz)}" cy="${y(v)}" r="4"><title>${hzText(hz)}: ${text(s.levels[b])}</title></circle>`);
    });
  }
  // In words for a screen reader: the measured dB at each centre.
  const signed = (v) => `${v > 0 ? '+' : v < 0 ? '−' : ''}${Math.abs(v).toFixed(1)}`;
  const words = responseAtCentres(curve, centres).map((db, b) => `${hzText(centres[b])} ${signed(Math.round(db * 10) / 10)}`);
  $('response').innerHTML = `<desc id="response-desc">Measured response, dB at each band centre: ${words.join(', ')}</desc>${parts.join('')}`;
  if (!document.documentElement.dataset.ready) document.documentElement.dataset.ready = 'true';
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
  line.hidden = !measured();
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

const player = new Player({ message: workletMessage, stopped: (why) => say(why) });
// The clip advice: shown until 2.5 s after the last clipping, from the
// loudest peak since the setting last changed (reports of the sound before a
// change, for a quarter of a second, are left out).
const meter = { clipUntil: 0, clipPeak: 0, settledAt: 0 };
const CLIP_HOLD_MS = 2500, SETTLE_MS = 250;

function settingChanged() {
  meter.clipPeak = 0;
  meter.settledAt = performance.now() + SETTLE_MS;
}

// The levels that run, found here (the worklet then fits nothing on the
// audio thread); levels beyond the range set() takes go as the target, which
// the worklet's module fits to the same levels.
function workletSetting() {
  const run = runningLevels();
  if ([run.preamp, ...run.levels].every((v) => Math.abs(v) <= MAX)) return run;
  if (state.mode === 'curve') return { curve: state.curve, targetPreamp: state.preamp, fit: state.fit };
  return { target: state.levels, targetPreamp: state.preamp };
}

function playSetting() {
  return { rate: state.rate, bands: state.bands, channels: state.channels, worklet: workletSetting(),
           bypass: !$('eq-on').checked };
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
  const dbfs = (p) => (p > 0 ? 20 * Math.log10(p) : -Infinity);
  peak.forEach((p, ch) => {
    $(`bar${ch}`).style.width = `${Math.max(0, Math.min(100, ((dbfs(p) + 60) / 60) * 100))}%`;
  });
  if (peak.length === 1) $('bar1').style.width = $('bar0').style.width;
  const top = Math.max(...peak, 0), db = dbfs(top);
  $('peak').textContent = Number.isFinite(db) ? `${db.toFixed(1)} dBFS` : '−∞ dBFS';
  $('meter').setAttribute('aria-valuenow', Number.isFinite(db) ? Math.max(-60, db).toFixed(0) : -60);
  const now = performance.now();
  if (now < meter.settledAt) return;
  if (clipped > 0) {
    meter.clipPeak = Math.max(meter.clipPeak, top);
    meter.clipUntil = now + CLIP_HOLD_MS;
    showClipAdvice(meter.clipPeak);
  } else if (now > meter.clipUntil) {
    $('clip').hidden = true;
  }
}

// As vemo-eq's clipping note: the preamplifier (or in dB mode the overall
// gain) that brings the peak under full scale, with a little room for the
// dither, in the sliders' steps.
function suggestedPreamp(peak) {
  const room = (32767 / 32768) * 0.998;
  const cut = measured() ? 20 * Math.log10(room / peak) : Math.log(room / peak) / vemo.preampRate;
  return Math.floor((state.preamp + cut) / STEP) * STEP;
}

function showClipAdvice(peak) {
  const name = measured() ? 'gain' : 'preamp';
  const suggest = suggestedPreamp(peak);
  const over = `Clipping: peaks ${(20 * Math.log10(peak)).toFixed(1)} dB over full scale so far`;
  const use = $('clip-use');
  if (suggest < -MAX) {
    $('clip-text').textContent = `${over}; even ${name} −${MAX} would not avoid them: lower the bands`;
    use.hidden = true;
  } else {
    $('clip-text').textContent = `${over}; ${name} ${suggest} would avoid them`;
    use.hidden = false;
    use.dataset.preamp = suggest;
    use.textContent = `Set ${name} to ${suggest}`;
  }
  $('clip').hidden = false;
}

function buildAudio() {
  $('test-signal').addEventListener('click', () => {
    player.useTestSignal();
    showPlaying();
    say('Test signal: a chord over pink noise, looped.');
    $('play').disabled = false;
  });
  $('file').addEventListener('change', () => openFile($('file').files[0]));
  $('play').addEventListener('click', async () => {
    try {
      if (player.playing) player.stop();
      else await player.play(playSetting());
    } catch (e) {
      player.stop();
      say(`Cannot play: ${e.message}`);
    }
    showPlaying();
  });
  $('eq-on').addEventListener('change', () => player.bypass(!$('eq-on').checked));
  $('clip-use').addEventListener('click', () => {
    state.preamp = Math.max(-MAX, Number($('clip-use').dataset.preamp));
    state.preset = null;
    syncSliders();
    $('clip').hidden = true;
    changed({ audio: 'set' });
  });
}

async function openFile(file) {
  if (!file) return;
  player.useFile(file);
  showPlaying();
  $('play').disabled = true;
  say(`Opening ${file.name}…`);
  const [seconds, header] = await Promise.all([player.fileDuration(), describeFile(file).catch(() => null)]);
  if (Number.isNaN(seconds)) {
    say(`${file.name}: not audio this browser can play.`);
    return;
  }
  const parts = [`${file.name}: ${Number.isFinite(seconds) ? formatDuration(seconds) : 'a stream'}`];
  if (header) {
    parts.push(`${header.rate} Hz, ${header.channels} channel${header.channels === 1 ? '' : 's'}`);
    if (header.rate !== state.rate) {
      const own = vemo.rates.includes(header.rate) ? ` (choose ${header.rate} Hz above to equalize it at its own rate)` : '';
      parts.push(`played at ${state.rate} Hz, converted by the browser${own}`);
    }
    if (header.channels > state.channels) parts.push(`mixed down to ${state.channels === 1 ? 'mono' : 'stereo'}`);
  }
  say(`${parts.join('; ')}; looped.`);
  $('play').disabled = false;
}

function formatDuration(seconds) {
  const s = Math.round(seconds), h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60);
  const two = (v) => String(v).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

function showPlaying() {
  $('play').textContent = player.playing ? 'Stop' : 'Play';
  $('play').setAttribute('aria-pressed', String(player.playing));
}

// ---------------------------------------------------------------- updates

let pending = null;
function changed({ audio: what } = {}) {
  settingChanged();
  syncSettings();
  writeHash();
  renderExports();
  if (what === 'rebuild') {
    player.change(playSetting()).catch((e) => say(`Cannot play: ${e.message}`)).then(showPlaying);
  } else {
    player.set(workletSetting());
  }
  if (pending === null) {
    pending = requestAnimationFrame(() => {
      pending = null;
      requestCurve();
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
startCurveWorker();
requestCurve();
writeHash();
window.addEventListener('hashchange', () => {
  readHash();
  buildSliders();
  changed({ audio: 'rebuild' });
});
