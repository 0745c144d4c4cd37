// The launcher in a browser against the local data service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import bcrypt from 'bcryptjs';
import { launchBrowser } from '../support/browser.js';
import { CLOUD_URL, makeTeam } from '../support/cloud.js';
import { fakeHostBridge } from '../support/fake-host-bridge.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

async function insert(team, table, rows) {
  const { data, error } = await team.db.from(table).insert(rows).select();
  if (error) throw new Error(`${table}: ${error.message}`);
  return data;
}

// A team with drivers, trucks, assignments, routes and published stops.
async function setUpTeam({ extraDrivers = 0 } = {}) {
  const team = await makeTeam('launch');
  const pin = bcrypt.hashSync('0123', 4);
  const drivers = await insert(team, 'map_users', [
    { name: 'Ana', role: 'driver', active: true, pin, phone: '555-0101' },
    { name: 'Ben', role: 'driver', active: true },
    { name: 'Sim', role: 'driver', active: true, is_simulator: true },
    { name: 'Office', role: 'administrator', active: true },
    ...Array.from({ length: extraDrivers }, (_, i) => ({ name: `Extra ${i + 1}`, role: 'driver', active: true })),
  ]);
  const [ana, ben] = drivers;
  const trucks = await insert(team, 'map_trucks', [
    { name: 'Truck 1', active: true, gps_port: ' /dev/ttyQB0 ', gps_baud: 4800 },
    { name: 'Truck 2', active: true },
  ]);
  await insert(team, 'map_driver_trucks', [
    { driver_id: ana.id, truck_id: trucks[0].id },
    { driver_id: ben.id, truck_id: trucks[1].id },
  ]);
  await insert(team, 'map_routes', [
    { route_number: 1, name: 'North loop', is_active: true },
    { route_number: 2, name: 'Home only', is_active: true },
    { route_number: 3, name: 'Closed', is_active: false },
  ]);
  await insert(team, 'map_driver_routes', [
    { driver_id: ana.id, route_number: 1, position: 1 },
    { driver_id: ana.id, route_number: 2, position: 2 },
    { driver_id: ana.id, route_number: 3, position: 3 },
  ]);
  const wp = (route, order, address, isHome = false) => ({
    route_number: route, sort_order: order, address, is_home: isHome, lat: 48.4, lon: 15.6,
  });
  await insert(team, 'map_published_waypoints', [
    wp(1, 0, 'Depot, Main St', true), wp(1, 1, 'A St 1'), wp(1, 2, 'B St 2'),
    wp(2, 0, 'Depot, Main St', true),
    wp(3, 0, 'Depot, Main St', true), wp(3, 1, 'C St 3'),
  ]);
  return { team, ana, ben, trucks };
}

async function openLauncher(team, query = '') {
  const page = await browser.newPage();
  const session = { teamId: team.id, teamName: `Team ${team.loginName}`, loginName: team.loginName, token: team.token };
  await page.addInitScript((s) => {
    if (!localStorage.getItem('quenbrook_team_session')) localStorage.setItem('quenbrook_team_session', JSON.stringify(s));
  }, session);
  await page.goto(`${CLOUD_URL}/index.html${query}`);
  await page.waitForSelector('#grid .card, #grid .empty:not(:has-text("Loading..."))');
  return page;
}

const captions = (page) => page.$$eval('#grid .card .caption', (els) => els.map((e) => e.textContent));

