// The driver app in Chromium against the local data service, with loopback
// stand-ins for the route, tile and weather services. The pages come from
// the staged page tree on a static server (the data service is reached
// across origins, as from the host's private origin).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam } from '../support/cloud.js';
import { startStaticServer } from '../support/static-server.js';
import { settingsOverride, startFakeOsrm, startFakeTiles, startFakeWeather } from '../support/driver-fakes.js';
import { WEEKDAY_CODES } from '../../web/shared/scheduling.js';
import { QUENBROOK_VERSION } from '../../web/shared/version.js';
import { VERSION_HISTORY } from '../../web/shared/version-history.js';
import { drawnMarkers, markerTexts, markersDrawn } from '../support/driver-markers.js';

let browser;
let pages;
let osrm;
let tiles;
let weather;
before(async () => {
  [browser, pages, osrm, tiles, weather] = await Promise.all([launchBrowser(), startStaticServer(), startFakeOsrm(), startFakeTiles(), startFakeWeather()]);
});
after(async () => {
  await Promise.all([browser.close(), pages.close(), osrm.close(), tiles.close(), weather.close()]);
});

async function insert(team, table, rows) {
  const { data, error } = await team.db.from(table).insert(rows).select();
  if (error) throw new Error(`${table}: ${error.message}`);
  return data;
}

const HOME = { lat: 48.4038, lon: 15.6106 };
const stopRow = (route, order, address, extra = {}) => ({
  route_number: route, sort_order: order, address, is_home: false, lat: +(HOME.lat + order * 0.001).toFixed(6), lon: +(HOME.lon + order * 0.0012).toFixed(6), ...extra,
});
const homeRow = (route) => ({ route_number: route, sort_order: 0, address: 'Depot, Hafenstraße 40', is_home: true, ...HOME });

// Opens the driver app for `team`; `block` aborts every data-service
// request (the cloud out of reach). Collects uncaught page errors.
async function openDriver(team, { query = '', page = null, block = false } = {}) {
  const p = page ?? (await browser.newPage());
  if (!page) {
    p.errors = [];
    p.on('pageerror', (e) => p.errors.push(e.message));
    const session = { teamId: team.id, teamName: 'Team', loginName: team.loginName, token: team.token };
    await p.addInitScript((s) => localStorage.setItem('quenbrook_team_session', JSON.stringify(s)), session);
    await p.route('**/shared/settings.js', async (route) => {
      const response = await route.fetch();
      const body = settingsOverride(await response.text(), { osrmUrl: osrm.url, tileRoot: tiles.url, weatherUrl: weather.url });
      await route.fulfill({ response, body });
    });
  }
  await p.unroute('**/rest/v1/**');
  if (block) await p.route('**/rest/v1/**', (route) => route.abort('internetdisconnected'));
  await p.goto(`${pages.url}/apps/quenbrook/webapp/${query}`);
  await p.waitForFunction(() => {
    const list = document.getElementById('waypoint-list');
    return list && !list.textContent.includes('Loading route');
  }, null, { timeout: 30000 });
  return p;
}

const listChips = (page) => page.$$eval('#waypoint-list .chip', (els) => els.map((e) => e.textContent));
const markerOpacities = async (page) => (await drawnMarkers(page)).map((m) => m.opacity);
const toasts = (page) => page.$$eval('.offline-warning-toast', (els) => els.map((e) => e.textContent));

