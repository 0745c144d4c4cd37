// Syncing a route for offline driving in Chromium: the gate's SYNC runs the
// shared sync against loopback route and tile services, its result decides
// between the partial toast and a clean sync, and the gate turns to GO.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam } from '../support/cloud.js';
import { startStaticServer } from '../support/static-server.js';
import { settingsOverride, startFakeOsrm, startFakeWeather, osrmRoute } from '../support/driver-fakes.js';
import { startFakeVectorTiles } from '../support/sync-fakes.js';
import { buildTileUrlList, countTiles } from '../../web/shared/tile-list.js';

// 992 tiles over the synced zooms, plus 8 service files: 1000 resources.
const BOX_1000 = { west: 1.342, south: 42.373, east: 1.74, north: 42.96 };
const HOME = [1.52, 42.51];
const STOP = [1.53, 42.52];

let browser;
let pages;
let osrm;
let tiles;
let weather;
before(async () => {
  [browser, pages, osrm, tiles, weather] = await Promise.all([launchBrowser(), startStaticServer(), startFakeOsrm(), startFakeVectorTiles(), startFakeWeather()]);
});
after(async () => {
  await Promise.all([browser.close(), pages.close(), osrm.close(), tiles.close(), weather.close()]);
});

async function routeTeam(name, routeRow) {
  const team = await makeTeam(name);
  const ins = async (table, rows) => {
    const { error } = await team.db.from(table).insert(rows);
    if (error) throw new Error(`${table}: ${error.message}`);
  };
  await ins('map_routes', [{ route_number: 1, name: 'Valley loop', is_active: true, ...routeRow }]);
  await ins('map_published_waypoints', [
    { route_number: 1, sort_order: 0, is_home: true, address: 'Depot', lon: HOME[0], lat: HOME[1] },
    { route_number: 1, sort_order: 1, address: '1 Carrer Major', lon: STOP[0], lat: STOP[1] },
  ]);
  return team;
}

async function openDriver(team) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  const session = { teamId: team.id, teamName: 'Team', loginName: team.loginName, token: team.token };
  await page.addInitScript((s) => localStorage.setItem('quenbrook_team_session', JSON.stringify(s)), session);
  await page.route('**/shared/settings.js', async (route) => {
    const response = await route.fetch();
    const body = settingsOverride(await response.text(), { osrmUrl: osrm.url, tileRoot: tiles.url, weatherUrl: weather.url });
    await route.fulfill({ response, body });
  });
  await page.goto(`${pages.url}/apps/quenbrook/webapp/?route=1`);
  return page;
}

const toasts = (page) => page.$$eval('.offline-warning-toast', (els) => els.map((e) => e.textContent));
const sheetItems = (page) => page.$$eval('#offline-footer .sync-item', (els) => els.map((e) => [e.dataset.key, e.querySelector('.sync-mark').textContent, e.querySelector('.sync-detail')?.textContent ?? '']));

async function syncFromGate(page, { watch = true } = {}) {
  const main = await page.waitForSelector('#arrival-popup .gate-main', { timeout: 30000 });
  assert.equal(await main.textContent(), 'SYNC');
  await main.click();
  // The button shows the running step with its fill.
  if (watch) await page.waitForFunction(() => /Caching tiles \d+\/\d+/.test(document.querySelector('#arrival-popup .gate-main')?.textContent ?? ''), null, { timeout: 30000 });
  await page.waitForFunction(() => window.__quenbrookLastSync !== undefined, null, { timeout: 120000 });
  return page.evaluate(() => window.__quenbrookLastSync);
}

const ANSWER = osrmRoute([HOME, STOP, HOME]);

// The first `n` tiles of the 1000-file box fail on every request.
function failFirstTiles(n) {
  const urls = buildTileUrlList(BOX_1000, `${tiles.url}/planet/{z}/{x}/{y}.pbf`).slice(0, n);
  tiles.failPaths = new Set(urls.map((u) => new URL(u).pathname));
}
const READY_ROW = { osrm_response: ANSWER, polyline_coords: ANSWER.geometry, tile_bbox: BOX_1000 };