test('PIN, truck and route open the driver app and log one trip', async () => {
  const { team, ana, trucks } = await setUpTeam();
  const page = await openLauncher(team);
  assert.equal(await page.textContent('#stepTitle'), 'Who is driving today?');
  assert.deepEqual(await captions(page), ['Ana', 'Ben'], 'simulator and administrators are not drivers here');
  assert.equal(await page.textContent('#teamBar'), `Signed into Team ${team.loginName} · Sign out`);

  await page.click('#grid .card:has-text("Ana")');
  await page.waitForSelector('.pin-pad');
  // Wrong digits: no verdict until the sixth.
  for (const d of '9999') await page.keyboard.press(d);
  await page.waitForTimeout(400);
  assert.equal(await page.textContent('.pin-message'), '');
  for (const d of '99') await page.keyboard.press(d);
  await page.waitForFunction(() => document.querySelector('.pin-message')?.textContent === 'Incorrect PIN');
  await page.waitForFunction(() => document.querySelector('.pin-message')?.textContent === '', null, { timeout: 3000 });
  assert.equal(await page.$$eval('.pin-dots .filled', (d) => d.length), 0);
  // The right PIN starts with 0 and has four digits.
  for (const d of '0123') await page.keyboard.press(d);
  await page.waitForFunction(() => document.getElementById('stepTitle').textContent === 'Ana, which truck?');
  assert.deepEqual(await captions(page), ['Truck 1']);

  await page.click('#grid .card:has-text("Truck 1")');
  await page.waitForFunction(() => document.getElementById('stepTitle').textContent === "Ana's routes");
  assert.equal(await page.evaluate(() => localStorage.getItem('quenbrook_gps_port')), '/dev/ttyQB0');
  assert.equal(await page.evaluate(() => localStorage.getItem('quenbrook_gps_baud')), '4800');
  const cards = await page.$$eval('#grid .card', (els) =>
    els.map((e) => [e.querySelector('.caption').textContent, e.querySelector('.meta').textContent, e.classList.contains('disabled')]),
  );
  assert.deepEqual(cards, [
    ['North loop', '2 stops', false],
    ['Home only', '0 stops', false],
    ['Closed', 'Unavailable', true],
  ]);

  await page.click('#grid .card:has-text("North loop")');
  await page.waitForURL(/\/apps\/quenbrook\/webapp\//);
  const url = new URL(page.url());
  assert.equal(url.search, `?route=1&driver=${ana.id}&truck=${trucks[0].id}`);
  const { data } = await team.db.from('map_trip_log').select('driver_id, truck_id, route_number');
  assert.deepEqual(data, [{ driver_id: ana.id, truck_id: trucks[0].id, route_number: 1 }]);
  await page.close();
});

test('six drivers are laid out in four columns', async () => {
  const { team } = await setUpTeam({ extraDrivers: 4 });
  const page = await openLauncher(team);
  assert.equal((await captions(page)).length, 6);
  const columns = await page.$eval('#grid', (g) => getComputedStyle(g).gridTemplateColumns.split(' ').length);
  assert.equal(columns, 4);
  await page.close();
});

test('resume: an assigned pair goes to the route step; a pair no longer assigned stays on the driver step', async () => {
  const { team, ana, ben, trucks } = await setUpTeam();
  let page = await openLauncher(team, `?driver=${ana.id}&truck=${trucks[0].id}`);
  await page.waitForFunction(() => document.getElementById('stepTitle').textContent === "Ana's routes");
  assert.equal(new URL(page.url()).search, '', 'parameters removed after resuming');
  await page.close();

  const query = `?driver=${ben.id}&truck=${trucks[0].id}`;
  page = await openLauncher(team, query);
  assert.equal(await page.textContent('#stepTitle'), 'Who is driving today?');
  assert.equal(new URL(page.url()).search, query, 'address left unchanged');
  await page.close();
});

test('an older database without map_users is read from map_drivers', async () => {
  const { team } = await setUpTeam();
  const page = await browser.newPage();
  await page.route('**/rest/v1/map_users?**', (route) =>
    route.fulfill({
      status: 404,
      contentType: 'application/json',
      body: JSON.stringify({
        code: 'PGRST205',
        message: "Could not find the table 'public.map_users' in the schema cache",
        details: null,
        hint: null,
      }),
    }),
  );
  const seen = [];
  await page.route('**/rest/v1/map_drivers?**', (route) => {
    seen.push(new URL(route.request().url()).search);
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([{ id: 'old-1', name: 'Legacy Lou' }]) });
  });
  const session = { teamId: team.id, teamName: 'T', loginName: team.loginName, token: team.token };
  await page.addInitScript((s) => localStorage.setItem('quenbrook_team_session', JSON.stringify(s)), session);
  await page.goto(`${CLOUD_URL}/index.html`);
  await page.waitForSelector('#grid .card');
  assert.deepEqual(await captions(page), ['Legacy Lou']);
  assert.equal(seen.length, 1);
  assert.match(decodeURIComponent(seen[0]), /active=eq\.true/);
  assert.match(decodeURIComponent(seen[0]), /order=name/);
  await page.close();
});

