// The admin console's route list and editor in a browser against the local
// data service: order, chips, autosave, publishing, duplicate and the
// driver-app launches.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam, client } from '../support/cloud.js';
import { withTeamScope } from '../../web/shared/team-scope.js';
import { filterStopsForRunDate } from '../../web/shared/scheduling.js';
import { insert, rows, openAdmin, answerDialogs, waitForStatus, waitForLoaded, refuseInserts } from '../support/admin-page.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

const HOME = { name: 'Depot', address: '1 Yard Rd', lat: 43.1, lon: -75.2, notes: '' };

// A team with an administrator, a home (unless `home` is null), one customer,
// the default services and `stops` waypoints on route 1.
async function setUp({ home = HOME, stops = [], routes = [{ route_number: 1, name: 'North' }] } = {}) {
  const team = await makeTeam('routes');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  if (home) await insert(team, 'map_home_settings', [home]);
  const [customer] = await insert(team, 'map_customers', [{ name: 'Acme & <Sons>' }]);
  const services = await insert(team, 'map_services', [
    { name: 'Garbage', color: '#3b82f6' }, { name: 'Recycling', color: '#22c55e' },
  ]);
  const wps = stops.length
    ? await insert(team, 'map_waypoints', stops.map(({ onRoute, ...s }, i) => ({
      customer_id: customer.id, label: `Stop ${String.fromCharCode(65 + i)}`, address: `${i + 1} Elm St`,
      lat: 43 + i / 100, lon: -75, ...s,
    })))
    : [];
  if (wps.length) {
    await insert(team, 'map_waypoint_services', wps.map((w) => ({
      waypoint_id: w.id, service_id: services[0].id, frequency: 'weekly', cart_count: 1, gallons_per_cart: 60,
    })));
  }
  if (routes.length) await insert(team, 'map_routes', routes);
  const onRoute = wps.filter((_, i) => stops[i].onRoute !== false);
  if (onRoute.length) {
    await insert(team, 'map_route_waypoints', onRoute.map((w, i) => ({ route_number: 1, waypoint_id: w.id, sort_order: i })));
  }
  return { team, admin, wps, services, customer };
}

async function openRoute(page, number = 1) {
  await page.click(`.route-row[data-route="${number}"] [data-action="open"].btn`);
  await page.waitForSelector('.editor');
}

const chips = (page) => page.$$eval('#stopList .stop-row[data-wp]', (els) => els.map((row) => {
  const c = row.querySelector('.move-chips');
  return c ? [...c.querySelectorAll('.chip')].map((x) => x.textContent).join('>') : row.querySelector('.chip').textContent;
}));
const labels = (page) => page.$$eval('#stopList .stop-row[data-wp] .stop-label-input', (els) => els.map((e) => e.value));
const storedLabels = async (team, wps, route = 1) => {
  const order = await rows(team, 'map_route_waypoints', (q) => q.eq('route_number', route).order('sort_order'));
  return order.map((rw) => wps.find((w) => w.id === rw.waypoint_id).label);
};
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
const published = (team, route = 1) => rows(team, 'map_published_waypoints', (q) => q.eq('route_number', route).order('sort_order'));

