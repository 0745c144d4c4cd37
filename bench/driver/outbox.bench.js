// The run data's way to the cloud:
//  1. draining 10,000 queued location rows through the shared drain
//     (batches of 200, upsert ignoring repeats) against the local cloud,
//     beside one bulk insert of the same number of rows through supabase-js;
//  2. the device-store cost of one recorded fix (GPS log entry plus outbox
//     row, as the page writes them) in Chromium, p50/p99.
// Local cloud running, QB_CLOUD_* set as ./dev sets them:
//   node bench/driver/outbox.bench.js
import { randomUUID } from 'node:crypto';
import { chromium } from 'playwright-core';
import { makeTeam } from '../../tests/support/cloud.js';
import { startStaticServer } from '../../tests/support/static-server.js';
import { withTeamScope } from '../../web/shared/team-scope.js';
import { drainOutbox } from '../../web/shared/outbox-drain.js';

const ROWS = Number(process.env.QB_BENCH_ROWS || 10000);
const FIXES = Number(process.env.QB_BENCH_FIXES || 2000);

function locationRows(sessionId) {
  const t0 = Date.UTC(2026, 0, 15, 8);
  return Array.from({ length: ROWS }, (_, i) => ({
    id: randomUUID(),
    driver_id: null,
    truck_id: null,
    route_number: 1,
    lat: 48.4 + i * 1e-5,
    lon: 15.6 + i * 1e-5,
    accuracy_m: 5,
    speed_mps: 10,
    heading_deg: 90,
    recorded_at: new Date(t0 + i * 15000).toISOString(),
    session_id: sessionId,
  }));
}

async function drainBench() {
  const team = await makeTeam('bench');
  const db = withTeamScope(team.db, () => team.id);
  const drainRows = locationRows(randomUUID());
  let queue = drainRows.map((row, i) => ({ seq: i + 1, table: 'map_truck_locations', row, queuedAt: 0 }));
  const quiet = { info() {}, warn: console.warn, error: console.error };
  let t = performance.now();
  const result = await drainOutbox({
    supabase: db,
    getOutboxItems: async () => queue.slice(),
    deleteOutboxItems: async (seqs) => {
      const gone = new Set(seqs);
      queue = queue.filter((item) => !gone.has(item.seq));
    },
    log: quiet,
  });
  const drainMs = performance.now() - t;
  if (result.flushed !== ROWS || queue.length) throw new Error(`drain sent ${result.flushed} of ${ROWS}`);

  const bulkRows = locationRows(randomUUID());
  t = performance.now();
  const { error } = await db.from('map_truck_locations').insert(bulkRows);
  const bulkMs = performance.now() - t;
  if (error) throw new Error(`bulk insert: ${error.message}`);
  const drainRate = ROWS / (drainMs / 1000);
  const bulkRate = ROWS / (bulkMs / 1000);
  console.log(`drain of ${ROWS} queued rows: ${drainMs.toFixed(0)} ms, ${drainRate.toFixed(0)} rows/s`);
  console.log(`one bulk insert of ${ROWS} rows: ${bulkMs.toFixed(0)} ms, ${bulkRate.toFixed(0)} rows/s`);
  console.log(`drain / bulk: ${(drainRate / bulkRate).toFixed(2)}× (target ≥ 0.5×)`);
}

async function deviceStoreBench() {
  const pages = await startStaticServer();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
  try {
    const page = await browser.newPage();
    await page.goto(`${pages.url}/index.html`);
    const times = await page.evaluate(async (fixes) => {
      const store = await import('/shared/offline-store.js');
      const sessionId = crypto.randomUUID();
      const out = [];
      for (let i = 0; i < fixes; i += 1) {
        const row = { id: crypto.randomUUID(), lat: 48.4 + i * 1e-5, lon: 15.6, accuracy_m: 5, speed_mps: 10, heading_deg: 90, recorded_at: new Date().toISOString(), session_id: sessionId };
        const t = performance.now();
        await store.appendGpsLog(sessionId, row);
        await store.enqueueOutbox('map_truck_locations', row);
        out.push(performance.now() - t);
      }
      return out;
    }, FIXES);
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    console.log(`device store per recorded fix (GPS log + outbox) over ${FIXES}: p50 ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms`);
  } finally {
    await browser.close();
    await pages.close();
  }
}

await drainBench();
await deviceStoreBench();
