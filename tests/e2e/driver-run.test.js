// Whole runs of the driver app in Chromium against the local data service:
// the emulated position drives a truck around three stops in an order of
// the driver's choosing, pickups are confirmed in the arrival popup, and
// what reaches the cloud is compared with what the device logged — also
// with the network cut, a service that fails every other batch, a page
// killed mid-drain and two tabs open at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam, withCloudStopped } from '../support/cloud.js';
import { startStaticServer } from '../support/static-server.js';
import { startFakeOsrm, startFakeTiles, startFakeWeather } from '../support/driver-fakes.js';
import { waitUntil } from '../support/wait.js';
import {
  arrivalTitle,
  confirmArrival,
  deviceRecords,
  newRunContext,
  offset,
  openDriverPage,
  pressGo,
  routeCompleteShown,
  truckAt,
} from '../support/driver-run.js';
import { randomUUID } from 'node:crypto';
import { getDistanceMeters } from '../../web/shared/route-geometry.js';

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

// Three stops on the corners of a 300 m square, the depot on the fourth.
const HOME = { lat: 48.4038, lon: 15.6106 };
const S1 = [0, 300];
const S2 = [300, 300];
const S3 = [300, 0];

async function insert(team, table, rows) {
  const { data, error } = await team.db.from(table).insert(rows).select();
  if (error) throw new Error(`${table}: ${error.message}`);
  return data;
}

async function setUpRoute(label) {
  const team = await makeTeam(label);
  const [driver] = await insert(team, 'map_users', [{ name: 'Ana', role: 'driver', active: true }]);
  const [truck] = await insert(team, 'map_trucks', [{ name: 'Truck 7', active: true }]);
  await insert(team, 'map_routes', [{ route_number: 1, name: 'Square', is_active: true }]);
  const at = ([e, n]) => offset(HOME, e, n);
  const stops = await insert(team, 'map_published_waypoints', [
    { route_number: 1, sort_order: 0, address: 'Depot, Hafenstraße 40', is_home: true, ...HOME },
    { route_number: 1, sort_order: 1, address: 'North Lane 1', ...at(S1), cart_count: 2, gallons_per_cart: 96 },
    { route_number: 1, sort_order: 2, address: 'Corner Road 2', ...at(S2) },
    { route_number: 1, sort_order: 3, address: 'East Street 3', ...at(S3), cart_count: 1, gallons_per_cart: 30 },
  ]);
  const url = `${pages.url}/apps/quenbrook/webapp/?route=1&driver=${driver.id}&truck=${truck.id}`;
  return { team, url, stopIds: stops.filter((s) => !s.is_home).map((s) => s.id), driver, truck };
}

async function serverRows(team, table, sessionId) {
  const column = table === 'map_route_sessions' ? 'id' : 'session_id';
  const { data, error } = await team.db.from(table).select('*').eq(column, sessionId);
  if (error) throw new Error(`${table}: ${error.message}`);
  return data;
}

const sessionIdOf = (page) => page.evaluate(() => window.__quenbrookSessionId);
const sortedIds = (rows) => rows.map((r) => r.id).sort();