test('route list subtitles: stops, weekdays, geocoding, drivers with trucks; hostile names stay text', async () => {
  const { team, admin } = await setUp({
    stops: [{}, { needs_geocode: true }, { is_inactive: true }],
    routes: [
      { route_number: 1, name: '<script>window.__pwned=1</script>', weekdays: ['Fri', 'Tue'] },
      { route_number: 2, name: '', weekdays: null },
    ],
  });
  const [ana, ben] = await insert(team, 'map_users', [{ name: 'Ana', role: 'driver' }, { name: 'Ben', role: 'driver' }]);
  const trucks = await insert(team, 'map_trucks', [{ name: 'T1' }, { name: 'T2' }]);
  await insert(team, 'map_driver_trucks', [{ driver_id: ana.id, truck_id: trucks[0].id }, { driver_id: ana.id, truck_id: trucks[1].id }]);
  await insert(team, 'map_driver_routes', [{ driver_id: ana.id, route_number: 1, position: 1 }, { driver_id: ben.id, route_number: 1, position: 2 }]);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await page.waitForSelector('.route-row[data-route="2"]');
  const text = (n, sel) => page.textContent(`.route-row[data-route="${n}"] ${sel}`);
  assert.equal(await text(1, '.route-name'), '<script>window.__pwned=1</script>');
  assert.equal(await text(1, '.route-sub'), '1 stop (+2 hidden) · Tue·Fri · 1 need geocode · Ana (T1, T2), Ben');
  assert.equal(await text(2, '.route-name'), 'Route 2');
  assert.equal(await text(2, '.route-sub'), 'No stops · no weekdays');
  assert.deepEqual(await page.$$eval('.route-row[data-route="1"] .route-sub .alert', (e) => e.map((x) => x.textContent)), ['1 need geocode']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('dragging stop 1 onto stop 3 of five gives 2, 3, 1, 4, 5 with move chips, saved and published', async () => {
  const { team, admin, wps } = await setUp({ stops: [{}, {}, {}, {}, {}] });
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openRoute(page);
  // All five rows on screen: near an edge the list scrolls under the pointer.
  await page.setViewportSize({ width: 1280, height: 1600 });
  await page.dragAndDrop('#stopList .stop-row[data-wp] >> nth=0 >> .handle', '#stopList .stop-row[data-wp] >> nth=2 >> .handle');
  assert.deepEqual(await labels(page), ['Stop B', 'Stop C', 'Stop A', 'Stop D', 'Stop E']);
  assert.deepEqual(await chips(page), ['2>1', '3>2', '1>3', '4', '5']);
  await waitForStatus(page, /^Route saved\.$/);
  assert.deepEqual(await storedLabels(team, wps), ['Stop B', 'Stop C', 'Stop A', 'Stop D', 'Stop E']);
  const snapshot = await published(team);
  assert.deepEqual(snapshot.map((r) => [r.sort_order, r.nickname, r.is_home]),
    [[0, 'Depot', true], [1, 'Stop B', false], [2, 'Stop C', false], [3, 'Stop A', false], [4, 'Stop D', false], [5, 'Stop E', false]]);
  // Chips stay after the save's reload, and go when the route is closed.
  assert.deepEqual(await chips(page), ['2>1', '3>2', '1>3', '4', '5']);
  await page.click('[data-action="back"]');
  await openRoute(page);
  assert.deepEqual(await chips(page), ['1', '2', '3', '4', '5']);
  await page.close();
});

test('"#" prompt: bounds count active stops only, out-of-range answers are refused', async () => {
  const { team, admin, wps } = await setUp({ stops: [{}, { is_inactive: true }, {}, {}] });
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openRoute(page);
  await page.uncheck('#hideInactive');
  assert.deepEqual(await chips(page), ['1', '–', '2', '3']);
  assert.equal(await page.locator('#stopList .stop-row[data-wp] >> nth=1').locator('[data-action="move"]').count(), 0);
  answerDialogs(page, ['4', true, '3']);
  await page.click('#stopList .stop-row[data-wp] >> nth=0 >> [data-action="move"]');
  assert.deepEqual(page.dialogs.slice(0, 2).map((d) => [d.type, d.message, d.defaultValue]), [
    ['prompt', 'Move stop 1 to which position? (1–3)', '1'],
    ['alert', 'Enter a whole number between 1 and 3.', ''],
  ]);
  assert.deepEqual(await labels(page), ['Stop A', 'Stop B', 'Stop C', 'Stop D'], 'nothing moved');
  await page.click('#stopList .stop-row[data-wp] >> nth=0 >> [data-action="move"]');
  await waitForStatus(page, /^Route saved\.$/);
  assert.deepEqual(await labels(page), ['Stop B', 'Stop C', 'Stop D', 'Stop A']);
  assert.deepEqual(await chips(page), ['–', '2>1', '3>2', '1>3']);
  assert.deepEqual(await storedLabels(team, wps), ['Stop B', 'Stop C', 'Stop D', 'Stop A']);
  assert.deepEqual((await published(team)).map((r) => r.nickname), ['Depot', 'Stop C', 'Stop D', 'Stop A']);
  await page.close();
});

test('a stop added while a save runs is kept and stored by exactly one more save', async () => {
  const { team, admin, wps } = await setUp({ stops: [{}, { onRoute: false }, { onRoute: false }] });
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openRoute(page);
  // Hold the first save's stop-order write until a second stop has been added.
  let release;
  const held = new Promise((ok) => { release = ok; });
  let writes = 0;
  await page.route('**/rest/v1/map_route_waypoints*', async (route) => {
    if (route.request().method() !== 'POST') return route.continue();
    writes += 1;
    if (writes === 1) await held;
    return route.continue();
  });
  const add = async (label) => {
    await page.click('[data-action="start-add"]');
    await page.fill('#addWaypointQuery', label);
    await page.click(`.match:has-text("${label}")`);
  };
  await add('Stop B');
  await page.waitForFunction(() => document.getElementById('statusLine').textContent === 'Saving...');
  await add('Stop C');
  assert.deepEqual(await labels(page), ['Stop A', 'Stop B', 'Stop C']);
  release();
  await waitForStatus(page, /^Route saved\.$/);
  await page.waitForFunction(() => document.getElementById('statusLine').textContent === 'Route saved.'
    && document.querySelectorAll('#stopList .stop-row[data-wp]').length === 3);
  await page.waitForTimeout(300);
  assert.equal(writes, 2, 'one save for each request, no third');
  assert.deepEqual(await labels(page), ['Stop A', 'Stop B', 'Stop C']);
  assert.deepEqual(await storedLabels(team, wps), ['Stop A', 'Stop B', 'Stop C']);
  await page.close();
});

test('a save the service refuses keeps the edit, says so, and is retried without duplicate rows', async () => {
  const { team, admin, wps } = await setUp({ stops: [{}, {}, {}] });
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openRoute(page);
  const allow = refuseInserts(team, 'map_route_waypoints');
  try {
    await page.dragAndDrop('#stopList .stop-row[data-wp] >> nth=2 >> .handle', '#stopList .stop-row[data-wp] >> nth=0 >> .handle');
    const text = await waitForStatus(page, /^Route save failed\./);
    assert.match(text, /refused by test/);
    assert.equal(await page.getAttribute('#statusLine', 'data-kind'), 'error');
    assert.deepEqual(await labels(page), ['Stop C', 'Stop A', 'Stop B']);
    // Leaving with the change unsaved asks first; staying keeps the editor.
    answerDialogs(page, [false]);
    await page.click('[data-action="back"]');
    assert.equal(page.dialogs[0].message, 'Your last change to this route is not saved yet. Leave the route anyway?');
    assert.equal(await page.isVisible('.editor'), true);
  } finally {
    allow();
  }
  await waitForStatus(page, /^Route saved\.$/);
  assert.deepEqual(await storedLabels(team, wps), ['Stop C', 'Stop A', 'Stop B']);
  assert.equal((await rows(team, 'map_route_waypoints')).length, 3);
  assert.equal((await published(team)).length, 4);
  await page.close();
});

test('publishing rules: no home leaves the route inactive without a snapshot; seasons follow the publishing day', async () => {
  const noHome = await setUp({ home: null, stops: [{}] });
  let page = await openAdmin(browser, noHome.team, { admin: noHome.admin.id });
  await openRoute(page);
  await page.click('[data-action="day"][data-day="Wed"]');
  await waitForStatus(page, /^Route saved, but it remains inactive until home and at least one stop exist\.$/);
  const [route] = await rows(noHome.team, 'map_routes');
  assert.deepEqual([route.is_active, route.weekdays], [false, ['Wed']]);
  assert.equal((await published(noHome.team)).length, 0);
  await page.close();

  const winter = { seasonal_start_month: 11, seasonal_end_month: 2 };
  for (const [clock, want] of [
    [new Date(2027, 0, 15, 12), ['Depot', 'Stop A', 'Stop B']],
    [new Date(2027, 5, 15, 12), ['Depot', 'Stop A']],
  ]) {
    const { team, admin } = await setUp({ stops: [{}, winter] });
    await team.db.from('map_routes').update({ osrm_response: { distance: 1 }, polyline_coords: { type: 'LineString', coordinates: [] } }).eq('route_number', 1);
    page = await openAdmin(browser, team, { admin: admin.id, clock });
    await openRoute(page);
    await page.click('[data-action="day"][data-day="Mon"]');
    await waitForStatus(page, /^Route saved\.$/);
    assert.deepEqual((await published(team)).map((r) => r.nickname), want, clock.toDateString());
    const [stored] = await rows(team, 'map_routes');
    assert.deepEqual([stored.is_active, stored.osrm_response, stored.polyline_coords], [true, null, null]);
    await page.close();
  }
});

test('an inactive route publishes nothing even with home and stops', async () => {
  const { team, admin } = await setUp({ stops: [{}], routes: [{ route_number: 1, name: 'North', is_active: false }] });
  // A stale snapshot from before the route was switched off.
  await insert(team, 'map_published_waypoints', [{ route_number: 1, sort_order: 0, is_home: true, address: 'old' }]);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await page.click('#tabBar [data-tab="settings"]');
  await page.waitForFunction(() => document.getElementById('homeAddress').value === '1 Yard Rd');
  await page.click('#saveHome');
  await waitForStatus(page, /^Home saved\.$/, '#homeStatus');
  assert.equal((await published(team)).length, 0);
  await page.close();
});

test('weekdays: a null value is inferred from the name and stored at the next save', async () => {
  const { team, admin } = await setUp({ stops: [{}], routes: [{ route_number: 1, name: 'Tuesday and Friday' }] });
  await team.db.from('map_routes').update({ weekdays: null }).eq('route_number', 1);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openRoute(page);
  assert.deepEqual(await page.$$eval('.day.on', (e) => e.map((x) => x.textContent)), ['Tue', 'Fri']);
  // The hint names the Calendar only once the console has that tab.
  const calendar = await page.evaluate(() => !!document.querySelector('#tabBar [data-tab="calendar"]'));
  assert.equal(await page.textContent('.weekdays .hint'), calendar ? 'Runs Tue·Fri. Open Calendar to preview stops by day.' : 'Runs Tue·Fri.');
  await page.fill('#routeNotes', 'gate <b>code</b> 42');
  await page.click('.editor-head .route-sub');
  await waitForStatus(page, /^Route saved\.$/);
  const [route] = await rows(team, 'map_routes');
  assert.deepEqual([route.weekdays, route.notes], [['Tue', 'Fri'], 'gate <b>code</b> 42']);
  // Every day switched off stays off: an empty stored value is a choice, not a gap.
  await page.click('[data-action="day"][data-day="Tue"]');
  await page.click('[data-action="day"][data-day="Fri"]');
  assert.deepEqual(await page.$$eval('.day.on', (e) => e.length), 0);
  await eventually(async () => assert.deepEqual((await rows(team, 'map_routes'))[0].weekdays, []));
  assert.equal(await page.textContent('.weekdays .hint'), calendar
    ? 'No weekdays set — this route will not appear on the Calendar until you pick days.'
    : 'No weekdays set — pick the days this route runs.');
  await page.close();
});

test('saving home republishes every route', async () => {
  const { team, admin } = await setUp({ home: { name: 'Home', address: '', lat: null, lon: null }, stops: [{}, {}] });
  await team.db.from('map_routes').update({ is_active: true }).eq('route_number', 1);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await waitForLoaded(page);
  await page.click('#tabBar [data-tab="settings"]');
  await page.click('#saveHome');
  assert.equal(await page.textContent('#homeStatus'), 'Enter a valid home address first.');
  await page.fill('#homeName', 'Yard');
  await page.fill('#homeAddress', '9 Depot Way');
  await page.fill('#homeLat', '43.25');
  await page.fill('#homeLon', '-75.5');
  await page.click('#saveHome');
  await waitForStatus(page, /^Home saved\.$/, '#homeStatus');
  const snapshot = await published(team);
  assert.deepEqual(snapshot.map((r) => [r.sort_order, r.nickname, r.address]),
    [[0, 'Yard', '9 Depot Way'], [1, 'Stop A', '1 Elm St'], [2, 'Stop B', '2 Elm St']]);
  assert.deepEqual([snapshot[0].lat, snapshot[0].lon], [43.25, -75.5]);
  await page.close();
});

test('new, duplicate (whole or not at all) and delete', async () => {
  const { team, admin, wps } = await setUp({ stops: [{}, {}] });
  await team.db.from('map_routes').update({ notes: 'n1', weekdays: ['Mon'] }).eq('route_number', 1);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await page.waitForSelector('.route-row[data-route="1"]');

  const allow = refuseInserts(team, 'map_route_waypoints', { when: 'new.route_number = 2' });
  answerDialogs(page, ['', '', true]);
  try {
    await page.click('.route-row[data-route="1"] [data-action="duplicate"]');
    await waitForStatus(page, /^Route duplicate failed\./);
    assert.deepEqual((await rows(team, 'map_routes')).map((r) => r.route_number), [1]);
  } finally {
    allow();
  }
  await page.click('.route-row[data-route="1"] [data-action="duplicate"]');
  await waitForStatus(page, /^Duplicated to Route 2\. It is hidden until saved\.$/);
  assert.equal(page.dialogs[0].message, 'Duplicate Route 1. Name for the new route:');
  assert.equal(page.dialogs[0].defaultValue, 'North (Copy)');
  const copy = (await rows(team, 'map_routes', (q) => q.eq('route_number', 2)))[0];
  assert.deepEqual([copy.name, copy.caption, copy.notes, copy.is_active, copy.weekdays ?? []], ['North (Copy)', 'North (Copy)', 'n1', false, []]);
  assert.deepEqual(await storedLabels(team, wps, 2), ['Stop A', 'Stop B']);
  assert.equal(await page.inputValue('#routeName'), 'North (Copy)');

  await page.click('[data-action="delete-route"]');
  await waitForStatus(page, /^Route deleted\.$/);
  assert.equal(page.dialogs[2].message, 'Delete Route 2? This removes its stop order but keeps clients and waypoints.');
  assert.deepEqual((await rows(team, 'map_routes')).map((r) => r.route_number), [1]);
  assert.equal((await rows(team, 'map_route_waypoints', (q) => q.eq('route_number', 2))).length, 0);
  assert.equal((await rows(team, 'map_waypoints')).length, 2, 'waypoints stay');

  await page.click('[data-action="create-route"]');
  await page.waitForSelector('.editor');
  assert.equal(await page.inputValue('#routeName'), 'Route 2');
  const created = (await rows(team, 'map_routes', (q) => q.eq('route_number', 2)))[0];
  assert.deepEqual([created.name, created.is_active], ['Route 2', false]);
  await page.close();
});

test('SIMULATE and CAPTURE open the driver app with the right query', async () => {
  const { team, admin } = await setUp({ stops: [{}] });
  const [sim, ana] = await insert(team, 'map_users', [
    { name: 'Sim', role: 'driver', is_simulator: true }, { name: 'Ana', role: 'driver' },
  ]);
  const [simTruck, t1] = await insert(team, 'map_trucks', [{ name: 'Sim truck', is_simulator: true }, { name: 'T1' }]);
  await insert(team, 'map_routes', [{ route_number: 2, name: 'Assigned' }]);
  await insert(team, 'map_driver_routes', [{ driver_id: ana.id, route_number: 2, position: 1 }]);
  await insert(team, 'map_driver_trucks', [{ driver_id: ana.id, truck_id: t1.id }]);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await page.waitForSelector('.route-row[data-route="2"]');
  await page.click('.route-row[data-route="1"] [data-action="simulate"]');
  await page.click('.route-row[data-route="1"] [data-action="capture"]');
  await page.click('.route-row[data-route="2"] [data-action="capture"]');
  await page.waitForFunction(() => window.__opened.length === 3);
  const opened = await page.evaluate(() => window.__opened);
  assert.deepEqual(opened.map((o) => o.url), [
    `../apps/quenbrook/webapp/?route=1&driver=${sim.id}&truck=${simTruck.id}&sim=1`,
    `../apps/quenbrook/webapp/?route=1&driver=${sim.id}&truck=${simTruck.id}&capture=1`,
    `../apps/quenbrook/webapp/?route=2&driver=${ana.id}&truck=${t1.id}&capture=1`,
  ]);
  assert.deepEqual(opened.map((o) => [o.target, o.features]), Array(3).fill(['_blank', 'noopener']));
  const trips = await rows(team, 'map_trip_log');
  assert.deepEqual(trips.map((t) => [t.driver_id, t.truck_id, t.route_number, t.is_simulation]), [[sim.id, simTruck.id, 1, true]]);
  await page.close();
});

test('what a driver of the team loads is the order and cadence the editor published', async () => {
  const { team, admin, wps, services } = await setUp({ stops: [{}, {}, {}] });
  // Stop B is collected every other week from Monday 4 January 2027.
  await team.db.from('map_waypoint_services').update({ frequency: 'biweekly', cadence_anchor_date: '2027-01-04' })
    .eq('waypoint_id', wps[1].id).eq('service_id', services[0].id);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openRoute(page);
  await page.click('[data-action="day"][data-day="Mon"]');
  await page.dragAndDrop('#stopList .stop-row[data-wp] >> nth=2 >> .handle', '#stopList .stop-row[data-wp] >> nth=0 >> .handle');
  await eventually(async () => assert.deepEqual((await published(team)).map((r) => r.nickname), ['Depot', 'Stop C', 'Stop A', 'Stop B']));
  await page.close();

  // The driver app's read: the team-scoped client, the route's rows by sort_order, its weekdays.
  const db = withTeamScope(client(team.token), () => team.id);
  const stops = await db.from('map_published_waypoints').select('*').eq('route_number', 1).order('sort_order', { ascending: true });
  const meta = await db.from('map_routes').select('name, weekdays, osrm_response').eq('route_number', 1).maybeSingle();
  assert.equal(stops.error, null);
  assert.deepEqual(meta.data.weekdays, ['Mon']);
  assert.equal(meta.data.osrm_response, null, 'the stored route answer is rebuilt after the change');
  assert.equal(new Set(stops.data.map((r) => r.id)).size, 4, 'every stop has its own identity');
  const due = (date) => filterStopsForRunDate(stops.data, meta.data.weekdays, date).map((r) => r.nickname);
  assert.deepEqual(due('2027-01-04'), ['Depot', 'Stop C', 'Stop A', 'Stop B']);
  assert.deepEqual(due('2027-01-11'), ['Depot', 'Stop C', 'Stop A'], 'the biweekly stop rests on the off week');
  assert.deepEqual(due('2027-01-12'), ['Depot'], 'nothing on a day the route does not run');
});

test('a stop is edited in its row: label and status toggles are stored and republish the routes holding it', async () => {
  const { team, admin, wps } = await setUp({ stops: [{}, {}, {}], routes: [{ route_number: 1, name: 'North', is_active: true }] });
  // Stop B is on a second route too; a third route without it must keep its stored route answer.
  await insert(team, 'map_routes', [{ route_number: 2, name: 'South', is_active: true },
    { route_number: 3, name: 'East', is_active: true, osrm_response: { distance: 5 } }]);
  await insert(team, 'map_route_waypoints', [{ route_number: 2, waypoint_id: wps[1].id, sort_order: 0 },
    { route_number: 3, waypoint_id: wps[0].id, sort_order: 0 }]);
  const page = await openAdmin(browser, team, { admin: admin.id, clock: new Date(2027, 0, 15, 12) });
  await openRoute(page);
  await page.uncheck('#hideInactive');
  const row = (i) => page.locator('#stopList .stop-row[data-wp]').nth(i);
  const stored = async (i) => (await rows(team, 'map_waypoints', (q) => q.eq('id', wps[i].id)))[0];

  await row(1).locator('.stop-label-input').fill('Back <b>gate</b>');
  await row(1).locator('.stop-label-input').press('Enter');
  await eventually(async () => assert.equal((await stored(1)).label, 'Back <b>gate</b>'));
  await eventually(async () => {
    assert.deepEqual((await published(team, 1)).map((r) => r.nickname), ['Depot', 'Stop A', 'Back <b>gate</b>', 'Stop C']);
    assert.deepEqual((await published(team, 2)).map((r) => r.nickname), ['Depot', 'Back <b>gate</b>']);
  });
  assert.deepEqual((await rows(team, 'map_routes', (q) => q.eq('route_number', 3)))[0].osrm_response, { distance: 5 });

  // An empty label is refused on the row and nothing is written.
  await row(1).locator('.stop-label-input').fill('   ');
  await row(1).locator('.stop-label-input').press('Tab');
  await page.waitForFunction(() => document.querySelectorAll('.stop-status').length === 1);
  assert.equal(await row(1).locator('.stop-status').textContent(), 'Label is required.');
  assert.equal((await stored(1)).label, 'Back <b>gate</b>');
  await row(1).locator('.stop-label-input').press('Escape');

  await row(0).locator('[data-toggle="inactive"]').click();
  assert.equal(await row(0).locator('.chip').first().textContent(), '–', 'the chip follows at once');
  await eventually(async () => assert.equal((await stored(0)).is_inactive, true));
  await eventually(async () => assert.deepEqual((await published(team, 1)).map((r) => r.nickname), ['Depot', 'Back <b>gate</b>', 'Stop C']));

  // Seasonal switches on April–November: out of season in January.
  await row(2).locator('[data-toggle="seasonal"]').click();
  await eventually(async () => assert.deepEqual([(await stored(2)).seasonal_start_month, (await stored(2)).seasonal_end_month], [4, 11]));
  await eventually(async () => assert.deepEqual((await published(team, 1)).map((r) => r.nickname), ['Depot', 'Back <b>gate</b>']));
  assert.match(await row(2).textContent(), /SEASONAL Apr–Nov/);
  await row(2).locator('select[data-which="start"]').selectOption('11');
  await row(2).locator('select[data-which="end"]').selectOption('2');
  await eventually(async () => assert.deepEqual([(await stored(2)).seasonal_start_month, (await stored(2)).seasonal_end_month], [11, 2]));
  await eventually(async () => assert.deepEqual((await published(team, 1)).map((r) => r.nickname), ['Depot', 'Back <b>gate</b>', 'Stop C']));

  // Needs geocode keeps the stop out of the drivers' snapshot too.
  await row(2).locator('[data-toggle="geocode"]').click();
  await eventually(async () => assert.equal((await stored(2)).needs_geocode, true));
  await eventually(async () => assert.deepEqual((await published(team, 1)).map((r) => r.nickname), ['Depot', 'Back <b>gate</b>']));
  assert.match(await page.textContent('.editor-head .route-sub'), /1 need geocode/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a stop edit the service refuses stays on screen, says so, and is stored by the retry', async () => {
  const { team, admin, wps } = await setUp({ stops: [{}, {}] });
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openRoute(page);
  await page.uncheck('#hideInactive');
  let refused = 0;
  await page.route('**/rest/v1/map_waypoints*', async (route) => {
    if (route.request().method() !== 'PATCH' || refused > 0) return route.continue();
    refused += 1;
    return route.fulfill({ status: 400, contentType: 'application/json',
      body: JSON.stringify({ message: 'new row violates check constraint', code: '23514', details: null, hint: null }) });
  });
  await page.locator('#stopList .stop-row[data-wp]').nth(1).locator('[data-toggle="seasonal"]').click();
  const text = await waitForStatus(page, /^Save failed\./, '#stopList .stop-status');
  assert.match(text, /violates check constraint/);
  // Also on the page's status line: a stop hidden as inactive could not show its own.
  assert.match(await page.textContent('#statusLine'), /^Stop save failed\. .*violates check constraint/);
  assert.equal(await page.getAttribute('[data-toggle="seasonal"][aria-pressed="true"]', 'data-wp'), wps[1].id, 'the edit stays on');
  // A route save's reload meanwhile does not take it off the screen.
  await page.click('[data-action="day"][data-day="Mon"]');
  await waitForStatus(page, /^Route saved\.$/);
  assert.equal(await page.locator('[data-toggle="seasonal"][aria-pressed="true"]').count(), 1);
  await eventually(async () => {
    const [w] = await rows(team, 'map_waypoints', (q) => q.eq('id', wps[1].id));
    assert.deepEqual([w.seasonal_start_month, w.seasonal_end_month], [4, 11]);
  });
  await page.waitForFunction(() => document.querySelectorAll('.stop-status').length === 0);
  assert.equal((await rows(team, 'map_waypoints')).length, 2);
  await page.close();
});
