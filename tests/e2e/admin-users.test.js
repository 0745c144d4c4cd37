// The Users and Trucks tabs in a browser against the local data service:
// route slots, PIN rules, the secret mask, role changes, and truck GPS
// settings as stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import bcrypt from 'bcryptjs';
import { launchBrowser } from '../support/browser.js';
import { makeTeam } from '../support/cloud.js';
import { insert, rows, openAdmin, answerDialogs, waitForLoaded, waitForStatus } from '../support/admin-page.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

const PIN_HASH = bcrypt.hashSync('2468', 4);
const PASSWORD_HASH = bcrypt.hashSync('olga pass', 4);

async function setUp() {
  const team = await makeTeam('users');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  const [dee, olga] = await insert(team, 'map_users', [
    { name: 'Dee', role: 'driver', pin: PIN_HASH },
    { name: 'Olga', role: 'office_staff', password: PASSWORD_HASH },
    { name: 'Simulator', role: 'driver', is_simulator: true },
  ]);
  await insert(team, 'map_routes', [{ route_number: 1, name: 'North' }, { route_number: 2 }, { route_number: 3, name: 'South' }]);
  await insert(team, 'map_driver_routes', [{ driver_id: dee.id, route_number: 1, position: 1 }, { driver_id: dee.id, route_number: 3, position: 3 }]);
  const [truck] = await insert(team, 'map_trucks', [{ name: 'Atlas', make: 'Mack', year: '2021' }, { name: 'Sim truck', is_simulator: true }]);
  await insert(team, 'map_driver_trucks', [{ driver_id: dee.id, truck_id: truck.id }]);
  return { team, admin, dee, olga, truck };
}

const userRow = async (team, id) => (await rows(team, 'map_users', (q) => q.eq('id', id)))[0];
const form = '#usersPanel .user-detail';

async function openUsers(page) {
  await waitForLoaded(page);
  await page.click('.tab[data-tab="drivers"]');
  await page.waitForSelector('#usersPanel .person-row');
}

test('drivers: four slot selectors for slots 1 and 3, PIN rules, nothing written on refusal', async () => {
  const { team, admin, dee, truck } = await setUp();
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openUsers(page);
  const names = await page.$$eval('#usersPanel .person-name', (els) => els.map((e) => e.textContent));
  assert.deepEqual(names, ['Boss', 'Dee', 'Olga']);
  assert.equal(await page.textContent(`#usersPanel .person-row[data-user="${dee.id}"] .route-sub`), 'Driver · Routes: 1, 3 · Trucks: Atlas');
  await page.click(`#usersPanel .person-row[data-user="${dee.id}"]`);
  await page.waitForSelector(form);
  const slots = await page.$$eval(`${form} [data-slot]`, (s) => s.map((x) => [x.dataset.slot, x.value]));
  assert.deepEqual(slots, [['1', '1'], ['2', ''], ['3', '3'], ['4', '']]);
  assert.equal(await page.$eval(`${form} .u-pin`, (i) => i.value), '••••••••');
  assert.ok(!(await page.content()).includes(PIN_HASH));
  assert.equal(await page.isVisible(`${form} .u-admin-field`), false);

  for (const typed of ['123', '1234567', 'abcd']) {
    await page.$eval(`${form} .u-pin`, (i, v) => {
      i.value = v;
    }, typed);
    await page.click(`${form} button[type="submit"]`);
    assert.equal(await page.textContent(`${form} .u-status`), 'PIN must be 4-6 digits.', typed);
  }
  assert.equal((await userRow(team, dee.id)).pin, PIN_HASH);

  // A new PIN is stored hashed; slot 2 left empty keeps positions 1 and 3.
  await page.fill(`${form} .u-pin`, '1357');
  await page.selectOption(`${form} [data-slot="4"]`, '2');
  await page.click(`${form} button[type="submit"]`);
  await waitForStatus(page, /User saved\./, `${form} .u-status`);
  const stored = await userRow(team, dee.id);
  assert.ok(bcrypt.compareSync('1357', stored.pin));
  const slotsStored = await rows(team, 'map_driver_routes', (q) => q.eq('driver_id', dee.id).order('position'));
  assert.deepEqual(slotsStored.map((r) => [r.position, r.route_number]), [[1, 1], [3, 3], [4, 2]]);
  assert.deepEqual((await rows(team, 'map_driver_trucks', (q) => q.eq('driver_id', dee.id))).map((r) => r.truck_id), [truck.id]);
  assert.equal(await page.$$eval(`${form} [data-slot]`, (s) => s.length), 5);

  // An empty PIN removes it.
  await page.fill(`${form} .u-pin`, '');
  await page.click(`${form} button[type="submit"]`);
  await waitForStatus(page, /User saved\./, `${form} .u-status`);
  assert.equal((await userRow(team, dee.id)).pin, null);
  assert.deepEqual(page.errors, []);
});