// The cloud holds exactly the device's log of the run, nothing queued is
// left, and the run row's totals match its pickups and fixes.
async function assertCloudMatchesDevice(page, team, sessionId, { serviced, gallons }) {
  await waitUntil(async () => {
    await page.evaluate(() => window.__quenbrookDrainOutbox());
    const { outbox } = await deviceRecords(page, sessionId);
    return outbox.length === 0;
  }, 'the outbox is empty', 30000);
  const { log } = await deviceRecords(page, sessionId);
  const locations = await serverRows(team, 'map_truck_locations', sessionId);
  assert.ok(log.length > 0);
  assert.deepEqual(sortedIds(locations), sortedIds(log), 'the cloud has exactly the logged fixes, each once');
  const sessions = await serverRows(team, 'map_route_sessions', sessionId);
  assert.equal(sessions.length, 1);
  const [run] = sessions;
  const pickups = await serverRows(team, 'map_waypoint_pickup_events', sessionId);
  assert.equal(pickups.length, serviced, 'one pickup event per serviced stop');
  assert.equal(new Set(pickups.map((p) => p.published_waypoint_id)).size, serviced);
  assert.equal(run.stops_serviced, serviced);
  assert.equal(run.total_extra_gallons, gallons);
  assert.equal(run.total_extra_gallons, pickups.reduce((sum, p) => sum + p.extra_gallons, 0));
  assert.equal(run.gps_fix_count, locations.length);
  // The run's distance is the sum of the steps between its fixes, in the order recorded.
  const byLog = [...log].sort((a, b) => Date.parse(a.recorded_at) - Date.parse(b.recorded_at)).map((l) => locations.find((r) => r.id === l.id));
  let distance = 0;
  for (let i = 1; i < byLog.length; i += 1) distance += getDistanceMeters(byLog[i - 1].lat, byLog[i - 1].lon, byLog[i].lat, byLog[i].lon);
  assert.ok(Math.abs(run.distance_meters - distance) <= 1, `distance ${run.distance_meters} against ${distance}`);
  return { run, pickups, locations, log };
}

