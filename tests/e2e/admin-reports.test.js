// The Reports tab in a browser against the local data service: which runs
// are listed, status badges, trails (stamped or the truck's), hidden
// teleports, the replay control, and the CSV and PDF files as written.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../support/browser.js';
import { makeTeam } from '../support/cloud.js';
import { insert, openAdmin, waitForLoaded, waitForStatus } from '../support/admin-page.js';

const O = { lat: 43.1, lon: -75.2 };
const east = (m) => ({ lat: O.lat, lon: O.lon + m / (111320 * Math.cos((O.lat * Math.PI) / 180)) });
const ago = (min) => new Date(Date.now() - min * 60000).toISOString();

let browser;
let dir;
let seeded;

before(async () => {
  browser = await launchBrowser();
  dir = mkdtempSync(join(tmpdir(), 'qb-reports-'));
  seeded = seed();
});
after(async () => {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
});

// One team with a truck, a driver, route 4 and runs covering the list's cases.
async function seed() {
  const team = await makeTeam('reports');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  const [driver] = await insert(team, 'map_users', [{ name: 'Ana <b>', role: 'driver' }]);
  const [sim] = await insert(team, 'map_users', [{ name: 'Simulator', role: 'driver', is_simulator: true }]);
  const [truck, spare, gone] = await insert(team, 'map_trucks', [{ name: 'F-550 #2' }, { name: 'Spare' }, { name: 'Old rig' }]);
  const [simTruck] = await insert(team, 'map_trucks', [{ name: 'Sim truck', is_simulator: true }]);
  await insert(team, 'map_home_settings', [{ name: 'Depot', ...O }]);
  const [customer] = await insert(team, 'map_customers', [{ name: 'Acme, "Best" Co' }]);
  const wps = await insert(team, 'map_waypoints', [100, 400, 700].map((m, i) => ({
    customer_id: customer.id, label: `Stop ${i + 1}`, address: `${i + 1} Elm St`, ...east(m), notes: i === 0 ? 'gate, code "12"' : '',
  })));
  await insert(team, 'map_routes', [{ route_number: 4, name: 'North' }]);
  await insert(team, 'map_route_waypoints', wps.map((w, i) => ({ route_number: 4, waypoint_id: w.id, sort_order: i })));
  // Every row names every column: a bulk insert fills missing ones with null, not their defaults.
  const run = (extra) => ({
    truck_id: truck.id, driver_id: driver.id, route_number: 4, started_at: ago(120), is_simulation: false,
    session_type: 'normal', stops_serviced: 0, gps_fix_count: 0, ...extra,
  });
  const [done, capture, teleport, unstamped, live, orphan, single, endless] = await insert(team, 'map_route_sessions', [
    run({ ended_at: ago(60), end_reason: 'completed', stops_serviced: 2 }),
    run({ session_type: 'order_capture', ended_at: ago(60) }),
    run({ is_simulation: true, truck_id: simTruck.id, driver_id: sim.id, ended_at: ago(90), end_reason: 'completed' }),
    run({ truck_id: spare.id, started_at: ago(200), ended_at: ago(150), end_reason: 'completed' }),
    run({ started_at: ago(100), ended_at: ago(50), end_reason: 'abandoned' }),
    run({ truck_id: gone.id, started_at: ago(300), ended_at: ago(290), end_reason: 'completed' }),
    run({ started_at: ago(400), ended_at: ago(390), end_reason: 'completed', gps_fix_count: 1 }),
    run({ started_at: ago(30), ended_at: null, end_reason: null }),
  ]);
  const fix = (sessionId, truckId, m, min) => ({ session_id: sessionId, truck_id: truckId, ...east(m), recorded_at: ago(min) });
  await insert(team, 'map_truck_locations', [
    fix(done.id, truck.id, 0, 110), fix(done.id, truck.id, 400, 100), fix(done.id, truck.id, 700, 90),
    // 2 km teleport inside a simulation: hidden and counted.
    fix(teleport.id, simTruck.id, 0, 119), fix(teleport.id, simTruck.id, 300, 118), fix(teleport.id, simTruck.id, 2300, 117), fix(teleport.id, simTruck.id, 2600, 116),
    // Never stamped with their run: found through the truck and the run's times.
    fix(null, spare.id, 0, 190), fix(null, spare.id, 200, 180), fix(null, spare.id, 400, 170), fix(null, spare.id, 999, 140),
    fix(live.id, truck.id, 100, 4),
    fix(single.id, truck.id, 100, 395),
  ]);
  await insert(team, 'map_waypoint_pickup_events', [
    { session_id: done.id, waypoint_id: wps[1].id, customer_id: customer.id, recorded_at: ago(95), extra_gallons: 30, extra_cans: 1.5, note: 'dog, "loose"', pickup_outcome: 'collected' },
    { session_id: done.id, waypoint_id: wps[0].id, customer_id: customer.id, recorded_at: ago(105), extra_gallons: 0, extra_cans: 0, note: null, pickup_outcome: 'nothing_out' },
  ]);
  // The truck is deleted while a run still names it.
  const { error } = await team.db.from('map_trucks').delete().eq('id', gone.id);
  if (error) throw new Error(error.message);
  return { team, admin, runs: { done, capture, teleport, unstamped, live, orphan, single, endless }, gone };
}

