// The admin console's gates, full reload and settings basics in a browser
// against the local data service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import bcrypt from 'bcryptjs';
import { launchBrowser } from '../support/browser.js';
import { makeTeam, client } from '../support/cloud.js';
import { insert, rows, openAdmin, waitForStatus, waitForLoaded } from '../support/admin-page.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

const cardNames = (page) => page.$$eval('#gateGrid .avatar-name', (els) => els.map((e) => e.textContent));
const gridColumns = (page) => page.$eval('#gateGrid', (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);

async function gateShown(page) {
  await page.waitForFunction(() => {
    const s = document.getElementById('gateStatus')?.textContent;
    return !document.getElementById('adminGate').hidden && s !== 'Loading administrators…';
  });
}

test('administrator gate: who is listed, the password prompt and entering', async () => {
  const team = await makeTeam('gate');
  const [zoe] = await insert(team, 'map_users', [
    { name: 'zoe <img src=x onerror=window.__pwned=1>', role: 'administrator', active: true, password: bcrypt.hashSync('right pw', 4) },
    { name: 'Pat', role: 'driver', is_admin: true, active: true, password: '   ' },
    { name: 'Ina', role: 'administrator', active: false },
    { name: 'Dan', role: 'driver', is_admin: false, active: true },
    { name: 'Sol', role: 'office_staff', active: true },
  ]);
  const page = await openAdmin(browser, team);
  await gateShown(page);
  assert.deepEqual(await cardNames(page), ['Pat', 'zoe <img src=x onerror=window.__pwned=1>']);
  assert.equal(await gridColumns(page), 2);
  assert.equal(await page.textContent('#gateGrid .avatar >> nth=1'), 'Z');
  assert.equal(await page.getAttribute('#gateGrid .avatar >> nth=1', 'aria-label'), 'Sign in as zoe <img src=x onerror=window.__pwned=1>');
  assert.match(await page.textContent('#gateTeamBar'), new RegExp(`Signed into Team ${team.loginName}`));

  // Escape cancels.
  await page.click('#gateGrid .avatar >> nth=1');
  await page.waitForSelector('#authOverlay:not([hidden])');
  assert.equal(await page.textContent('#authSubtitle'), 'Enter the password for zoe <img src=x onerror=window.__pwned=1>.');
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#gateStatus'), 'Sign-in cancelled.');
  assert.equal(await page.isHidden('#authOverlay'), true);

  // Empty, wrong, then right.
  await page.click('#gateGrid .avatar >> nth=1');
  await page.click('#authUnlock');
  assert.equal(await page.textContent('#authError'), 'Enter a password.');
  await page.fill('#authPassword', 'wrong');
  await page.click('#authUnlock');
  await page.waitForFunction(() => document.getElementById('authError').textContent === 'Incorrect password.');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart, document.activeElement.selectionEnd]),
    ['authPassword', 0, 5], 'the typed text is selected');
  await page.fill('#authPassword', 'right pw');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#appShell:not([hidden])');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('quenbrook_admin_session')), zoe.id);
  assert.deepEqual(await page.evaluate(() => JSON.parse(sessionStorage.getItem('quenbrook_user_unlocks'))), [zoe.id]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // Back at the gate after Sign Out; a reload of the page enters directly again.
  await page.click('#tabBar [data-tab="settings"]');
  await page.click('#adminSignOut');
  await gateShown(page);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('quenbrook_admin_session')), null);
  await page.click('#gateGrid .avatar >> nth=0'); // Pat: spaces only, so no password
  await page.waitForSelector('#appShell:not([hidden])');
  await page.reload();
  await page.waitForSelector('#appShell:not([hidden])');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a stale administrator id is removed; six administrators fill four columns', async () => {
  const team = await makeTeam('gate');
  await insert(team, 'map_users', Array.from({ length: 6 }, (_, i) => ({ name: `Admin ${i + 1}`, role: 'administrator' })));
  const page = await openAdmin(browser, team, { admin: '00000000-0000-4000-8000-000000000000' });
  await gateShown(page);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('quenbrook_admin_session')), null);
  assert.equal((await cardNames(page)).length, 6);
  assert.equal(await gridColumns(page), 4);
  await page.close();
});