test('a full run in the driver\'s own order: arrivals, pickups, a live line from the truck, thinned fixes and one run row', async (t) => {
  const { team, url, stopIds } = await setUpRoute('run');
  const context = await newRunContext(browser.browser, team, { osrm, tiles, weather, start: HOME });
  t.after(() => context.close());
  const page = await openDriverPage(context, url);
  await pressGo(page);
  const sessionId = await sessionIdOf(page);
  assert.match(sessionId, /^[0-9a-f-]{36}$/);
  assert.match(await page.textContent('#nav-arrive'), /^Arrive \d+m$/);
  const truck = truckAt(context, [page], HOME);

  // The third stop first: its circle opens the popup and moves the cursor.
  assert.ok(await truck.drive(S3, () => arrivalTitle(page)));
  assert.equal(await arrivalTitle(page), 'Arrived at East Street 3');
  assert.equal(await page.textContent('#waypoint-list .current-target .row-name'), 'East Street 3');
  assert.equal(await page.isVisible('#mark-arrived-btn'), false, 'no ARRIVED while a popup is up');
  assert.equal(await page.textContent('#arrival-popup .service-line'), 'Garbage: 1 can (30 gal)');
  // The locked button does not advance.
  await page.click('#arrival-popup .advance');
  assert.ok(await page.$('#arrival-popup .arrival-card'));
  const asked = osrm.requests.length;
  await confirmArrival(page, { keypad: '¼' });

  // Off the planned order: a live line from the truck through the open stops and home, with the course.
  await waitUntil(() => osrm.requests.length > asked, 'a live route request');
  const live = decodeURIComponent(osrm.requests.at(-1));
  const here = offset(HOME, ...truck.at);
  const coords = live.match(/^\/route\/v1\/driving\/([^?]+)/)[1].split(';').map((c) => c.split(',').map(Number));
  const near = ([lon, lat], p) => Math.abs(lon - p.lon) < 1e-6 && Math.abs(lat - p.lat) < 1e-6;
  assert.equal(coords.length, 4, 'truck, two open stops, home');
  assert.ok(near(coords[0], here), 'from the truck');
  assert.ok([S1, S2].every((s) => coords.slice(1, 3).some((c) => near(c, offset(HOME, ...s)))), 'through the open stops');
  assert.ok(near(coords[3], HOME), 'then home; the serviced stop is left out');
  assert.match(live, /&bearings=\d{1,3},30;;;$/);
  await page.waitForFunction(() => / remaining$/.test(document.getElementById('route-info').textContent));
  assert.equal(await page.isVisible('#mark-arrived-btn'), true);

  // The corner next, standing there a while before confirming: standing fixes are not recorded.
  assert.ok(await truck.drive(S2, () => arrivalTitle(page)));
  assert.equal(await arrivalTitle(page), 'Arrived at Corner Road 2');
  const standing = truck.at;
  for (let i = 0; i < 4; i += 1) await truck.to([standing[0] + (i % 2), standing[1]]);
  await page.click('#arrival-popup .key >> text="3"');
  await confirmArrival(page, { nothingOut: true });

  const longNote = '<b onmouseover=alert(1)>wet</b> ' + 'x'.repeat(10000);
  assert.ok(await truck.drive(S1, () => arrivalTitle(page)));
  assert.equal(await arrivalTitle(page), 'Arrived at North Lane 1');
  await confirmArrival(page, { stepper: 2.6, note: longNote });
  assert.equal(await page.isVisible('#mark-arrived-btn'), false, 'no ARRIVED on the way home');

  assert.ok(await truck.drive([0, 0], () => routeCompleteShown(page)));
  await page.click('#arrival-popup >> text=✓ Done');
  await page.waitForFunction(() => window.__quenbrookRouteActive === false && window.__quenbrookSessionId === null);
  await page.waitForSelector('#arrival-popup .gate-main');

  const { run, pickups, locations } = await assertCloudMatchesDevice(page, team, sessionId, { serviced: 3, gallons: 8 + 240 });
  assert.equal(run.end_reason, 'completed');
  assert.ok(run.ended_at);
  assert.equal(run.total_stops_planned, 3);
  assert.equal(run.stops_skipped, 0);
  const byStop = new Map(pickups.map((p) => [p.published_waypoint_id, p]));
  assert.deepEqual(
    stopIds.map((id) => [byStop.get(id).pickup_outcome, byStop.get(id).extra_cans, byStop.get(id).extra_gallons]),
    [['collected', 2.5, 240], ['nothing_out', 0, 0], ['collected', 0.25, 8]],
  );
  const note = byStop.get(stopIds[0]).note;
  assert.equal(Array.from(note).length, 240);
  assert.ok(note.startsWith('<b onmouseover=alert(1)>wet</b> xx'));
  // Thinning: a fix is recorded only 25 m or 15 s after the one before
  // (the last row is the unthinned final fix of the run); standing still,
  // at most the time rule records.
  const trail = [...locations].sort((a, b) => Date.parse(a.recorded_at) - Date.parse(b.recorded_at));
  for (let i = 1; i < trail.length - 1; i += 1) {
    const moved = getDistanceMeters(trail[i - 1].lat, trail[i - 1].lon, trail[i].lat, trail[i].lon);
    const waited = Date.parse(trail[i].recorded_at) - Date.parse(trail[i - 1].recorded_at);
    assert.ok(moved >= 25 || waited >= 13000, `fix ${i}: ${moved.toFixed(1)} m after ${waited} ms`);
  }
  const atStanding = offset(HOME, ...standing);
  assert.ok(trail.filter((r) => getDistanceMeters(r.lat, r.lon, atStanding.lat, atStanding.lon) < 5).length < 5, 'not every standing fix is recorded');
  const accepted = await page.evaluate(() => window.__quenbrookPositionFilter.accepted);
  assert.ok(locations.length < accepted, `${locations.length} recorded of ${accepted} taken`);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.deepEqual(page.errors, []);
});