async function openReports(page) {
  await waitForLoaded(page);
  await page.click('.tab[data-tab="reports"]');
  return waitForStatus(page, /run\(s\)|Error/, '#reportsPanel .reports-status');
}

const listed = (page) => page.$$eval('#reportsPanel .runs-table tbody tr', (rows) => rows.map((r) => ({
  id: r.dataset.run,
  cells: [...r.cells].map((c) => c.textContent.replace(/\s+/g, ' ').trim()),
  badge: r.querySelector('td:last-child .run-badge').className,
})));

async function openRun(page, id) {
  await page.click(`#reportsPanel tr[data-run="${id}"]`);
  await page.waitForSelector('#reportsPanel .report-title');
}

test('the list: capture runs never listed, simulations on request, badges, names of missing trucks', async () => {
  const { team, admin, runs, gone } = await seeded;
  const page = await openAdmin(browser, team, { admin: admin.id });
  assert.equal(await openReports(page), '6 run(s)');
  let rows = await listed(page);
  const row = (id) => rows.find((r) => r.id === id);
  assert.equal(row(runs.capture.id), undefined);
  assert.equal(row(runs.teleport.id), undefined);
  assert.deepEqual(row(runs.done.id).cells.slice(1, 9), ['Ana <b>', 'F-550 #2', '4', '1h 0m', '0.0', '2 / 3', '0', 'Completed']);
  assert.equal(row(runs.live.id).cells[8], 'In progress');
  assert.match(row(runs.live.id).badge, /\blive\b/);
  assert.equal(row(runs.endless.id).cells[8], 'Abandoned');
  assert.equal(row(runs.endless.id).cells[4], '');
  assert.equal(row(runs.orphan.id).cells[2], `Truck ${gone.id.slice(0, 6)}`);

  await page.check('#reportsPanel .rep-sim');
  assert.equal(await waitForStatus(page, /^7 run\(s\)$/, '#reportsPanel .reports-status'), '7 run(s)');
  rows = await listed(page);
  assert.match(row(runs.teleport.id).cells[2], /^Sim truck SIM$/);
  assert.equal(row(runs.capture.id), undefined);

  await page.selectOption('#reportsPanel .rep-truck', { label: 'Sim truck (sim)' });
  assert.equal(await waitForStatus(page, /^1 run\(s\)$/, '#reportsPanel .reports-status'), '1 run(s)');
  const tomorrow = new Date(Date.now() + 86400000);
  const day = `${tomorrow.getFullYear()}-${String(tomorrow.getMonth() + 1).padStart(2, '0')}-${String(tomorrow.getDate()).padStart(2, '0')}`;
  await page.fill('#reportsPanel .rep-from', day);
  await page.dispatchEvent('#reportsPanel .rep-from', 'change');
  await waitForStatus(page, /^0 run\(s\)$/, '#reportsPanel .reports-status');
  assert.equal(await page.textContent('#reportsPanel .reports-list'), 'No route runs match these filters.');
  assert.deepEqual(page.errors, []);
});

test('opening runs: stop table, hidden teleports, the truck trail of an unstamped run, replay', async () => {
  const { team, admin, runs } = await seeded;
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openReports(page);
  await openRun(page, runs.done.id);
  assert.equal(await page.textContent('#reportsPanel .report-title'), 'F-550 #2 · Route 4');
  assert.equal(await page.textContent('#reportsPanel .report-map-status'), '3 GPS fix(es) · 4 route stop(s) on map');
  const stops = await page.$$eval('#reportsPanel .stops-table tbody tr', (rs) => rs.map((r) => [...r.cells].map((c) => c.textContent.trim())));
  assert.deepEqual(stops.map((s) => [s[0], s[2], s[4], s[5], s[6], s[7]]), [
    ['1', 'Acme, "Best" Co', 'Nothing out', '—', 'gate, code "12"', ''],
    ['2', 'Acme, "Best" Co', 'Collected', '1½ cans (30 gal)', '', 'dog, "loose"'],
  ]);
  assert.equal(await page.locator('#reportsPanel .report-pin').count(), 4);
  assert.equal(await page.locator('#reportsPanel .report-pin.serviced').count(), 2);
  // Replay: starts at the end, the range moves the playhead, Play toggles.
  assert.match(await page.textContent('#reportsPanel .scrub-label'), / · 3\/3 fixes$/);
  await page.fill('#reportsPanel .scrub-range', '0');
  assert.match(await page.textContent('#reportsPanel .scrub-label'), / · 1\/3 fixes$/);
  await page.click('#reportsPanel .scrub-play');
  assert.equal(await page.textContent('#reportsPanel .scrub-play'), 'Pause');
  await page.click('#reportsPanel .scrub-play');
  // A table row focuses its pin.
  await page.click('#reportsPanel .stops-table tbody tr:nth-child(2)');
  assert.equal(await page.locator('#reportsPanel .report-pin.selected').textContent(), '2');
  assert.equal(await page.locator('#reportsPanel .stops-table tr.selected').count(), 1);
  await page.click('#reportsPanel .rep-full');
  assert.equal(await page.textContent('#reportsPanel .rep-full'), 'Exit full screen');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#reportsPanel .report-map-block.fullscreen').count(), 0);

  await page.click('#reportsPanel .rep-back');
  await openRun(page, runs.unstamped.id);
  assert.equal(await page.textContent('#reportsPanel .report-map-status'), '3 GPS fix(es) · 4 route stop(s) on map');
  assert.equal(await page.textContent('#reportsPanel .report-title'), 'Spare · Route 4');

  await page.click('#reportsPanel .rep-back');
  await openRun(page, runs.single.id);
  assert.equal(await page.locator('#reportsPanel .scrubber').count(), 0);
  assert.equal(await page.locator('#reportsPanel .rep-reorder').count(), 0);
  assert.match(await page.textContent('#reportsPanel .report-detail'), /No per-stop data recorded for this run\./);

  await page.click('#reportsPanel .rep-back');
  await page.check('#reportsPanel .rep-sim');
  await waitForStatus(page, /^7 run\(s\)$/, '#reportsPanel .reports-status');
  await openRun(page, runs.teleport.id);
  assert.equal(await page.textContent('#reportsPanel .report-map-status'), '4 GPS fix(es) · 1 teleport jump(s) hidden · 4 route stop(s) on map');
  assert.equal(await page.locator('#reportsPanel .report-map path[stroke-opacity="0.28"]').count(), 2);
  assert.deepEqual(page.errors, []);
});