test('driver → office staff drops the PIN and keeps the routes; the password mask keeps the password', async () => {
  const { team, admin, dee, olga } = await setUp();
  const page = await openAdmin(browser, team, { admin: admin.id });
  await openUsers(page);
  await page.click(`#usersPanel .person-row[data-user="${dee.id}"]`);
  await page.selectOption(`${form} .u-role`, 'office_staff');
  assert.equal(await page.isVisible(`${form} .u-pin-field`), false);
  assert.equal(await page.isVisible(`${form} .u-routes`), false);
  assert.equal(await page.isVisible(`${form} .u-admin-field`), true);
  await page.click(`${form} button[type="submit"]`);
  await waitForStatus(page, /User saved\./, `${form} .u-status`);
  const stored = await userRow(team, dee.id);
  assert.deepEqual([stored.role, stored.pin, stored.is_admin], ['office_staff', null, false]);
  assert.equal((await rows(team, 'map_driver_routes', (q) => q.eq('driver_id', dee.id))).length, 2);

  // A user with a password asks for it first; cancelling leaves the pane shut.
  await page.click(`#usersPanel .person-row[data-user="${olga.id}"]`);
  await page.waitForSelector('#authOverlay:not([hidden])');
  await page.click('#authCancel');
  assert.equal(await page.locator(`#usersPanel .person-row[data-user="${olga.id}"] + .user-detail`).count(), 0);
  await page.click(`#usersPanel .person-row[data-user="${olga.id}"]`);
  await page.fill('#authPassword', 'olga pass');
  await page.click('#authUnlock');
  await page.waitForSelector(`#usersPanel .person-row[data-user="${olga.id}"] + .user-detail`);
  assert.equal(await page.$eval(`${form} .u-password`, (i) => i.value), '••••••••');
  assert.ok(!(await page.content()).includes('$2'));
  await page.fill(`${form} .u-phone`, ' 555-0199 ');
  await page.click(`${form} button[type="submit"]`);
  await waitForStatus(page, /User saved\./, `${form} .u-status`);
  const olgaNow = await userRow(team, olga.id);
  assert.deepEqual([olgaNow.password, olgaNow.phone], [PASSWORD_HASH, '555-0199']);
  assert.deepEqual(page.errors, []);
});

test('trucks: baud rules, name required, the simulator never listed, no port detection outside the host', async () => {
  const { team, admin } = await setUp();
  const page = await openAdmin(browser, team, { admin: admin.id });
  answerDialogs(page, [true]);
  await waitForLoaded(page);
  await page.click('.tab[data-tab="trucks"]');
  await page.waitForSelector('#trucksPanel .person-row');
  assert.deepEqual(await page.$$eval('#trucksPanel .person-name', (e) => e.map((x) => x.textContent)), ['Atlas (2021 Mack)']);
  assert.equal(await page.textContent('#trucksPanel .route-sub'), 'Drivers: Dee');
  await page.click('#trucksPanel .t-new');
  const t = '#trucksPanel .truck-detail';
  assert.equal(await page.$eval(`${t} .t-baud`, (i) => i.value), '9600');
  assert.equal(await page.locator(`${t} .t-detect`).count(), 0);
  await page.click(`${t} button[type="submit"]`);
  assert.equal(await page.textContent(`${t} .t-status`), 'Truck name is required.');
  assert.equal((await rows(team, 'map_trucks')).length, 2);

  for (const [typed, baud] of [['0', 9600], ['4800.4', 4800], ['', 9600], ['57600', 57600]]) {
    await page.fill(`${t} .t-name`, 'Rig 7');
    await page.fill(`${t} .t-port`, ' /dev/ttyUSB1 ');
    await page.fill(`${t} .t-baud`, typed);
    await page.click(`${t} button[type="submit"]`);
    await waitForStatus(page, /Truck saved\./, `${t} .t-status`);
    const [rig] = await rows(team, 'map_trucks', (q) => q.eq('name', 'Rig 7'));
    assert.deepEqual([rig.gps_port, rig.gps_baud], ['/dev/ttyUSB1', baud], typed);
  }
  assert.equal((await rows(team, 'map_trucks', (q) => q.eq('name', 'Rig 7'))).length, 1);
  await page.click(`${t} .t-delete`);
  await page.waitForFunction(() => document.querySelectorAll('#trucksPanel .person-row').length === 1);
  assert.equal(page.dialogs[0].message, 'Delete this truck?');
  assert.deepEqual(page.errors, []);
});