test('network cut half-way (cloud stopped, then the browser offline): the cloud ends with exactly the device log', async (t) => {
  const { team, url } = await setUpRoute('cut');
  const context = await newRunContext(browser.browser, team, { osrm, tiles, weather, start: HOME });
  t.after(() => context.close());
  const page = await openDriverPage(context, url);
  await pressGo(page);
  const sessionId = await sessionIdOf(page);
  const truck = truckAt(context, [page], HOME);
  assert.ok(await truck.drive(S3, () => arrivalTitle(page)));
  await confirmArrival(page, { keypad: '1' });

  await withCloudStopped(async () => {
    // The browser still says online: every write fails and stays queued.
    assert.ok(await truck.drive(S2, () => arrivalTitle(page)));
    await confirmArrival(page, { keypad: 'Skip' });
    await context.setOffline(true);
    assert.ok(await truck.drive(S1, () => arrivalTitle(page)));
    // Without a route service and without a cached line the way home is drawn straight.
    await page.evaluate(() => sessionStorage.removeItem('quenbrook_cached_route'));
    await confirmArrival(page, { keypad: '2' });
    await page.waitForFunction(() => /^Offline — \d+\.\d mi to Home \(straight line\)$/.test(document.getElementById('route-info').textContent));
    const { outbox } = await deviceRecords(page, sessionId);
    assert.ok(outbox.length >= 5, `${outbox.length} rows queued`);
  });
  // The cloud is back while the browser is still offline, then the network returns.
  await truck.drive([0, 150]);
  await context.setOffline(false);
  assert.ok(await truck.drive([0, 0], () => routeCompleteShown(page)));
  await page.click('#arrival-popup >> text=✓ Done');
  const { run } = await assertCloudMatchesDevice(page, team, sessionId, { serviced: 3, gallons: 30 + 0 + 192 });
  assert.equal(run.end_reason, 'completed');
  assert.deepEqual(page.errors, []);
});

test('a service that fails every other batch, some after storing the rows: the queue empties with every row once', async (t) => {
  const { team, url } = await setUpRoute('flaky');
  const context = await newRunContext(browser.browser, team, { osrm, tiles, weather, start: HOME });
  t.after(() => context.close());
  const page = await openDriverPage(context, url);
  // The whole run offline: everything waits in the outbox.
  await context.setOffline(true);
  await pressGo(page);
  const sessionId = await sessionIdOf(page);
  const truck = truckAt(context, [page], HOME);
  assert.ok(await truck.drive(S3, () => arrivalTitle(page)));
  await confirmArrival(page, { keypad: '½' });
  assert.ok(await truck.drive(S2, () => arrivalTitle(page)));
  await confirmArrival(page, { keypad: 'Skip' });
  assert.ok(await truck.drive(S1, () => arrivalTitle(page)));
  await confirmArrival(page, { nothingOut: true });
  assert.ok(await truck.drive([0, 0], () => routeCompleteShown(page)));
  await page.click('#arrival-popup >> text=✓ Done');

  let writes = 0;
  const failure = (message) => ({ status: 500, contentType: 'application/json', body: JSON.stringify({ code: 'XX000', message, details: null, hint: null }) });
  await context.route('**/rest/v1/map_*', async (route) => {
    if (route.request().method() !== 'POST') return route.fallback();
    writes += 1;
    if (writes % 2 === 1) return route.fulfill(failure('injected failure'));
    if (writes % 4 === 2) {
      await route.fetch();
      return route.fulfill(failure('answer lost after the write'));
    }
    return route.fallback();
  });
  await context.setOffline(false);
  const { run } = await assertCloudMatchesDevice(page, team, sessionId, { serviced: 3, gallons: 15 });
  assert.equal(run.end_reason, 'completed');
  assert.ok(writes >= 6, `${writes} writes`);
  assert.deepEqual(page.errors, []);
});