test('without administrators the console is entered without sign-in and nothing is stored', async () => {
  const team = await makeTeam('gate');
  await insert(team, 'map_users', [{ name: 'Dan', role: 'driver', active: true }]);
  const page = await openAdmin(browser, team);
  await gateShown(page);
  assert.equal(await page.textContent('#gateGrid p'), 'No administrator users exist yet.');
  await page.click('text=Continue without sign-in');
  await page.waitForSelector('#appShell:not([hidden])');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('quenbrook_admin_session')), null);
  await page.close();
});

test('a password stored before hashing is replaced by its hash once typed right', async () => {
  const team = await makeTeam('gate');
  const [boss] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator', password: 'plain-old' }]);
  const page = await openAdmin(browser, team);
  await gateShown(page);
  await page.click('#gateGrid .avatar');
  await page.fill('#authPassword', 'plain-old');
  await page.click('#authUnlock');
  await page.waitForSelector('#appShell:not([hidden])');
  const [stored] = await rows(team, 'map_users', (q) => q.eq('id', boss.id));
  assert.match(stored.password, /^\$2[aby]\$/);
  assert.ok(bcrypt.compareSync('plain-old', stored.password));
  await page.close();
});

test('full reload: 2,500 waypoints arrive in pages of 1000, 1000 and 500; Trash becomes Garbage', async () => {
  const team = await makeTeam('load');
  await insert(team, 'map_services', [{ name: 'Trash', color: '#111111' }, { name: 'recycling', color: '#22c55e' }]);
  const waypoints = Array.from({ length: 2500 }, (_, i) => ({ label: `W${i + 1}`, address: `${i + 1} Long St`, lat: 43, lon: -75 }));
  const { error } = await team.db.from('map_waypoints').insert(waypoints);
  if (error) throw new Error(error.message);
  const [last] = await rows(team, 'map_waypoints', (q) => q.eq('label', 'W2500'));
  await insert(team, 'map_routes', [{ route_number: 1, name: 'Last one', weekdays: ['Mon'] }]);
  await insert(team, 'map_route_waypoints', [{ route_number: 1, waypoint_id: last.id, sort_order: 0 }]);
  await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  const [boss] = await rows(team, 'map_users');

  const page = await openAdmin(browser, team, { admin: boss.id });
  const pages = [];
  page.on('response', async (res) => {
    if (res.request().method() === 'GET' && res.url().includes('/rest/v1/map_waypoints?')) pages.push((await res.json()).length);
  });
  await page.waitForSelector('.route-row[data-route="1"] .route-sub');
  assert.deepEqual(pages, [1000, 1000, 500]);
  assert.match(await page.textContent('.route-row[data-route="1"] .route-sub'), /^1 stop · Mon$/);
  const services = (await rows(team, 'map_services')).map((s) => s.name).sort();
  assert.deepEqual(services, ['Garbage', 'recycling']);
  await page.close();
});

test('team settings: a 3-character password is refused, a name alone is saved through the team function', async () => {
  const team = await makeTeam('settings');
  const page = await openAdmin(browser, team);
  await page.click('text=Continue without sign-in');
  await waitForLoaded(page);
  await page.click('#tabBar [data-tab="settings"]');
  assert.equal(await page.inputValue('#teamDisplayName'), `Team ${team.loginName}`);
  await page.fill('#teamDisplayName', 'Renamed crew');
  await page.fill('#teamPassword', 'abc');
  await page.click('#saveTeam');
  assert.equal(await page.textContent('#teamStatus'), 'Team password must be at least 4 characters.');
  // The old password still signs in: nothing was written.
  const login = await client().rpc('team_login', { p_login_name: team.loginName, p_password: team.password });
  assert.equal(login.error, null);
  assert.equal(login.data.team_name, `Team ${team.loginName}`);

  await page.fill('#teamPassword', '');
  await page.click('#saveTeam');
  await waitForStatus(page, /^Team saved\.$/, '#teamStatus');
  const again = await client().rpc('team_login', { p_login_name: team.loginName, p_password: team.password });
  assert.equal(again.data.team_name, 'Renamed crew');
  await page.close();
});