test('CSV and PDF exports as written to disk', async () => {
  const { team, admin, runs } = await seeded;
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openReports(page);
  await openRun(page, runs.done.id);
  const started = runs.done.started_at.slice(0, 10);

  const [csvDownload] = await Promise.all([page.waitForEvent('download'), page.click('#reportsPanel .rep-csv')]);
  assert.equal(csvDownload.suggestedFilename(), `trip-${started}-f-550-2-rt4.csv`);
  const csvPath = join(dir, 'run.csv');
  await csvDownload.saveAs(csvPath);
  const csv = readFileSync(csvPath, 'utf8');
  assert.match(csv, /^Truck,F-550 #2\nDriver,Ana <b>\nRoute,4\nSimulation,no\nStatus,Completed\n/);
  assert.ok(csv.includes(',"Acme, ""Best"" Co",2 Elm St,collected,1.5,30,,"dog, ""loose"""\n'), csv);
  assert.ok(csv.includes(',nothing_out,0,0,"gate, code ""12""",\n'), csv);

  const [pdfDownload] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#reportsPanel .rep-pdf')]);
  assert.equal(pdfDownload.suggestedFilename(), `trip-${started}-f-550-2-rt4.pdf`);
  const pdfPath = join(dir, 'run.pdf');
  await pdfDownload.saveAs(pdfPath);
  // US Letter landscape: 11 × 8.5 inches, so 792 × 612 pixels at 72 dpi.
  execFileSync('pdftoppm', ['-r', '72', '-png', '-f', '1', '-l', '1', pdfPath, join(dir, 'page')]);
  const png = readFileSync(join(dir, 'page-1.png'));
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [792, 612]);
  const text = execFileSync('pdftotext', ['-layout', pdfPath, '-'], { encoding: 'utf8' });
  assert.match(text, /Trip Report — F-550 #2 · Route 4/);
  assert.match(text, /Driver: Ana <b>\s+·\s+Status: Completed/);
  const stopLines = text.split('\n').filter((l) => /Acme, "Best" Co/.test(l));
  assert.equal(stopLines.length, 2, text);
  assert.match(stopLines[0], /^\s*1\s.*Nothing out\s+—/);
  assert.match(stopLines[1], /^\s*2\s.*Collected\s+1½ cans/);
  assert.deepEqual(page.errors, []);
});

test('hundreds of listed runs: live fix times are read in slices under the request limit', async () => {
  const team = await makeTeam('reports-many');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  const rows = Array.from({ length: 320 }, (_, i) => ({ route_number: 1, started_at: ago(1000 + i), ended_at: ago(999 + i), end_reason: 'completed' }));
  const sessions = await insert(team, 'map_route_sessions', rows);
  await insert(team, 'map_truck_locations', [{ session_id: sessions[319].id, ...O, recorded_at: ago(2) }]);
  const page = await openAdmin(browser, team, { admin: admin.id });
  const reads = [];
  page.on('request', (r) => {
    if (r.url().includes('/rest/v1/map_truck_locations?')) reads.push(r.url());
  });
  assert.equal(await openReports(page), '320 run(s)');
  assert.ok(reads.length >= 2, `${reads.length} reads`);
  assert.ok(reads.every((u) => u.length < 8192), reads.map((u) => u.length).join());
  const last = (await listed(page)).find((r) => r.id === sessions[319].id);
  assert.equal(last.cells[8], 'In progress');
});
