// The route rows' sync area and the sync diagnostics panel in a browser
// against the local data service. The device sync itself is a stand-in
// module served in place of the shared one, so each outcome can be chosen;
// the device store it writes is the real one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam } from '../support/cloud.js';
import { insert, openAdmin, waitForLoaded, waitForStatus } from '../support/admin-page.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

// Route 2 fails; every other route is stored on the device. Each sync waits for window.__release().
const FAKE_SYNC = `
export async function syncRouteOffline({ routeNumber, supabase, deps, onProgress }) {
  (window.__syncCalls ??= []).push({ routeNumber, client: typeof supabase?.from, save: typeof deps.saveRouteOffline,
    refresh: typeof deps.refreshRouteMeta });
  onProgress('Computing route…');
  onProgress('Caching tiles 3/12');
  await new Promise((ok) => { window.__release = ok; });
  if (routeNumber === 2) return { ok: false, reason: 'OSRM unreachable: <b>down</b>', partial: false };
  await deps.saveRouteOffline(routeNumber, { waypoints: [{ id: 'x' }], meta: { name: 'r' }, osrmResponse: { distance: 1 } });
  return { ok: true };
}
export async function getRouteSyncStatus({ routeNumber, deps }) {
  const s = await deps.getOfflineStatus(routeNumber);
  return { allReady: s.hasWaypoints && s.hasOsrm && s.hasMeta };
}`;

async function setUp() {
  const team = await makeTeam('sync');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  await insert(team, 'map_home_settings', [{ name: 'Depot', address: '1 Yard Rd', lat: 43.1, lon: -75.2 }]);
  const [customer] = await insert(team, 'map_customers', [{ name: 'Acme' }]);
  const [wp] = await insert(team, 'map_waypoints', [{ customer_id: customer.id, label: 'A', address: '1 Elm', lat: 43.2, lon: -75.3 }]);
  await insert(team, 'map_routes', [{ route_number: 1, name: 'North' }, { route_number: 2, name: 'South' }]);
  await insert(team, 'map_route_waypoints', [{ route_number: 1, waypoint_id: wp.id, sort_order: 0 }]);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await page.route('**/shared/route-sync.js', (route) => route.fulfill({ contentType: 'text/javascript', body: FAKE_SYNC }));
  return { team, page };
}

const area = (page, n) => page.textContent(`.sync-area[data-route="${n}"]`);
const waitArea = (page, n, pattern) => page.waitForFunction(([sel, src]) => new RegExp(src).test(document.querySelector(sel)?.textContent ?? ''),
  [`.sync-area[data-route="${n}"]`, pattern.source], { timeout: 30000 });

test('SYNC shows progress, ends "Synced", keeps a failure readable, and a publish asks for a new sync', async () => {
  const { page } = await setUp();
  await waitForLoaded(page);
  await waitArea(page, 1, /^SYNC$/);
  await waitArea(page, 2, /^SYNC$/);

  await page.click('.sync-area[data-route="1"] [data-action="sync"]');
  await waitArea(page, 1, /^25% · Caching tiles$/);
  assert.equal(await page.$eval('.sync-area[data-route="1"] .sync-bar i', (e) => e.style.width), '25%');
  assert.equal(await page.isVisible('.editor'), false, 'the sync area does not open the route');
  await page.click('.sync-area[data-route="1"] .sync-bar');
  assert.equal(await page.isVisible('.editor'), false);
  await page.evaluate(() => window.__release());
  await waitArea(page, 1, /^Synced$/);
  assert.deepEqual(await page.evaluate(() => window.__syncCalls), [{ routeNumber: 1, client: 'function', save: 'function', refresh: 'function' }]);

  await page.click('.sync-area[data-route="2"] [data-action="sync"]');
  await waitArea(page, 2, /Caching tiles/);
  await page.evaluate(() => window.__release());
  await waitArea(page, 2, /^Error: OSRM unreachable: <b>down<\/b> \(Shift\+D for details\)SYNC$/);
  assert.equal(await page.$$eval('.sync-area b', (e) => e.length), 0, 'the reason stays text');

  // The diagnostics panel holds that attempt.
  await page.keyboard.press('Shift+D');
  await page.waitForSelector('#syncDiagnostics:not([hidden])');
  const text = await page.textContent('#syncDiagnosticsText');
  assert.match(text, /^== ENVIRONMENT ==\napp: +quenbrook admin v/);
  assert.match(text, /attempts: +2\n/);
  assert.match(text, /== LAST SYNC ATTEMPT ==\nroute: +2\n/);
  assert.match(text, / progress Caching tiles 3\/12\n/);
  assert.match(text, / failure +\{"reason":"OSRM unreachable: <b>down<\/b>"/);
  await page.keyboard.press('Shift+D');
  assert.equal(await page.isVisible('#syncDiagnostics'), false);

  // Saving route 1 publishes it, which drops this device's copy: SYNC again.
  await page.click('.route-row[data-route="1"] [data-action="open"].btn');
  await page.click('[data-action="day"][data-day="Mon"]');
  await waitForStatus(page, /^Route saved\.$/);
  await page.click('[data-action="back"]');
  await waitArea(page, 1, /^SYNC$/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('Shift+D in a text field types the letter; elsewhere it toggles the panel; Clear empties it', async () => {
  const { page } = await setUp();
  await waitForLoaded(page);
  await page.click('#tabBar [data-tab="settings"]');
  await page.click('#teamDisplayName');
  await page.fill('#teamDisplayName', '');
  await page.keyboard.press('Shift+D');
  assert.equal(await page.inputValue('#teamDisplayName'), 'D');
  assert.equal(await page.$('#syncDiagnostics'), null);
  await page.click('.settings-grid .panel h2');
  await page.keyboard.press('Shift+D');
  await page.waitForSelector('#syncDiagnostics:not([hidden])');
  assert.match(await page.textContent('#syncDiagnosticsText'), /\(no sync attempts this session\)\n\n== RECENT EVENTS ==\n\(empty\)$/);
  await page.click('[data-diag="clear"]');
  assert.equal(await page.textContent('#syncDiagnosticsText'), 'Cleared. Run a sync attempt to populate.');
  await page.click('[data-diag="close"]');
  assert.equal(await page.isVisible('#syncDiagnostics'), false);
  await page.close();
});
