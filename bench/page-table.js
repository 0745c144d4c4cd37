// Runs the page-table benchmark and prints each request's time beside the
// uncompressed in-memory map, as a ratio.  usage: node bench/page-table.js [build dir]
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

const build = process.argv[2] ?? 'build';
const out = execFileSync(join(build, 'bench', 'bench_page_table'), ['--benchmark_format=json', '--benchmark_min_time=0.5'], {
  encoding: 'utf8',
  stdio: ['ignore', 'pipe', 'ignore'],
});
const runs = Object.fromEntries(JSON.parse(out).benchmarks.map((b) => [b.name, b]));
console.log('request                                     embedded µs   plain map µs   ratio');
for (const which of ['largest', 'index']) {
  const e = runs[`embedded/${which}`];
  const p = runs[`plain_map/${which}`];
  const us = (b) => (b.real_time / 1000).toFixed(2);
  console.log(`${e.label.padEnd(44)}${us(e).padStart(11)}${us(p).padStart(15)}${(e.real_time / p.real_time).toFixed(1).padStart(8)}×`);
}
