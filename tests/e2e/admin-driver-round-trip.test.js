// The two apps against one local cloud: what the office edits and publishes
// in the admin console is what a driver of the same team then loads in the
// driver app (list, markers, order, labels, today's weekday rule).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam, CLOUD_URL } from '../support/cloud.js';
import { settingsOverride, startFakeOsrm, startFakeTiles, startFakeWeather } from '../support/driver-fakes.js';
import { WEEKDAY_CODES } from '../../web/shared/scheduling.js';
import { insert, rows, openAdmin, waitForStatus } from '../support/admin-page.js';
import { markerTexts, markersDrawn } from '../support/driver-markers.js';

let browser;
let osrm;
let tiles;
let weather;
before(async () => {
  [browser, osrm, tiles, weather] = await Promise.all([launchBrowser(), startFakeOsrm(), startFakeTiles(), startFakeWeather()]);
});
after(async () => {
  await Promise.all([browser.close(), osrm.close(), tiles.close(), weather.close()]);
});

async function openDriverApp(team, query) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  // Tests never leave this machine.
  await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
  const session = { teamId: team.id, teamName: 'Team', loginName: team.loginName, token: team.token };
  await page.addInitScript((s) => localStorage.setItem('quenbrook_team_session', JSON.stringify(s)), session);
  await page.route('**/shared/settings.js', async (route) => {
    const response = await route.fetch();
    const body = settingsOverride(await response.text(), { osrmUrl: osrm.url, tileRoot: tiles.url, weatherUrl: weather.url });
    await route.fulfill({ response, body });
  });
  await page.goto(`${CLOUD_URL}/apps/quenbrook/webapp/${query}`, { waitUntil: 'domcontentloaded', timeout: 60000 });
  await page.waitForFunction(() => {
    const list = document.getElementById('waypoint-list');
    return list && list.querySelector('.row-name') && !list.textContent.includes('Loading route');
  }, null, { timeout: 60000 });
  return page;
}

// Retries an assertion until it holds or 30 s pass (writes land after the status says so).
async function eventually(check) {
  const until = Date.now() + 30000;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() > until) throw e;
      await new Promise((ok) => setTimeout(ok, 200));
    }
  }
}
const published = async (team) => (await rows(team, 'map_published_waypoints', (q) => q.eq('route_number', 1).order('sort_order')))
  .map((r) => r.nickname);

const driverNames = (page) => page.$$eval('#waypoint-list .row-name', (els) => els.map((e) => e.querySelector('b')?.textContent ?? e.textContent));

test('a route edited and published in the console is the route the driver app loads', async () => {
  const team = await makeTeam('trip');
  const [admin, driver] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }, { name: 'Ana', role: 'driver' }]);
  const [truck] = await insert(team, 'map_trucks', [{ name: 'Truck 7' }]);
  await insert(team, 'map_home_settings', [{ name: 'Depot', address: '1 Yard Rd', lat: 48.4038, lon: 15.6106 }]);
  const [customer] = await insert(team, 'map_customers', [{ name: 'Acme' }]);
  const wps = await insert(team, 'map_waypoints', ['A', 'B', 'C'].map((x, i) => ({
    customer_id: customer.id, label: `Stop ${x}`, address: `${i + 1} Ringstraße`, lat: 48.4038 + (i + 1) / 1000, lon: 15.6106 + (i + 1) / 800,
  })));
  await insert(team, 'map_routes', [{ route_number: 1, name: 'North' }]);
  await insert(team, 'map_route_waypoints', wps.map((w, i) => ({ route_number: 1, waypoint_id: w.id, sort_order: i })));

  // The office: today's weekday, stop C first, stop B renamed.
  const today = WEEKDAY_CODES[(new Date().getDay() + 6) % 7];
  const office = await openAdmin(browser, team, { admin: admin.id });
  await office.click('.route-row[data-route="1"] [data-action="open"].btn');
  await office.waitForSelector('.editor');
  await office.click(`[data-action="day"][data-day="${today}"]`);
  await waitForStatus(office, /^Route saved\.$/);
  await office.dragAndDrop('#stopList .stop-row[data-wp] >> nth=2 >> .handle', '#stopList .stop-row[data-wp] >> nth=0 >> .handle');
  await eventually(async () => assert.deepEqual(await published(team), ['Depot', 'Stop C', 'Stop A', 'Stop B']));
  const label = office.locator(`#stopLabel-${wps[1].id}`);
  await label.fill('Back gate');
  await label.press('Enter');
  await eventually(async () => assert.deepEqual(await published(team), ['Depot', 'Stop C', 'Stop A', 'Back gate']));

  // The driver, same team, same cloud.
  const query = `?route=1&driver=${driver.id}&truck=${truck.id}`;
  let drive = await openDriverApp(team, query);
  assert.deepEqual(await driverNames(drive), ['Stop C', 'Stop A', 'Back gate', 'Home']);
  await markersDrawn(drive, 4);
  assert.deepEqual(await markerTexts(drive), ['H', '1', '2', '3']);
  assert.deepEqual(drive.errors, []);
  await drive.close();

  // Switching a stop off in the console takes it out of the driver's route.
  await office.locator(`.stop-row[data-wp="${wps[0].id}"] [data-toggle="inactive"]`).click();
  await eventually(async () => assert.deepEqual(await published(team), ['Depot', 'Stop C', 'Back gate']));
  drive = await openDriverApp(team, query);
  assert.deepEqual(await driverNames(drive), ['Stop C', 'Back gate', 'Home']);
  assert.deepEqual(drive.errors, []);
  await drive.close();
  assert.deepEqual(office.errors, []);
  await office.close();
});
