// Cost of one accepted position in the driver app on a 300-stop route:
// the position handler through the route-line redraw request, timed with
// performance.now in the page, and heap growth over 20,000 positions.
// Runs the staged page (build/pages) in Chromium; the data service is
// answered by the harness, so no cloud is needed.
//   node bench/driver/position.bench.js
import { chromium } from 'playwright-core';
import { startStaticServer } from '../../tests/support/static-server.js';
import { offset } from '../../tests/web/support/drive.js';

const STOPS = 300;
const POSITIONS = Number(process.env.QB_BENCH_POSITIONS || 20000);
const TIMED = Number(process.env.QB_BENCH_TIMED || 2000);
const ORIGIN = { lat: 48.4038, lon: 15.6106 };

// Stops 80 m apart along streets 1.2 km long, 150 m apart; each leg a few
// points, as a road-following answer would have.
function route() {
  const points = [];
  for (let i = 0; i <= STOPS; i += 1) {
    const row = Math.floor(i / 15);
    const col = i % 15;
    const east = row % 2 === 0 ? col * 80 : (14 - col) * 80;
    points.push(offset(ORIGIN, east, row * 150));
  }
  const rows = points.map((p, i) => ({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`, route_number: 1, sort_order: i, is_home: i === 0,
    address: i === 0 ? 'Depot' : `${i} Bench Street`, lat: p.lat, lon: p.lon, service_colors: ['#3b82f6'],
  }));
  const loop = [...points, points[0]];
  const legs = [];
  for (let i = 1; i < loop.length; i += 1) {
    const a = loop[i - 1];
    const b = loop[i];
    const coords = Array.from({ length: 9 }, (_, k) => [a.lon + ((b.lon - a.lon) * k) / 8, a.lat + ((b.lat - a.lat) * k) / 8]);
    legs.push({ distance: 80, duration: 15, steps: [{ geometry: { type: 'LineString', coordinates: coords } }] });
  }
  const geometry = { type: 'LineString', coordinates: legs.flatMap((l) => l.steps[0].geometry.coordinates) };
  return { rows, answer: { distance: 80 * legs.length, duration: 15 * legs.length, geometry, legs }, points };
}

const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
const token = `${b64({ alg: 'none' })}.${b64({ role: 'authenticated', exp: 4102444800 })}.x`;

const { rows, answer, points } = route();
const pages = await startStaticServer();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--js-flags=--expose-gc', '--enable-precise-memory-info'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.on('crash', () => console.error('the page crashed'));
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.addInitScript((t) => localStorage.setItem('quenbrook_team_session', JSON.stringify({ teamId: 'bench', teamName: 'Bench', loginName: 'bench', token: t })), token);
  await page.route('**/rest/v1/map_published_waypoints**', (r) => r.fulfill({ status: 200, contentType: 'application/json', headers: { 'content-range': `0-${rows.length - 1}/*` }, body: JSON.stringify(rows) }));
  await page.route('**/rest/v1/map_routes**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ name: 'Bench', notes: '', osrm_response: answer, weekdays: [] }) }));
  await page.route(/^https?:\/\/(?!127\.0\.0\.1)/, (r) => r.abort());
  await page.goto(`${pages.url}/apps/quenbrook/webapp/?route=1`);
  await page.waitForSelector('#arrival-popup .gate-main', { timeout: 60000 });
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quenbrook-sync-status', { detail: { allReady: true, missing: [] } })));
  await page.click('#arrival-popup .gate-main');
  await page.waitForFunction(() => window.__quenbrookRouteActive === true);

  // Positions walk the first legs back and forth, a metre off the line, one
  // simulated second apart (the handler takes at most one a second).
  const track = points.slice(0, 40).map((p) => [p.lat + 0.00001, p.lon]);
  const result = await page.evaluate(
    async ({ track, total, timed }) => {
      const handle = window.__quenbrookHandleGpsPosition;
      const fix = (i) => {
        const n = track.length;
        const k = i % (2 * n);
        const [lat, lon] = track[k < n ? k : 2 * n - 1 - k];
        return { coords: { latitude: lat, longitude: lon, speed: 8, heading: 90, accuracy: 5, altitude: null } };
      };
      let clock = 1e7;
      const times = [];
      for (let i = 0; i < 200; i += 1) handle(fix(i), (clock += 1000));
      for (let i = 0; i < timed; i += 1) {
        const t0 = performance.now();
        handle(fix(i), (clock += 1000));
        times.push(performance.now() - t0);
        if (i % 50 === 49) await new Promise((r) => setTimeout(r, 0));
      }
      await new Promise((r) => setTimeout(r, 300));
      gc();
      const before = performance.memory.usedJSHeapSize;
      for (let i = 0; i < total; i += 1) {
        handle(fix(i), (clock += 1000));
        if (i % 500 === 499) await new Promise((r) => setTimeout(r, 0));
      }
      await new Promise((r) => setTimeout(r, 300));
      gc();
      const after = performance.memory.usedJSHeapSize;
      times.sort((a, b) => a - b);
      const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
      return { p50: q(0.5), p99: q(0.99), max: times.at(-1), before, after };
    },
    { track, total: POSITIONS, timed: TIMED },
  );
  const perPosition = (result.after - result.before) / POSITIONS;
  console.log(`driver app, one accepted position on a ${STOPS}-stop route (handler through the redraw request), ${TIMED} timed:`);
  console.log(`  p50 ${result.p50.toFixed(3)} ms   p99 ${result.p99.toFixed(3)} ms   max ${result.max.toFixed(3)} ms   (frame budget 16.7 ms)`);
  console.log(`heap over ${POSITIONS} positions: ${(result.before / 1e6).toFixed(2)} MB → ${(result.after / 1e6).toFixed(2)} MB, ${perPosition.toFixed(1)} bytes per position`);
} finally {
  await browser.close();
  await pages.close();
}
