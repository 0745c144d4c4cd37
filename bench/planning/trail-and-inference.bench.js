// Timing of the trail computations on a full day's drive: visit-order
// inference over 20,000 fixes and 300 stops, and path distance plus jump
// cutting over 20,000 fixes. Each is shown beside a single pass that only
// reads the same arrays, so the ratio says what the work itself costs.
//   node bench/planning/trail-and-inference.bench.js
import { performance } from 'node:perf_hooks';
import { inferRouteOrder } from '../../web/shared/infer-route-order.js';
import { pathDistanceMeters, splitPathAtJumps } from '../../web/shared/reporting.js';
import { driveAlong, offset } from '../../tests/web/support/drive.js';

const FIXES = 20000;
const STOPS = 300;
const ORIGIN = { lat: 47.6, lon: -122.34 };

// Streets 1 km long, 200 m apart, driven back and forth; fixes every 10 m.
function serpentine() {
  const points = [];
  for (let row = 0; points.length < 2 * Math.ceil(FIXES / 100); row += 1) {
    const north = row * 200;
    points.push(row % 2 === 0 ? [0, north] : [1000, north], row % 2 === 0 ? [1000, north] : [0, north]);
  }
  return driveAlong(ORIGIN, points, { stepM: 10 }).slice(0, FIXES);
}

function stopsAlong(fixes) {
  const step = Math.floor(fixes.length / STOPS);
  return Array.from({ length: STOPS }, (_, i) => {
    const f = fixes[i * step + Math.floor(step / 2)];
    return { id: `w${i}`, ...offset(f, 0, i % 2 === 0 ? 15 : -25) };
  });
}

// Median time of one call; short work is repeated within each sample so the
// timer's resolution does not dominate.
function median(fn, runs, repeat = 1) {
  const times = [];
  let result;
  for (let i = 0; i < runs; i += 1) {
    const t = performance.now();
    for (let r = 0; r < repeat; r += 1) result = fn();
    times.push((performance.now() - t) / repeat);
  }
  times.sort((a, b) => a - b);
  return { ms: times[Math.floor(runs / 2)], result };
}

// Shaped like rows parsed from the database's JSON answer.
const fixes = JSON.parse(JSON.stringify(serpentine()));
const stops = JSON.parse(JSON.stringify(stopsAlong(fixes)));

// Baselines: one pass that touches every field the real work reads.
const readFixes = () => {
  let s = 0;
  for (const f of fixes) s += f.lat + f.lon + f.recorded_at.length;
  return s;
};
const readFixesAndStops = () => {
  let s = readFixes();
  for (const w of stops) s += w.lat + w.lon + w.id.length;
  return s;
};

for (let i = 0; i < 3; i += 1) { // warm-up
  readFixesAndStops();
  inferRouteOrder({ fixes, waypoints: stops });
  pathDistanceMeters(fixes);
  splitPathAtJumps(fixes, 8000);
}

const base1 = median(readFixesAndStops, 51, 50);
const infer = median(() => inferRouteOrder({ fixes, waypoints: stops }), 7);
const base2 = median(readFixes, 51, 50);
const trail = median(() => [pathDistanceMeters(fixes), splitPathAtJumps(fixes, 8000)], 21, 5);

const visited = infer.result.visits.length;
console.log(`drive: ${fixes.length} fixes, ${stops.length} stops (${visited} visited), ${(trail.result[0] / 1000).toFixed(1)} km, ${trail.result[1].length} segment(s)`);
console.log(`inferRouteOrder               ${infer.ms.toFixed(2)} ms   read-only pass ${base1.ms.toFixed(3)} ms   ratio ${(infer.ms / base1.ms).toFixed(0)}`);
console.log(`pathDistanceMeters+splitPath  ${trail.ms.toFixed(2)} ms   read-only pass ${base2.ms.toFixed(3)} ms   ratio ${(trail.ms / base2.ms).toFixed(0)}`);
if (visited !== STOPS) {
  console.error(`expected every stop visited, got ${visited}`);
  process.exitCode = 1;
}
