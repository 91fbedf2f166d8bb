// The page and the worklet in Debian's chromium, headless, through
// puppeteer-core: the page loads without a console error; a slider moved
// with real input events moves the drawn curve and the exported command;
// an OfflineAudioContext render of a known signal through the 'vemo-eq'
// worklet equals the native vemo-eq's float output of the exported command,
// bit for bit; a refused rate gives an error event; a screenshot is written.
//   VEMO_WEB_SITE=... VEMO_SERVE=web/serve.mjs VEMO_EQ=.../vemo-eq VEMO_SCREENSHOT=.../page.png \
//     node --test page.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

// CTest runs a copy of this file beside its node_modules (npm ci in the
// build folder); VEMO_SERVE is web/serve.mjs.
const { serve } = await import(pathToFileURL(process.env.VEMO_SERVE));

const site = process.env.VEMO_WEB_SITE;
const vemoEq = process.env.VEMO_EQ;
const chromium = process.env.VEMO_CHROMIUM ?? '/usr/lib/chromium/chromium';
const work = mkdtempSync(join(tmpdir(), 'vemo-web-'));
let server, browser, url;
const problems = [];

before(async () => {
  server = await serve(site, 0);
  url = `http://127.0.0.1:${server.address().port}/`;
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: join(work, 'profile'),
    args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required', '--mute-audio',
           '--no-first-run', '--disable-extensions', '--disable-dev-shm-usage'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

async function openPage(hash = '') {
  const page = await browser.newPage();
  await page.setViewport({ width: 1240, height: 1300, deviceScaleFactor: 1 });
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // A media element stops loading a local file once it has what it needs
  // (net::ERR_ABORTED): not a failure.
  page.on('requestfailed', (r) => {
    if (!(r.url().startsWith('blob:') && r.failure()?.errorText === 'net::ERR_ABORTED')) {
      problems.push(`request failed: ${r.url()} (${r.failure()?.errorText})`);
    }
  });
  page.on('response', (r) => r.status() >= 400 && problems.push(`HTTP ${r.status()}: ${r.url()}`));
  await page.goto(url + hash, { waitUntil: 'load' });
  await page.waitForSelector('html[data-ready=true]', { timeout: 20000 });
  return page;
}

const curve = (page) => page.$eval('#response .curve', (p) => p.getAttribute('d'));
const exported = (page, id) => page.$eval(`#export-${id} pre`, (p) => p.textContent);

// A known signal of whole 16-bit steps: quantizing gives it back exactly.
function knownSignal(frames, channels) {
  const pcm = new Int16Array(frames * channels);
  let seed = 12345;
  for (let i = 0; i < frames; ++i) {
    for (let ch = 0; ch < channels; ++ch) {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      const tone = Math.round(12000 * Math.sin((2 * Math.PI * (ch ? 997 : 440) * i) / 44100));
      pcm[i * channels + ch] = Math.max(-32768, Math.min(32767, tone + ((seed >>> 16) % 8000) - 4000));
    }
  }
  return pcm;
}

function writeWav(path, pcm, channels, rate) {
  const data = Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(channels, 22); h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * channels * 2, 28); h.writeUInt16LE(channels * 2, 32); h.writeUInt16LE(16, 34);
  h.write('data', 36); h.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([h, data]));
}

