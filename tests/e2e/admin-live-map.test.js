// The Live tab in a browser on a fake clock: which trucks are live, their
// ages and speeds, pinned pop-ups, and refreshes that update markers in
// place without leaving anything behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam } from '../support/cloud.js';
import { insert, openAdmin, waitForLoaded, waitForStatus } from '../support/admin-page.js';

const O = { lat: 43.1, lon: -75.2 };
const east = (m) => ({ lat: O.lat, lon: O.lon + m / (111320 * Math.cos((O.lat * Math.PI) / 180)) });

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

const legend = (page) => page.$$eval('#livePanel .live-legend li', (items) => items.map((li) => li.textContent).sort());
const status = (page) => page.textContent('#livePanel .live-status');

// Advances the page's clock by one poll and waits for that refresh to end.
async function poll(page, ms = 10000) {
  await page.clock.runFor(ms);
  await page.waitForFunction(() => !/Updating/.test(document.querySelector('#livePanel .live-status').textContent));
}

async function openLive(page) {
  await waitForLoaded(page);
  await page.click('.tab[data-tab="liveMap"]');
  await page.waitForFunction(() => /active|failed/.test(document.querySelector('#livePanel .live-status')?.textContent ?? ''));
}

test('live trucks: the time window, ended runs, ages, estimated speeds, jumps, pinned pop-ups', async () => {
  const team = await makeTeam('live');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  const [driver] = await insert(team, 'map_users', [{ name: 'Ana', role: 'driver' }]);
  const [recent, stale, done, moving] = await insert(team, 'map_trucks', [{ name: 'atlas' }, { name: 'Stale' }, { name: 'Done' }, { name: 'Mover' }]);
  const now = Date.now();
  const at = (sec) => new Date(now + sec * 1000).toISOString();
  const [, doneRun] = await insert(team, 'map_route_sessions', [
    { truck_id: recent.id, started_at: at(-3600), route_number: 5 },
    { truck_id: done.id, started_at: at(-3600), ended_at: at(-60), end_reason: 'completed' },
    { truck_id: moving.id, started_at: at(-3600) },
  ]);
  await insert(team, 'map_truck_locations', [
    { truck_id: recent.id, driver_id: driver.id, route_number: 5, ...east(0), recorded_at: at(-9 * 60) },
    { truck_id: stale.id, ...east(100), recorded_at: at(-11 * 60) },
    { truck_id: done.id, session_id: doneRun.id, ...east(200), recorded_at: at(-60) },
    { truck_id: moving.id, ...east(1000), recorded_at: at(-5) },
  ]);
  const page = await openAdmin(browser, team, { admin: admin.id, clock: now, runClock: true });
  await openLive(page);
  assert.equal(await status(page), '2 truck(s) active');
  assert.deepEqual(await legend(page), ['Mover · — mph · 0m', 'atlas · — mph · 9m']);
  assert.deepEqual(await page.$$eval('#livePanel .live-badge', (b) => b.map((x) => x.textContent).sort()), ['AT', 'MO']);

  // Tag the marker element: a refresh must move it, not replace it.
  await page.$eval(`#livePanel .live-badge[data-truck="${moving.id}"]`, (el) => {
    el.closest('.leaflet-marker-icon').dataset.tag = 'kept';
  });
  // 300 m in 30 s without a reported speed: 22 mph, estimated.
  await insert(team, 'map_truck_locations', [{ truck_id: moving.id, ...east(1300), recorded_at: at(25) }]);
  await poll(page, 30000);
  assert.deepEqual(await legend(page), ['Mover · 22 mph ~ · 0m', 'atlas · — mph · 9m']);
  assert.equal(await page.locator('#livePanel .leaflet-marker-icon[data-tag="kept"]').count(), 1);

  // Both pop-ups pinned stay open while the markers move, with fresh text.
  for (const id of [recent.id, moving.id]) await page.click(`#livePanel .live-badge[data-truck="${id}"]`);
  await page.mouse.move(5, 5);
  assert.equal(await page.locator('#livePanel .leaflet-popup').count(), 2);
  await page.click('#livePanel .live-map', { position: { x: 20, y: 300 } });
  assert.equal(await page.locator('#livePanel .leaflet-popup').count(), 2);
  // A 6 km jump between polls has no believable speed.
  await insert(team, 'map_truck_locations', [{ truck_id: moving.id, ...east(7300), recorded_at: at(35) }]);
  await poll(page);
  assert.equal(await page.locator('#livePanel .leaflet-popup').count(), 2);
  const popups = await page.$$eval('#livePanel .leaflet-popup-content', (p) => p.map((x) => x.textContent));
  assert.ok(popups.some((t) => t.startsWith('Mover') && t.includes('— mph') && t.endsWith('Route — • 0m ago')), popups.join(' | '));
  assert.ok(popups.some((t) => t.startsWith('atlas') && t.includes('Ana') && t.endsWith('Route 5 • 9m ago')), popups.join(' | '));

  // The run ends: the truck leaves at the next refresh although its fix is
  // recent; a minute on, atlas's fix is past the 10-minute window too.
  const { error } = await team.db.from('map_route_sessions').update({ ended_at: at(40), end_reason: 'completed' }).eq('truck_id', moving.id);
  assert.equal(error, null);
  // Ticks that fall while a refresh is on its way are skipped: a second poll
  // reads the list as of a minute later.
  await poll(page, 60000);
  await poll(page);
  assert.equal(await status(page), 'No trucks active', JSON.stringify(await legend(page)));
  assert.deepEqual(await legend(page), ['No trucks are currently active (no GPS in the last 10 min).']);
  assert.equal(await page.locator('#livePanel .leaflet-marker-icon').count(), 0);
  // A closed pop-up fades out on a timer, which runs on the page's fake clock.
  await page.clock.runFor(500);
  assert.equal(await page.locator('#livePanel .leaflet-popup').count(), 0);
  assert.deepEqual(page.errors, []);
});

