// The WebAssembly figures in Debian's chromium (headless, through
// puppeteer-core as the browser tests install it): the benchmarks of
// web_bench_runs.mjs in the page, as under node; and
// what the 'vemo-eq' worklet costs a render quantum at 31 bands stereo
// 48 kHz, from OfflineAudioContext renders of two lengths (the difference
// leaves out the set-up: the module's compilation in the worklet scope, the
// first quanta before the engine has optimized process()), beside a worklet
// that only copies its input and a graph without a worklet.
//   node bench/web_page_bench.mjs build-wasm/web/site build-wasm/tests/web/browser [repetitions]
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const here = new URL('.', import.meta.url);
const site = resolve(process.argv[2] ?? 'build-wasm/web/site');
const browserTests = resolve(process.argv[3] ?? 'build-wasm/tests/web/browser');
const repetitions = Number(process.argv[4] ?? 7);
const puppeteer = createRequire(join(browserTests, 'package.json'))('puppeteer-core');
const { serve } = await import(new URL('../web/serve.mjs', here));

const profile = mkdtempSync(join(tmpdir(), 'vemo-bench-'));
const server = await serve(site, 0);
const browser = await puppeteer.launch({
  executablePath: process.env.VEMO_CHROMIUM ?? '/usr/lib/chromium/chromium',
  headless: true, userDataDir: profile,
  args: ['--no-sandbox', '--disable-gpu', '--mute-audio', '--no-first-run', '--disable-extensions'],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
  await page.waitForSelector('html[data-ready=true]');
  console.log(`${await browser.version()}, ${await page.evaluate(() => navigator.userAgent)}`);

  // The benchmarks themselves, as under node: this page gets them at
  // /web_bench_runs.mjs.
  const runs = readFileSync(new URL('web_bench_runs.mjs', here));
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/web_bench_runs.mjs') r.respond({ contentType: 'text/javascript', body: runs });
    else r.continue();
  });
  const table = await page.evaluate(async (repetitions) => {
    const { loadVemo } = await import('/vemo.mjs');
    const { processFloatRows, processFloatTable } = await import('/web_bench_runs.mjs');
    return processFloatTable(await processFloatRows(loadVemo, repetitions), 'chromium page', repetitions);
  }, repetitions);
  console.log(table);

  const quanta = await page.evaluate(async (repetitions) => {
    const RATE = 48000, QUANTUM = 128;
    const copy = URL.createObjectURL(new Blob([`registerProcessor('copy', class extends AudioWorkletProcessor {
      process(inputs, outputs) {
        const i = inputs[0], o = outputs[0];
        for (let ch = 0; ch < o.length; ++ch) if (i[ch]) o[ch].set(i[ch]);
        return true;
      } });`], { type: 'text/javascript' }));
    const render = async (seconds, kind, simd) => {
      const frames = seconds * RATE;
      const context = new OfflineAudioContext(2, frames, RATE);
      const buffer = context.createBuffer(2, RATE, RATE);
      for (let ch = 0; ch < 2; ++ch) {
        const d = buffer.getChannelData(ch);
        for (let i = 0; i < d.length; ++i) d[i] = 0.4 * Math.sin((2 * Math.PI * (220 + 110 * ch) * i) / RATE) + 0.1 * Math.sin(i);
      }
      const source = new AudioBufferSourceNode(context, { buffer, loop: true });
      let node = null;
      if (kind === 'vemo-eq') {
        await context.audioWorklet.addModule('/vemo-worklet.mjs');
        node = new AudioWorkletNode(context, 'vemo-eq', {
          outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit',
          processorOptions: { bands: 31, channels: 2, preset: 4, simd },
        });
      } else if (kind === 'copy') {
        await context.audioWorklet.addModule(copy);
        node = new AudioWorkletNode(context, 'copy', { outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit' });
      }
      if (node) source.connect(node).connect(context.destination);
      else source.connect(context.destination);
      source.start();
      const start = performance.now();
      await context.startRendering();
      return performance.now() - start;
    };
    const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
    const SHORT = 2, LONG = 22, extra = ((LONG - SHORT) * RATE) / QUANTUM;
    // In turns, as above.
    const graphs = [['none', 'none'], ['copy', 'copy'], ['simd128', 'vemo-eq', true], ['scalar', 'vemo-eq', false]];
    const runs = Object.fromEntries(graphs.map(([name]) => [name, []]));
    for (let r = 0; r < repetitions; ++r) {
      for (const [name, kind, simd] of graphs) {
        const short = await render(SHORT, kind, simd), long = await render(LONG, kind, simd);
        runs[name].push(((long - short) * 1000) / extra); // us a quantum
      }
    }
    return Object.fromEntries(graphs.map(([name]) => [name, median(runs[name])]));
  }, repetitions);
  const budget = (128 / 48000) * 1e6;
  console.log(`chromium, OfflineAudioContext at 48000 Hz, 31 bands stereo, us per 128-frame quantum ` +
              `(median of ${repetitions}; the quantum lasts ${budget.toFixed(1)} us):`);
  for (const [name, us] of Object.entries(quanta)) {
    console.log(`  ${name.padEnd(8)} ${us.toFixed(2)} us, ${((100 * us) / budget).toFixed(2)} %` +
                (name === 'simd128' || name === 'scalar'
                  ? `; beyond the copying worklet ${(us - quanta.copy).toFixed(2)} us, ${((100 * (us - quanta.copy)) / budget).toFixed(2)} %`
                  : ''));
  }
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