// The float samples of a 32-bit float WAV, interleaved.
function readFloatWav(path) {
  const b = readFileSync(path);
  for (let at = 12; at + 8 <= b.length; ) {
    const id = b.toString('latin1', at, at + 4), size = b.readUInt32LE(at + 4);
    if (id === 'data') return new Float32Array(b.buffer.slice(b.byteOffset + at + 8, b.byteOffset + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

// Renders `pcm` through the worklet in an OfflineAudioContext of the page.
function render(page, pcm, channels, rate, options) {
  return page.evaluate(async (samples, channels, rate, options) => {
    const frames = samples.length / channels;
    const context = new OfflineAudioContext(channels, frames, rate);
    await context.audioWorklet.addModule('/vemo-worklet.mjs');
    const buffer = context.createBuffer(channels, frames, rate);
    for (let ch = 0; ch < channels; ++ch) {
      const d = buffer.getChannelData(ch);
      for (let i = 0; i < frames; ++i) d[i] = samples[i * channels + ch] / 32768;
    }
    const messages = [];
    const node = new AudioWorkletNode(context, 'vemo-eq', {
      outputChannelCount: [channels], channelCount: channels, channelCountMode: 'explicit',
      processorOptions: options,
    });
    node.port.onmessage = (e) => messages.push(e.data);
    let failed = false;
    node.onprocessorerror = () => (failed = true);
    const source = new AudioBufferSourceNode(context, { buffer });
    source.connect(node).connect(context.destination);
    source.start();
    const out = await context.startRendering();
    // The worklet's first message ('ready' or 'error', then the error event)
    // crosses threads.
    const settled = () => messages.length > 0 && (messages[0].type !== 'error' || failed);
    for (const start = performance.now(); !settled() && performance.now() - start < 5000; ) {
      await new Promise((r) => setTimeout(r, 10));
    }
    const interleaved = new Float32Array(frames * channels);
    for (let ch = 0; ch < channels; ++ch) {
      const d = out.getChannelData(ch);
      for (let i = 0; i < frames; ++i) interleaved[i * channels + ch] = d[i];
    }
    return { bits: Array.from(new Uint32Array(interleaved.buffer)), messages, failed };
  }, Array.from(pcm), channels, rate, options);
}

test('the page loads without a console error', async () => {
  const page = await openPage();
  const text = await page.$eval('#engine', (e) => e.textContent);
  assert.match(text, /SIMD128/);
  assert.equal(await page.$$eval('#sliders input[type=range]', (s) => s.length), 11);
  assert.ok((await page.$$('#response circle')).length === 10);
  // What is hidden stays out of sight, whatever the style sheet says.
  for (const id of ['curve-fit', 'clip', 'running']) {
    assert.equal(await page.$eval(`#${id}`, (e) => e.getClientRects().length), 0, id);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('a slider moved with real input moves the curve and the export; the worklet gives native bits', async () => {
  const page = await openPage();
  const before = { curve: await curve(page), command: await exported(page, 'vemo-eq') };
  assert.match(before.command, /^vemo-eq --bands 10 --levels 0,0,0,0,0,0,0,0,0,0 in\.wav out\.wav/);
  // The mouse on the 1 kHz slider (drag to near its top), then the keyboard.
  const box = await (await page.$('#band5')).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.5);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.2, { steps: 6 });
  await page.mouse.up();
  await page.focus('#band1');
  for (let i = 0; i < 6; ++i) await page.keyboard.press('ArrowDown');
  await page.focus('#preamp');
  for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowDown');
  // The curve is redrawn at the next animation frame.
  await page.waitForFunction((d) => document.querySelector('#response .curve').getAttribute('d') !== d, {}, before.curve);
  const afterMove = { curve: await curve(page), command: await exported(page, 'vemo-eq') };
  assert.notEqual(afterMove.curve, before.curve);
  assert.notEqual(afterMove.command, before.command);
  const levels = afterMove.command.match(/--levels (\S+)/)[1].split(',').map(Number);
  assert.ok(levels[5] >= 8, `1 kHz level after the drag: ${levels[5]}`);
  assert.equal(levels[1], -3);
  assert.match(afterMove.command, /--preamp -2 /);
  assert.match(await exported(page, 'pipewire'), /"band06" = \d/);
  assert.match(await exported(page, 'lv2'), /lv2:appliesTo <urn:vemo:lv2:eq10-stereo>/);
  assert.match(await exported(page, 'python'), /vemo\.Equalizer\(bands=10, rate=44100, channels=2\)/);
  assert.match(page.url(), /levels=0%2C-3%2C0%2C0%2C0%2C\d/);

  // The worklet with the page's setting against the exported command.
  const pcm = knownSignal(44100 / 2, 2);
  const setting = new URLSearchParams(new URL(page.url()).hash.slice(1));
  const rendered = await render(page, pcm, 2, 44100, {
    bands: 10, channels: 2, preamp: Number(setting.get('preamp')), levels: setting.get('levels').split(',').map(Number),
  });
  assert.equal(rendered.failed, false);
  assert.equal(rendered.messages[0]?.type, 'ready');
  writeWav(join(work, 'in.wav'), pcm, 2, 44100);
  const args = afterMove.command.trim().split(/\s+/).slice(1, -2);
  execFileSync(vemoEq, [...args, '--float', '--quiet', join(work, 'in.wav'), join(work, 'out.wav')]);
  const native = new Uint32Array(readFloatWav(join(work, 'out.wav')).buffer);
  assert.equal(rendered.bits.length, native.length);
  let differ = 0;
  rendered.bits.forEach((b, i) => (differ += b !== native[i]));
  assert.equal(differ, 0, `${differ} of ${native.length} samples differ from vemo-eq --float`);
  assert.deepEqual(problems, []);
  await page.close();
});

// The exported command's arguments (its last line, without the files).
const commandArgs = (text) => text.trim().split('\n').pop().split(/\s+/).slice(1, -2);

// Runs `args` of vemo-eq --float on `pcm` and gives the output's bits.
function nativeBits(args, pcm, channels, rate) {
  writeWav(join(work, 'in.wav'), pcm, channels, rate);
  execFileSync(vemoEq, [...args, '--float', '--quiet', join(work, 'in.wav'), join(work, 'out.wav')]);
  return new Uint32Array(readFloatWav(join(work, 'out.wav')).buffer);
}

test('in dB mode the exports carry the levels the page runs', async () => {
  const target = [6, 6, 3, 0, 0, 0, 0, -3, -9, -9];
  const page = await openPage(`#bands=10&rate=44100&channels=2&mode=db&preamp=-3&levels=${target}`);
  const command = await exported(page, 'vemo-eq');
  assert.match(command, /^# the levels this page found for the target 6,6,3,0,0,0,0,-3,-9,-9 dB, -3 dB overall\n/);
  const args = commandArgs(command);
  const found = await page.evaluate(async (target) => {
    const { loadVemo } = await import('/vemo.mjs');
    return (await loadVemo()).match({ bands: 10, rate: 44100, target, targetPreamp: -3 });
  }, target);
  const preamp = Number(args[args.indexOf('--preamp') + 1]);
  const levels = args[args.indexOf('--levels') + 1].split(',').map(Number);
  // The texts name the floats the library runs.
  assert.equal(Math.fround(preamp + 20), Math.fround(found.preamp + 20));
  assert.deepEqual(levels.map(Math.fround), found.levels);
  assert.match(await exported(page, 'python'), new RegExp(`levels=\\[${levels.join(', ')}\\]`));
  assert.match(await page.$eval('#running', (e) => e.textContent), /preamp −12\.30; \+12\.92, \+12\.85/);
  const pcm = knownSignal(44100 / 4, 2);
  const rendered = await render(page, pcm, 2, 44100, { bands: 10, channels: 2, preamp, levels });
  assert.deepEqual(rendered.bits, Array.from(nativeBits(args, pcm, 2, 44100)));

  // Levels beyond -20..+20 cannot be exported as levels: the target goes,
  // with the levels that run beside it.
  await page.evaluate(() => { location.hash = '#bands=10&rate=44100&channels=2&mode=db&preamp=0&levels=20,-20,20'; });
  await page.waitForFunction(() => document.querySelector('#export-vemo-eq pre').textContent.includes('--target'));
  const beyond = await exported(page, 'vemo-eq');
  assert.match(beyond, /^# the target 20,-20,20,0,0,0,0,0,0,0 dB, fitted again there: the page runs preamp \S+, levels \S+ \(beyond/);
  assert.match(beyond, /\nvemo-eq --bands 10 --target 20,-20,20,0,0,0,0,0,0,0 in\.wav out\.wav\n$/);
  assert.match(await exported(page, 'lv2'), /"matched" ; pset:value 1\.0/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a shared address with bad or hostile values never breaks the page', async () => {
  const hostile = [
    '#bands=<img src=x onerror=window.injected=1>&rate=96000&channels=6&mode=<b>x</b>&preamp=Infinity' +
      '&levels=<script>window.injected=1</script>,1e999,0x10,,NaN,%20%203%20,-1e-400,99',
    '#%E0%A4%A&bands=%&rate=%%%&levels=' + Array.from({ length: 5000 }, (_, i) => (i % 41) - 20).join(','),
    '#bands=31&rate=22050&mode=db&preamp=-0&levels=20,-20,20',
  ];
  const expected = [
    'vemo-eq --bands 10 --levels 0,0,0,0,0,3,0,20,0,0 in.wav out.wav\n',
    'vemo-eq --bands 10 --levels -20,-19,-18,-17,-16,-15,-14,-13,-12,-11 in.wav out.wav\n',
    /\nvemo-eq --bands 31 --target 20,-20,20,0,0,0,0,0,0,0 in\.wav out\.wav\n$/,
  ];
  for (const [i, hash] of hostile.entries()) {
    const page = await openPage(hash);
    const seen = await page.evaluate(() => ({
      injected: window.injected ?? null, elements: document.querySelectorAll('img, b, script:not([type=module])').length,
      sliders: document.querySelectorAll('#sliders input[type=range]').length,
    }));
    assert.deepEqual(seen, { injected: null, elements: 0, sliders: 11 }, hash.slice(0, 60));
    const command = await exported(page, 'vemo-eq');
    if (typeof expected[i] === 'string') assert.equal(command, expected[i]);
    else assert.match(command, expected[i]);
    await page.close();
  }
  assert.deepEqual(problems, []);
});

test('keys move a slider and what a screen reader hears of it; labels name the band and unit', async () => {
  const page = await openPage('#bands=10&mode=db');
  await page.focus('#band5');
  for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowUp');
  const slider = await page.$eval('#band5', (e) => ({
    name: e.getAttribute('aria-label'), text: e.getAttribute('aria-valuetext'), value: e.value,
    shown: document.getElementById('band5-value').textContent,
  }));
  assert.deepEqual(slider, { name: 'Response at 1 kHz, dB', text: '+1.5 dB', value: '1.5', shown: '+1.5' });
  await page.waitForFunction(() => /1 kHz \+1\.[45]/.test(document.querySelector('#response desc').textContent));
  assert.deepEqual(problems, []);
  await page.close();
});

test('a 6-channel 96 kHz file plays, mixed down, with what happens said; clipping suggests a preamp', async () => {
  const page = await openPage('#bands=10&rate=44100&levels=12,12,12,12,12,12,12,12,12,12');
  const frames = 96000, channels = 6, pcm = new Int16Array(frames * channels);
  for (let i = 0; i < frames; ++i) {
    for (let ch = 0; ch < channels; ++ch) pcm[i * channels + ch] = Math.round(20000 * Math.sin((2 * Math.PI * 220 * (ch + 1) * i) / 96000));
  }
  writeWav(join(work, 'six.wav'), pcm, channels, 96000);
  await (await page.$('#file')).uploadFile(join(work, 'six.wav'));
  await page.waitForFunction(() => /looped/.test(document.querySelector('#source').textContent));
  const said = await page.$eval('#source', (e) => e.textContent);
  assert.match(said, new RegExp('^six\\.wav: 0:01; 96000 Hz, 6 channels; played at 44100 Hz, converted by the browser ' +
    '\\(choose 96000 Hz above to equalize it at its own rate\\); mixed down to stereo; looped\\.$'));
  await page.click('#play');
  await page.waitForSelector('#clip:not([hidden])', { timeout: 10000 });
  const advice = await page.$eval('#clip-use', (e) => e.dataset.preamp);
  assert.ok(Number(advice) < 0, advice);
  await page.click('#clip-use');
  assert.match(await exported(page, 'vemo-eq'), new RegExp(`--preamp ${advice} --levels 12,`));
  assert.equal(await page.$eval('#preamp', (e) => e.getAttribute('aria-valuetext')), advice);
  await page.click('#play');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a curve from a file is fitted whole; the exports carry the levels; the address shares it', async () => {
  const page = await openPage('#bands=15&rate=48000');
  // A file name is the user's: a line break in it must not reach the texts' code.
  const name = 'my phones\nrm -rf x.csv';
  writeFileSync(join(work, name), 'frequency,raw,equalization\n20,0,3\n200,0,1\n2000,0,-2\n8000,0,2\n16000,0,0\n');
  await (await page.$('#curve-file')).uploadFile(join(work, name));
  await page.waitForFunction(() => document.querySelector('#mode-curve').checked);
  assert.match(await page.$eval('#curve-said', (e) => e.textContent), /5 points, 20 Hz to 16 kHz\.$/);
  const curve = { hz: [20, 200, 2000, 8000, 16000], db: [3, 1, -2, 2, 0] };
  const found = await page.evaluate(async (curve) => {
    const { loadVemo } = await import('/vemo.mjs');
    return (await loadVemo()).matchCurve({ bands: 15, rate: 48000, curve });
  }, curve);
  for (const id of ['vemo-eq', 'pipewire', 'lv2', 'python']) {
    const text = await exported(page, id);
    assert.ok(!/^rm /m.test(text), `${id}: ${text}`);
    assert.match(text, /# the levels this page found for the curve my phones rm -rf x\.csv \(5 points, minimax fit\)/);
  }
  const args = commandArgs(await exported(page, 'vemo-eq'));
  const levels = args[args.indexOf('--levels') + 1].split(',').map(Number);
  assert.deepEqual(levels.map(Math.fround), found.levels);
  assert.equal(Math.fround(Number(args[args.indexOf('--preamp') + 1]) + 20), Math.fround(found.preamp + 20));
  await page.waitForSelector('#response path.wanted');
  // The address holds the curve: a second page fits the same.
  const shared = await openPage(new URL(page.url()).hash);
  assert.equal(await shared.$eval('#mode-curve', (e) => e.checked), true);
  assert.equal(await exported(shared, 'vemo-eq'), await exported(page, 'vemo-eq'));
  assert.deepEqual(problems, []);
  await shared.close();
  await page.close();
});

test('a rate the library refuses gives an error event; the extended rates run', async () => {
  const page = await openPage();
  const r = await render(page, new Int16Array(256), 1, 11025, { bands: 10, channels: 1 });
  assert.equal(r.failed, true);
  assert.equal(r.messages[0]?.type, 'error');
  assert.match(r.messages[0].message, /rate must be .* not 11025/);
  // 192 kHz through the worklet: the module's own float output, / 32768.
  const pcm = knownSignal(4096, 2);
  const high = await render(page, pcm, 2, 192000, { bands: 31, channels: 2, preset: 4 });
  assert.equal(high.failed, false);
  assert.deepEqual(high.messages[0], { type: 'ready', kernel: 'simd128', rate: 192000, bands: 31,
    setting: { preamp: 0, levels: [-5, 6.5, 9, 9, 9, 9, 0, -4, -6, -7.5, -7, -8, -7.5, -8.5, -8.5, ...new Array(16).fill(0)] } });
  const own = await page.evaluate(async (samples) => {
    const { loadVemo } = await import('/vemo.mjs');
    const eq = (await loadVemo()).createEqualizer({ bands: 31, rate: 192000, channels: 2, preset: 4 });
    return Array.from(new Uint32Array(eq.processFloat(Int16Array.from(samples)).map((v) => v / 32768).buffer));
  }, Array.from(pcm));
  assert.deepEqual(high.bits, own);
  assert.ok((await page.$$eval('#rate option', (o) => o.map((e) => e.value))).includes('192000'));
  await page.close();
});

test('the screenshot', async () => {
  const page = await openPage('#bands=15&rate=48000&channels=2&mode=levels&preamp=-4&levels=-5,6.5,9,9,9,9,0,-4,-6,-7.5,-7,-8,-7.5,-8.5,-8.5');
  await page.click('#test-signal');
  await new Promise((r) => setTimeout(r, 300));
  const path = process.env.VEMO_SCREENSHOT ?? join(work, 'page.png');
  await page.screenshot({ path, fullPage: true });
  if (process.env.VEMO_SCREENSHOT_COPY) copyFileSync(path, process.env.VEMO_SCREENSHOT_COPY);
  assert.deepEqual(problems, []);
  await page.close();
});