test('a page killed mid-run while a drain waits for its answer: reopened, GO resumes the same run and nothing is doubled', async (t) => {
  const { team, url } = await setUpRoute('kill');
  const context = await newRunContext(browser.browser, team, { osrm, tiles, weather, start: HOME });
  t.after(() => context.close());
  const page = await openDriverPage(context, url);
  await pressGo(page);
  const sessionId = await sessionIdOf(page);
  const truck = truckAt(context, [page], HOME);
  assert.ok(await truck.drive(S3, () => arrivalTitle(page)));
  await confirmArrival(page, { keypad: '1' });
  await context.setOffline(true);
  assert.ok(await truck.drive(S2, () => arrivalTitle(page)));
  await confirmArrival(page, { keypad: 'Skip' });

  // The cloud stores the next batch of fixes, but the page dies before the answer.
  let stored;
  const reached = new Promise((ok) => (stored = ok));
  await context.route('**/rest/v1/map_truck_locations*', async (route) => {
    if (route.request().method() !== 'POST') return route.fallback();
    await route.fetch();
    stored();
  });
  await context.setOffline(false);
  await reached;
  await page.close();
  await context.unroute('**/rest/v1/map_truck_locations*');
  assert.ok((await serverRows(team, 'map_truck_locations', sessionId)).length > 0);

  const reopened = await openDriverPage(context, url);
  assert.equal(await reopened.$$eval('#waypoint-list .completed', (els) => els.length), 2, 'the serviced stops are restored');
  await pressGo(reopened);
  assert.equal(await sessionIdOf(reopened), sessionId, 'GO continues the same run');
  truck.pages = [reopened];
  assert.ok(await truck.drive(S1, () => arrivalTitle(reopened)));
  await confirmArrival(reopened, { keypad: '2' });
  assert.ok(await truck.drive([0, 0], () => routeCompleteShown(reopened)));
  await reopened.click('#arrival-popup >> text=✓ Done');
  const { run } = await assertCloudMatchesDevice(reopened, team, sessionId, { serviced: 3, gallons: 30 + 0 + 192 });
  assert.equal(run.end_reason, 'completed');
  assert.deepEqual(reopened.errors, []);
});

test('two tabs on one device: the tab that took the run over records, the other no longer does', async (t) => {
  const { team, url } = await setUpRoute('tabs');
  const context = await newRunContext(browser.browser, team, { osrm, tiles, weather, start: HOME });
  t.after(() => context.close());
  const first = await openDriverPage(context, url);
  await pressGo(first);
  const sessionId = await sessionIdOf(first);
  const truck = truckAt(context, [first], HOME);
  await truck.to([0, -50]);
  const second = await openDriverPage(context, url);
  await pressGo(second);
  assert.equal(await sessionIdOf(second), sessionId, 'the second tab continues the same run');
  truck.pages = [first, second];
  const points = [[0, -100], [0, -150], [0, -200]];
  for (const p of points) await truck.to(p);
  await waitUntil(async () => (await deviceRecords(second, sessionId)).log.some((r) => getDistanceMeters(r.lat, r.lon, offset(HOME, 0, -200).lat, offset(HOME, 0, -200).lon) < 1), 'the last fix is logged');
  const { log } = await deviceRecords(second, sessionId);
  for (const [e, n] of points) {
    const at = offset(HOME, e, n);
    assert.equal(log.filter((r) => getDistanceMeters(r.lat, r.lon, at.lat, at.lon) < 1).length, 1, `the fix at ${n} m is recorded once`);
  }
  assert.equal(await sessionIdOf(first), sessionId, 'the first tab keeps the run without ending it');
  await waitUntil(async () => (await serverRows(team, 'map_route_sessions', sessionId)).length === 1, 'the run row is in the cloud');
  const [run] = await serverRows(team, 'map_route_sessions', sessionId);
  assert.equal(run.ended_at, null);
  assert.deepEqual([...first.errors, ...second.errors], []);
});

