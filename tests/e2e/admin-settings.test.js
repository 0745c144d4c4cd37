// The admin Settings tab in a browser against the local data service: the
// backup workbook (read back with SheetJS), the release notes, and the
// update block that only the desktop host shows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as XLSX from '@e965/xlsx';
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

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#exportDatabase')]);
  const book = XLSX.read(await (await file.createReadStream()).toArray().then(Buffer.concat), { type: 'buffer' });
  return { name: file.suggestedFilename(), book };
}
const sheetRows = (book, name) => XLSX.utils.sheet_to_json(book.Sheets[name], { defval: null });

test('the backup holds every planning table whole, without passwords or PINs', async () => {
  const team = await makeTeam('backup');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator', password: 'hunter2-plain' },
    { name: 'Ana', role: 'driver', pin: '$2b$10$abcdefghijklmnopqrstuu9N2ib3kM1XPWXo3eD9qXq6sOcC1Zz2' }]);
  const [customer] = await insert(team, 'map_customers', [{ name: '=HYPERLINK("http://x","<b>")' }]);
  const waypoints = Array.from({ length: 2300 }, (_, i) => ({ customer_id: customer.id, label: `W${i}`, address: `${i} Elm`, lat: 43, lon: -75 }));
  for (let i = 0; i < waypoints.length; i += 500) await insert(team, 'map_waypoints', waypoints.slice(i, i + 500));
  await insert(team, 'map_routes', [{ route_number: 1, name: 'North', weekdays: ['Mon'] }]);
  const page = await openAdmin(browser, team, { admin: admin.id, clock: new Date(2027, 2, 9, 10) });
  await waitForLoaded(page);
  await page.click('#tabBar [data-tab="settings"]');
  const { name, book } = await download(page);
  await waitForStatus(page, /^Download started\.$/, '#exportStatus');
  assert.equal(name, 'quenbrook-backup-20270309.xlsx');
  assert.deepEqual(book.SheetNames, ['Routes', 'Waypoints', 'Published Waypoints', 'Route Waypoints', 'Customers',
    'Services', 'Users', 'Trucks', 'Driver Routes', 'Driver Trucks', 'Home Settings']);
  const wps = sheetRows(book, 'Waypoints');
  assert.equal(wps.length, 2300);
  assert.equal(new Set(wps.map((w) => w.id)).size, 2300, 'no row twice across pages');
  const users = sheetRows(book, 'Users');
  assert.deepEqual(users.map((u) => u.name).sort(), ['Ana', 'Boss']);
  for (const u of users) assert.ok(!('password' in u) && !('pin' in u), JSON.stringify(u));
  assert.equal(sheetRows(book, 'Customers')[0].name, '=HYPERLINK("http://x","<b>")', 'stored as text, not a formula');
  assert.ok(Object.values(book.Sheets.Customers).every((cell) => !cell?.f), 'no formula cells');
  assert.equal(sheetRows(book, 'Routes')[0].weekdays, '["Mon"]');
  assert.equal(sheetRows(book, 'Services').length, 2, 'the default services the console made');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a table that cannot be read leaves its sheet out and says so; the rest still downloads', async () => {
  const team = await makeTeam('backup');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await waitForLoaded(page);
  await page.route('**/rest/v1/map_trucks*', (route) => route.fulfill({ status: 500, contentType: 'application/json',
    body: JSON.stringify({ message: 'boom', code: 'XX000' }) }));
  await page.click('#tabBar [data-tab="settings"]');
  const { book } = await download(page);
  assert.equal(book.SheetNames.length, 10);
  assert.ok(!book.SheetNames.includes('Trucks'));
  const text = await waitForStatus(page, /^Download started\./, '#exportStatus');
  assert.equal(text, 'Download started. Left out (could not be read): Trucks.');
  await page.close();
});

test('release notes are listed newest first and the update block stays out of a plain browser', async () => {
  const team = await makeTeam('settings');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await waitForLoaded(page);
  await page.click('#tabBar [data-tab="settings"]');
  const version = (await page.textContent('#versionTag')).slice(1);
  const first = await page.textContent('#versionHistory .release');
  assert.ok(first.startsWith(`v${version} - `), first);
  assert.equal(await page.textContent('#versionHistory .release b'), `v${version}`);
  assert.equal(await page.isVisible('#updatesPanel'), false);
  await page.close();
});