test('101 of 1000 map files failing is a partial sync: its toast, the tiles kept, and another sync tops up', { timeout: 240000 }, async () => {
  assert.equal(countTiles(BOX_1000) + 8, 1000);
  const team = await routeTeam('syncpart', READY_ROW);
  const page = await openDriver(team);
  failFirstTiles(101);
  const routeAsked = osrm.requests.length;
  const result = await syncFromGate(page);
  assert.equal(osrm.requests.length, routeAsked, 'a precomputed route needs no router');
  assert.equal(result.partial, true);
  assert.deepEqual([result.tileResult.done, result.tileResult.failed, result.tileResult.total], [899, 101, 1000]);
  await page.waitForFunction(() => [...document.querySelectorAll('.offline-warning-toast')].some((t) => t.textContent.includes('Only cached')));
  assert.ok((await toasts(page)).includes('Sync failed: Only cached 899/1000 tiles (101 failed). Connection unstable; tap Sync now again to top up. — press Shift+D for details'));
  assert.equal(await page.evaluate(async () => (await (await caches.open('quenbrook-tiles-v3')).keys()).length), 899);

  // Still 891 of 992 tiles cached: above the 80 % the gate needs.
  await page.waitForFunction(() => document.querySelector('#arrival-popup .gate-main')?.textContent === 'GO →');
  // The gate's backdrop covers the bar; the sheet opens above it.
  await page.evaluate(() => document.getElementById('nav-config-toggle').click());
  await page.waitForSelector('#offline-footer:not([hidden]) .sync-item');
  assert.deepEqual((await sheetItems(page)).find(([k]) => k === 'tiles'), ['tiles', '✓', '891/992']);
  assert.equal(await page.textContent('#offline-footer .sheet-title'), '● CONFIG READY');
  assert.equal(await page.getAttribute('#nav-config-toggle', 'data-state'), 'ready');

  // Once the connection is good, the second run fetches only the 101 that failed.
  const failed = tiles.failPaths;
  tiles.failPaths = new Set();
  const before = tiles.requests.length;
  await page.evaluate(async () => (await import('./sync-sheet.js')).syncOfflineNow(1));
  const again = await page.evaluate(() => window.__quenbrookLastSync);
  assert.equal(again.ok, true);
  assert.deepEqual([again.tileResult.done, again.tileResult.failed], [1000, 0]);
  const fetched = tiles.requests.slice(before).filter((p) => /^\/planet\/\d+\/\d+\/\d+\.pbf$/.test(p));
  assert.deepEqual(new Set(fetched.filter((p) => failed.has(p))), failed);
  assert.ok(fetched.length < 101 + 60, `${fetched.length} tile requests: the failed ones and what the map showed`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('100 of 1000 failing still syncs; SYNC then GO starts the run', { timeout: 240000 }, async () => {
  const team = await routeTeam('synccomplete', READY_ROW);
  const page = await openDriver(team);
  failFirstTiles(100);
  const result = await syncFromGate(page);
  assert.equal(result.ok, true);
  assert.equal(result.partial, false);
  assert.deepEqual([result.tileResult.done, result.tileResult.failed], [900, 100]);
  assert.ok(!(await toasts(page)).some((t) => t.startsWith('Sync failed')));
  const main = await page.waitForSelector('#arrival-popup .gate-main');
  await page.waitForFunction(() => document.querySelector('#arrival-popup .gate-main')?.textContent === 'GO →');
  await main.click();
  await page.waitForSelector('#arrival-popup', { state: 'detached' });
  assert.equal(await page.evaluate(() => window.__quenbrookRouteActive), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a route without its precompute is computed through the router once, stored, then synced', { timeout: 240000 }, async () => {
  const team = await routeTeam('syncpre', {});
  const page = await openDriver(team);
  tiles.failPaths = new Set();
  const before = osrm.requests.length;
  const result = await syncFromGate(page, { watch: false });
  assert.equal(result.ok, true, result.reason);
  // The map's own line before the run asks with annotations; the precompute without.
  const asked = osrm.requests.slice(before).filter((u) => u.startsWith('/route/v1/driving/') && !u.includes('annotations'));
  assert.equal(asked.length, 1);
  assert.match(asked[0], /^\/route\/v1\/driving\/1\.52,42\.51;1\.53,42\.52;1\.52,42\.51\?overview=full&geometries=geojson&steps=true&continue_straight=true$/);
  const { data } = await team.db.from('map_routes').select('tile_bbox, osrm_response').eq('route_number', 1).single();
  assert.ok(Math.abs(data.tile_bbox.west - (1.52 - 0.03)) < 1e-9);
  assert.equal(data.osrm_response.distance, 1000);
  await page.waitForFunction(() => document.querySelector('#arrival-popup .gate-main')?.textContent === 'GO →');
  await page.close();
});

test('bad answers: a tile service answering HTML and a router that cannot route say why on the sheet and in toasts', { timeout: 240000 }, async () => {
  const team = await routeTeam('syncbad', READY_ROW);
  const page = await openDriver(team);
  tiles.mode = 'html';
  try {
    await page.waitForSelector('#arrival-popup .gate-main', { timeout: 30000 });
    await page.evaluate(async () => (await import('./sync-sheet.js')).syncOfflineNow(1));
  } finally {
    tiles.mode = 'ok';
  }
  await page.waitForFunction(() => [...document.querySelectorAll('.offline-warning-toast')].some((t) => t.textContent.startsWith('Map tiles were not cached')));
  assert.ok((await toasts(page)).includes(`Map tiles were not cached: Tile server unreachable (${tiles.url}/planet did not answer with TileJSON)`));
  assert.equal(await page.textContent('#arrival-popup .gate-main'), 'SYNC');
  // The gate's backdrop covers the bar; the sheet opens above it.
  await page.evaluate(() => document.getElementById('nav-config-toggle').click());
  await page.waitForSelector('#offline-footer:not([hidden]) .sync-item');
  assert.deepEqual((await sheetItems(page)).find(([k]) => k === 'tiles'), ['tiles', '✗', '0/992']);
  assert.equal(await page.textContent('#offline-footer .sheet-title'), '○ NEEDS SYNC');
  assert.ok(await page.isVisible('#offline-footer .sync-now'));

  const noRoute = await routeTeam('syncnoroute', {});
  const p2 = await openDriver(noRoute);
  osrm.mode = 'no-route';
  try {
    await p2.waitForSelector('#arrival-popup .gate-main', { timeout: 30000 });
    await p2.evaluate(async () => (await import('./sync-sheet.js')).syncOfflineNow(1));
  } finally {
    osrm.mode = 'ok';
  }
  assert.ok((await toasts(p2)).includes('Sync failed: OSRM unreachable: HTTP 400 (NoRoute: Impossible route between points) — press Shift+D for details'));
  // Shift+D shows what happened.
  await p2.keyboard.press('Shift+D');
  const text = await p2.textContent('#debug-panel .debug-text');
  assert.match(text, /== LAST SYNC ATTEMPT ==\nroute: 1\n/);
  assert.match(text, /failure \{"reason":"OSRM unreachable: HTTP 400/);
  assert.deepEqual([...page.errors, ...p2.errors], []);
  await page.close();
  await p2.close();
});