test('without a route number the app opens route 1: names, stops, markers H 1 2 and the line from the route service', async () => {
  const team = await makeTeam('drv');
  const [driver] = await insert(team, 'map_users', [{ name: 'Ana', role: 'driver', active: true }]);
  const [truck] = await insert(team, 'map_trucks', [{ name: 'Truck 7', active: true }]);
  await insert(team, 'map_routes', [{ route_number: 1, name: 'North loop', is_active: true }, { route_number: 2, name: 'Other', is_active: true }]);
  await insert(team, 'map_published_waypoints', [homeRow(1), stopRow(1, 1, 'Ringstraße 4, Krems'), stopRow(1, 2, '12, Main Street, Krems'), homeRow(2), stopRow(2, 1, 'Elsewhere 1')]);
  const before = osrm.requests.length;
  const page = await openDriver(team, { query: `?driver=${driver.id}&truck=${truck.id}` });
  assert.equal(await page.textContent('#driver-truck-info'), 'Ana · Truck 7');
  assert.deepEqual(await listChips(page), ['1', '2', 'H']);
  assert.deepEqual(await page.$$eval('#waypoint-list .row-name', (els) => els.map((e) => e.textContent)), ['Ringstraße 4', '12 Main Street', 'Home']);
  await markersDrawn(page, 3);
  assert.deepEqual(await markerTexts(page), ['H', '1', '2']);
  assert.deepEqual(await markerOpacities(page), [0.3, 1, 0.3]);
  await page.waitForFunction(() => document.getElementById('route-info').textContent.includes('mi'));
  assert.equal(await page.textContent('#route-info'), '0.9 mi • ~3 min');
  const asked = osrm.requests.slice(before).find((r) => r.startsWith('/route/v1/driving/'));
  assert.match(asked, /^\/route\/v1\/driving\/15\.6106,48\.4038;15\.6118,48\.4048;15\.613,48\.4058;15\.6106,48\.4038\?overview=full/);
  await page.waitForSelector('#arrival-popup .gate-main');
  assert.equal(await page.textContent('#arrival-popup .popup-title'), 'Ready to start North loop');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a route with weekdays shows only the stops due today and says how many', async () => {
  const team = await makeTeam('days');
  const today = new Date();
  const code = WEEKDAY_CODES[(today.getDay() + 6) % 7];
  const lastWeek = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 7);
  const anchor = `${lastWeek.getFullYear()}-${String(lastWeek.getMonth() + 1).padStart(2, '0')}-${String(lastWeek.getDate()).padStart(2, '0')}`;
  await insert(team, 'map_routes', [{ route_number: 1, name: 'Days', is_active: true, weekdays: [code] }]);
  await insert(team, 'map_published_waypoints', [
    homeRow(1),
    stopRow(1, 1, 'Weekly Lane 1', { frequency: 'weekly' }),
    stopRow(1, 2, 'Fortnight Road 2', { frequency: 'biweekly', cadence_anchor_date: anchor }),
    stopRow(1, 3, 'Weekly Lane 3', { frequency: 'weekly' }),
  ]);
  const page = await openDriver(team, { query: '?route=1' });
  assert.equal(await page.textContent('#driver-truck-info'), `2/3 stops today (${code})`);
  assert.deepEqual(await page.$$eval('#waypoint-list .row-name', (els) => els.map((e) => e.textContent)), ['Weekly Lane 1', 'Weekly Lane 3', 'Home']);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('offline: the device copy shows with OFFLINE; without one nothing shows and the driver is told', async () => {
  const team = await makeTeam('off');
  await insert(team, 'map_routes', [{ route_number: 4, name: 'Stored', is_active: true }]);
  await insert(team, 'map_published_waypoints', [homeRow(4), stopRow(4, 1, 'Kept Street 1'), stopRow(4, 2, 'Kept Street 2')]);
  const page = await openDriver(team, { query: '?route=4' });
  assert.deepEqual(await listChips(page), ['1', '2', 'H']);
  await page.waitForFunction(async () => {
    const db = await new Promise((ok) => { const r = indexedDB.open('quenbrook-offline', 3); r.onsuccess = () => ok(r.result); });
    const rec = await new Promise((ok) => { const g = db.transaction('routes').objectStore('routes').get(4); g.onsuccess = () => ok(g.result); });
    db.close();
    return rec?.waypoints?.length === 3;
  });
  await openDriver(team, { query: '?route=4', page, block: true });
  assert.equal(await page.textContent('#driver-truck-info'), 'OFFLINE');
  assert.deepEqual(await listChips(page), ['1', '2', 'H']);

  await openDriver(team, { query: '?route=5', page, block: true });
  assert.equal(await page.textContent('#waypoint-list'), 'No waypoints loaded');
  assert.equal(await page.textContent('#route-info'), 'Add waypoints to create a route');
  assert.equal(await page.textContent('#driver-truck-info'), 'OFFLINE');
  assert.ok((await toasts(page)).some((t) => t.includes('Route 5 is not stored on this device')));

  // A copy that is not a route record counts as none.
  await page.evaluate(async () => {
    const db = await new Promise((ok) => { const r = indexedDB.open('quenbrook-offline', 3); r.onsuccess = () => ok(r.result); });
    await new Promise((ok) => { const tx = db.transaction('routes', 'readwrite'); tx.objectStore('routes').put({ routeNumber: 6, waypoints: 'garbage', meta: 7 }); tx.oncomplete = ok; });
    db.close();
  });
  await openDriver(team, { query: '?route=6', page, block: true });
  assert.equal(await page.textContent('#waypoint-list'), 'No waypoints loaded');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the gate turns SYNC into GO in place when readiness changes, and back', async () => {
  const team = await makeTeam('gate');
  await insert(team, 'map_routes', [{ route_number: 1, name: 'Gate loop', notes: 'Mind the dog', is_active: true }]);
  await insert(team, 'map_published_waypoints', [homeRow(1), stopRow(1, 1, 'A Street 1')]);
  const page = await openDriver(team);
  const main = await page.waitForSelector('#arrival-popup .gate-main');
  assert.equal(await main.textContent(), 'SYNC');
  // The device's own check: the stops are stored, the rest needs a sync.
  await page.waitForFunction(() => document.querySelector('#arrival-popup .gate-warning')?.textContent === 'Not fully synced (Directions, Map tiles) — sync before starting.');
  assert.equal(await page.textContent('#arrival-popup .popup-notes'), 'Mind the dog');
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quenbrook-sync-status', { detail: { allReady: true, missing: [] } })));
  assert.equal(await main.textContent(), 'GO →', 'the same button changed');
  assert.equal(await page.isVisible('#arrival-popup .gate-warning'), false);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quenbrook-sync-status', { detail: { allReady: false, missing: ['Map tiles', 'Road graph'] } })));
  assert.equal(await main.textContent(), 'SYNC');
  assert.equal(await page.textContent('#arrival-popup .gate-warning'), 'Not fully synced (Map tiles, Road graph) — sync before starting.');
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quenbrook-sync-status', { detail: { allReady: true, missing: [] } })));
  await main.click();
  await page.waitForSelector('#arrival-popup', { state: 'detached' });
  assert.equal(await page.evaluate(() => window.__quenbrookRouteActive), true);
  assert.match(await page.textContent('#nav-stop'), /^Stop 1 of 2 • A Street 1$/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a tap on a stop marker asks to go there; the highlight and readout follow', async () => {
  const team = await makeTeam('tap');
  await insert(team, 'map_routes', [{ route_number: 1, name: 'Tap loop', is_active: true }]);
  await insert(team, 'map_published_waypoints', [homeRow(1), stopRow(1, 1, 'First Lane 1'), stopRow(1, 2, '12, Main Street, Krems')]);
  const page = await openDriver(team);
  await page.waitForSelector('#arrival-popup .gate-main');
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quenbrook-sync-status', { detail: { allReady: true, missing: [] } })));
  await page.click('#arrival-popup .gate-main');
  await page.waitForSelector('#arrival-popup', { state: 'detached' });
  await markersDrawn(page, 3);
  // Where the map draws stop 2, a little off its centre as a gloved tap lands.
  const at = await page.evaluate(([lon, lat]) => {
    const map = window.__quenbrookMap;
    const p = map.project([lon, lat]);
    const box = map.getCanvas().getBoundingClientRect();
    return { x: box.left + p.x + 6, y: box.top + p.y - 5 };
  }, [stopRow(1, 2, '').lon, stopRow(1, 2, '').lat]);
  await page.mouse.click(at.x, at.y);
  await page.waitForSelector('#arrival-popup.shown');
  assert.equal(await page.textContent('#arrival-popup .popup-title'), 'Go to this stop?');
  assert.equal(await page.textContent('#arrival-popup .popup-line'), '12 Main Street');
  await page.click('#arrival-popup .btn.primary');
  await page.waitForFunction(() => document.getElementById('nav-stop').textContent === 'Stop 2 of 3 • 12 Main Street');
  await page.waitForFunction(() => window.__quenbrookMap.queryRenderedFeatures({ layers: ['stop-markers'] }).some((f) => f.properties.index === 2 && f.properties.target));
  assert.deepEqual(await markerOpacities(page), [0.3, 0.3, 1]);
  assert.equal(await page.getAttribute('#waypoint-list .current-target', 'aria-label'), 'Stop 2: 12 Main Street');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the version history opens with the V key or the version badge and closes again', async () => {
  const team = await makeTeam('ver');
  const page = await openDriver(team);
  assert.equal(await page.textContent('#app-version'), `v${QUENBROOK_VERSION}`);
  assert.equal(await page.isVisible('#version-panel'), false);
  await page.keyboard.press('v');
  assert.equal(await page.isVisible('#version-panel'), true);
  const lines = await page.$$eval('#version-list li', (els) => els.map((e) => e.textContent));
  assert.deepEqual(lines, VERSION_HISTORY.map((r) => `v${r.version} - ${r.description.replace(/<\/?(b|strong|i|em|code)>/gi, '')}`));
  assert.equal(await page.textContent('#version-list li:first-child > b:first-child'), `v${QUENBROOK_VERSION}`);
  await page.keyboard.press('v');
  assert.equal(await page.isVisible('#version-panel'), false);
  await page.click('#app-version');
  assert.equal(await page.isVisible('#version-panel'), true);
  await page.click('#version-close');
  assert.equal(await page.isVisible('#version-panel'), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('hostile customer names, notes and route notes render as text', async () => {
  const team = await makeTeam('xss');
  const evil = '<img src=x onerror="window.__owned=1">';
  await insert(team, 'map_routes', [{ route_number: 1, name: `<b onmouseover=alert(1)>R</b>`, notes: `<script>window.__owned=2</script>`, is_active: true }]);
  await insert(team, 'map_published_waypoints', [
    homeRow(1),
    stopRow(1, 1, `${evil}, Main`, { nickname: `Evil ${evil}`, notes: `<svg onload="window.__owned=3">` }),
  ]);
  const page = await openDriver(team);
  await page.waitForSelector('#arrival-popup .gate-main');
  assert.equal(await page.textContent('#waypoint-list .row-name b'), `Evil ${evil}`);
  assert.equal(await page.textContent('#waypoint-list .row-notes'), '<svg onload="window.__owned=3">');
  assert.equal(await page.textContent('#arrival-popup .popup-notes'), '<script>window.__owned=2</script>');
  assert.equal(await page.$$eval('#waypoint-list img, #waypoint-list svg, #arrival-popup script, #arrival-popup b b', (els) => els.length), 0);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('bad input: unknown route, no home, stops without coordinates, a route service that answers badly, failing tiles', async () => {
  const team = await makeTeam('bad');
  await insert(team, 'map_routes', [{ route_number: 1, name: 'No home', is_active: true }]);
  await insert(team, 'map_published_waypoints', [
    { route_number: 1, sort_order: 1, address: 'First 1', lat: 48.41, lon: 15.61 },
    { route_number: 1, sort_order: 2, address: 'Nowhere 2', lat: null, lon: null },
    { route_number: 1, sort_order: 3, address: 'Third 3', lat: 48.42, lon: 15.62 },
  ]);
  const missing = await openDriver(team, { query: '?route=99' });
  assert.equal(await missing.textContent('#waypoint-list'), 'No waypoints loaded');
  assert.ok((await toasts(missing)).includes('Route 99 has no published stops.'));
  assert.deepEqual(missing.errors, []);
  await missing.close();

  osrm.mode = 'not-json';
  tiles.mode = 'fail';
  try {
    const page = await openDriver(team);
    assert.deepEqual(await listChips(page), ['1', '2', 'H'], 'the first row stands in for the home');
    await markersDrawn(page, 2);
    assert.deepEqual(await markerTexts(page), ['H', '2'], 'a stop without coordinates has no marker');
    await page.waitForFunction(() => document.getElementById('route-info').textContent === 'Could not calculate route');
    osrm.mode = 'no-route';
    await page.reload();
    await page.waitForFunction(() => document.getElementById('route-info').textContent === 'Could not calculate route');
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    osrm.mode = 'ok';
    tiles.mode = 'ok';
  }
});