test('an hour of refreshes: markers move in place and nothing piles up', { timeout: 300000 }, async () => {
  const team = await makeTeam('live-hour');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  const trucks = await insert(team, 'map_trucks', Array.from({ length: 12 }, (_, i) => ({ name: `Truck ${i}` })));
  const start = Date.now();
  const page = await openAdmin(browser, team, { admin: admin.id, clock: start, runClock: true });
  // The latest-position view answers with moving trucks at the page's time;
  // every fifth minute one truck drops out and another comes back.
  await page.route((url) => url.pathname.endsWith('/rest/v1/map_truck_locations_latest'), async (route) => {
    const t = await page.evaluate(() => Date.now());
    const minute = Math.floor((t - start) / 60000);
    const rows = trucks.filter((_, i) => i !== Math.floor(minute / 5) % trucks.length).map((truck, i) => ({
      truck_id: truck.id, driver_id: null, route_number: i, ...east(((t - start) / 1000) * 10 + i * 50), speed_mps: null,
      heading_deg: null, recorded_at: new Date(t - 1000).toISOString(),
    }));
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(rows) });
  });
  await openLive(page);
  const cdp = await page.context().newCDPSession(page);
  const measure = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize: heap } = await cdp.send('Runtime.getHeapUsage');
    const dom = await page.evaluate(() => ({
      nodes: document.getElementsByTagName('*').length,
      markers: document.querySelectorAll('#livePanel .leaflet-marker-icon').length,
      popups: document.querySelectorAll('#livePanel .leaflet-popup').length,
      legend: document.querySelectorAll('#livePanel .live-legend li').length,
    }));
    return { heap, ...dom };
  };
  // Warm up for ten minutes, then run the hour.
  for (let i = 0; i < 60; i += 1) await poll(page);
  const before = await measure();
  for (let i = 0; i < 360; i += 1) await poll(page);
  const afterHour = await measure();
  assert.equal(afterHour.markers, 11);
  assert.equal(afterHour.legend, 11);
  assert.equal(afterHour.nodes, before.nodes);
  assert.ok(afterHour.popups <= 1);
  // Estimates come from consecutive polls: 10 m/s is 22 mph.
  assert.ok((await legend(page)).some((t) => / · 22 mph ~ · 0m$/.test(t)), (await legend(page)).join(' | '));
  assert.ok(Number.isFinite(afterHour.heap) && afterHour.heap - before.heap < 1024 * 1024, `heap grew ${afterHour.heap - before.heap} bytes`);
  assert.deepEqual(page.errors, []);
});