const stepTitle = (page, title) =>
  page.waitForFunction((t) => document.getElementById('stepTitle').textContent === t, title);

test('cards are chosen with Enter and Space', async () => {
  const { team } = await setUpTeam();
  const page = await openLauncher(team);
  await page.focus('#grid .card:has-text("Ben")');
  await page.keyboard.press('Enter');
  await stepTitle(page, 'Ben, which truck?');
  await page.focus('#grid .card:has-text("Truck 2")');
  await page.keyboard.press(' ');
  await stepTitle(page, "Ben's routes");
  await page.close();
});

test('a double tap on a route logs one trip and opens the driver app once', async () => {
  const { team, ana, trucks } = await setUpTeam();
  const page = await openLauncher(team, `?driver=${ana.id}&truck=${trucks[0].id}`);
  await stepTitle(page, "Ana's routes");
  let openings = 0;
  page.on('request', (r) => {
    if (r.isNavigationRequest() && r.url().includes('/apps/quenbrook/webapp/')) openings += 1;
  });
  await page.dblclick('#grid .card:has-text("North loop")');
  await page.waitForURL(/\/apps\/quenbrook\/webapp\//);
  await page.waitForLoadState('load');
  assert.equal(openings, 1);
  const { data } = await team.db.from('map_trip_log').select('driver_id, truck_id, route_number');
  assert.deepEqual(data, [{ driver_id: ana.id, truck_id: trucks[0].id, route_number: 1 }]);
  await page.close();
});

test('a stored PIN hash bcryptjs cannot check shows "Incorrect PIN" after the sixth digit', async () => {
  const { team } = await setUpTeam();
  const pin = '$2x$' + bcrypt.hashSync('0123', 4).slice(4);
  await insert(team, 'map_users', [{ name: 'Cora', role: 'driver', active: true, pin }]);
  const page = await openLauncher(team);
  await page.click('#grid .card:has-text("Cora")');
  await page.waitForSelector('.pin-pad');
  for (const d of '012345') await page.keyboard.press(d);
  await page.waitForFunction(() => document.querySelector('.pin-message')?.textContent === 'Incorrect PIN');
  await page.close();
});

test('offline, a launcher cache that is JSON but not an object counts as no cache', async () => {
  const { team } = await setUpTeam();
  const page = await browser.newPage();
  const session = { teamId: team.id, teamName: 'T', loginName: team.loginName, token: team.token };
  await page.addInitScript((s) => {
    localStorage.setItem('quenbrook_team_session', JSON.stringify(s));
    Object.defineProperty(Navigator.prototype, 'onLine', { get: () => false });
  }, session);
  await page.addInitScript(fakeHostBridge, { answers: { read_launcher_cache: '[{"drivers":[]}]' } });
  await page.route('**/rest/v1/**', (route) => route.abort('internetdisconnected'));
  await page.goto(`${CLOUD_URL}/index.html`);
  await page.waitForSelector('#grid .empty:not(:has-text("Loading..."))');
  assert.equal(await page.textContent('#grid .empty'), 'No internet and no cached data on this device. Connect once to sync.');
  assert.equal(await page.isHidden('#offlineBadge'), true);
  await page.close();
});