test('a full device store: fixes and the pickup go straight to the cloud, each refusal logged', async (t) => {
  const { team, url } = await setUpRoute('quota');
  const context = await newRunContext(browser.browser, team, { osrm, tiles, weather, start: HOME });
  t.after(() => context.close());
  // The outbox refuses every new row as a full disk does.
  await context.addInitScript(() => {
    const add = IDBObjectStore.prototype.add;
    IDBObjectStore.prototype.add = function (...args) {
      if (this.name === 'outbox') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return add.apply(this, args);
    };
  });
  const page = await openDriverPage(context, url);
  const warnings = [];
  page.on('console', (m) => m.type() === 'warning' && warnings.push(m.text()));
  await pressGo(page);
  const sessionId = await sessionIdOf(page);
  const truck = truckAt(context, [page], HOME);
  assert.ok(await truck.drive(S3, () => arrivalTitle(page)));
  await confirmArrival(page, { keypad: '2' });
  await truck.to([200, 100]);
  const { log } = await deviceRecords(page, sessionId);
  await waitUntil(async () => (await serverRows(team, 'map_truck_locations', sessionId)).length === log.length, 'every logged fix is in the cloud');
  assert.deepEqual(sortedIds(await serverRows(team, 'map_truck_locations', sessionId)), sortedIds(log));
  const pickups = await serverRows(team, 'map_waypoint_pickup_events', sessionId);
  assert.deepEqual(pickups.map((p) => [p.extra_cans, p.extra_gallons]), [[2, 60]]);
  assert.equal((await serverRows(team, 'map_route_sessions', sessionId)).length, 1);
  assert.ok(warnings.some((w) => w.startsWith('Queuing a row for map_truck_locations failed, writing it directly: QuotaExceededError')), warnings.join('\n'));
  assert.deepEqual(page.errors, []);
});

test('forgotten runs: a stored run idle since yesterday is closed at its last activity on start-up; GO ends other open rows of the driver and truck', async (t) => {
  const { team, url, driver, truck } = await setUpRoute('stale');
  const day = 24 * 3600e3;
  const lastActivity = new Date(Date.now() - day + 3600e3).toISOString();
  const stored = {
    id: randomUUID(), driver_id: driver.id, truck_id: truck.id, route_number: 1, is_simulation: false, session_type: 'normal',
    started_at: new Date(Date.now() - day).toISOString(), ended_at: null, end_reason: null, total_stops_planned: 3,
    stops_serviced: 1, stops_skipped: 0, total_extra_gallons: 30, distance_meters: 1234, gps_fix_count: 9, notes: '', last_activity_at: lastActivity,
  };
  // Another device left a run of this driver and truck open in the cloud.
  const { error } = await team.db.from('map_route_sessions').insert({ id: randomUUID(), driver_id: driver.id, truck_id: truck.id, route_number: 2, started_at: new Date(Date.now() - 3600e3).toISOString() });
  if (error) throw new Error(error.message);
  const context = await newRunContext(browser.browser, team, { osrm, tiles, weather, start: HOME });
  t.after(() => context.close());
  await context.addInitScript((s) => {
    if (!sessionStorage.getItem('seeded')) localStorage.setItem('quenbrook_route_session', JSON.stringify(s));
    sessionStorage.setItem('seeded', '1');
  }, stored);
  const page = await openDriverPage(context, url);
  await waitUntil(async () => (await serverRows(team, 'map_route_sessions', stored.id))[0]?.end_reason === 'auto_closed', 'the stored run is closed', 30000);
  const [closed] = await serverRows(team, 'map_route_sessions', stored.id);
  assert.equal(Date.parse(closed.ended_at), Date.parse(lastActivity), 'ended when it was last active, not now');
  assert.deepEqual([closed.gps_fix_count, closed.distance_meters, closed.stops_serviced], [9, 1234, 1]);
  assert.equal(await page.evaluate(() => localStorage.getItem('quenbrook_route_session')), null);

  await pressGo(page);
  const sessionId = await sessionIdOf(page);
  assert.notEqual(sessionId, stored.id);
  await waitUntil(async () => {
    const { data } = await team.db.from('map_route_sessions').select('id, end_reason').eq('truck_id', truck.id).is('ended_at', null);
    return data?.length === 1 && data[0].id === sessionId;
  }, 'only the new run is open', 30000);
  const { data: ended } = await team.db.from('map_route_sessions').select('end_reason').eq('truck_id', truck.id).eq('route_number', 2);
  assert.deepEqual(ended, [{ end_reason: 'abandoned' }]);
  assert.deepEqual(page.errors, []);
});
