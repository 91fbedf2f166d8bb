// The WebAssembly benchmarks under node (web_bench_runs.mjs).
//   node bench/web_bench.mjs build-wasm/web/site [repetitions]
import { join, resolve } from 'node:path';
import { planarQuantum, processFloatRows, processFloatTable } from './web_bench_runs.mjs';

const site = resolve(process.argv[2] ?? 'build-wasm/web/site');
const repetitions = Number(process.argv[3] ?? 9);
const { loadVemo } = await import(join(site, 'vemo.mjs'));
console.log(processFloatTable(await processFloatRows(loadVemo, repetitions), `node ${process.version}`, repetitions));
console.log(await planarQuantum(loadVemo, repetitions));
