// The Calendar tab and the customer's schedule embed in a browser against
// the local data service, on a fixed date (Tuesday 12 January 2027).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam } from '../support/cloud.js';
import { insert, rows, openAdmin, waitForLoaded } from '../support/admin-page.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

const CLOCK = new Date(2027, 0, 12, 15, 0, 0);

// Route 1 (Mon, Thu): weekly A, biweekly B without anchor, seasonal C (Apr–Nov).
// Route 2 (Tue only): Acme's monthly stop anchored on the 2nd Tuesday of December.
// Route 3 has no weekdays; its name says Friday.
async function setUp() {
  const team = await makeTeam('calendar');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  await insert(team, 'map_home_settings', [{ name: 'Depot', address: '1 Yard Rd', lat: 43.1, lon: -75.2, notes: '' }]);
  const [garbage] = await insert(team, 'map_services', [{ name: 'Garbage', color: '#3b82f6' }, { name: 'Recycling', color: '#22c55e' }]);
  const [acme, other] = await insert(team, 'map_customers', [{ name: 'Acme' }, { name: 'Others' }]);
  const [a, b, c, m] = await insert(team, 'map_waypoints', [
    { customer_id: other.id, label: 'A', address: '1 Elm', lat: 43, lon: -75 },
    { customer_id: other.id, label: 'B', address: '2 Elm', lat: 43, lon: -75.01 },
    { customer_id: other.id, label: 'C', address: '3 Elm', lat: 43, lon: -75.02, seasonal_start_month: 4, seasonal_end_month: 11 },
    { customer_id: acme.id, label: 'Monthly bin', address: '9 Oak', lat: 43, lon: -75.03 },
  ]);
  const entry = (w, frequency, cadence_anchor_date = null) => ({ waypoint_id: w.id, service_id: garbage.id, frequency, cart_count: 1, gallons_per_cart: 30, cadence_anchor_date });
  await insert(team, 'map_waypoint_services', [entry(a, 'weekly'), entry(b, 'biweekly'), entry(c, 'weekly'), entry(m, 'monthly', '2026-12-08')]);
  await insert(team, 'map_routes', [
    { route_number: 1, name: 'Mon Thu', weekdays: ['Mon', 'Thu'] },
    { route_number: 2, name: 'Tuesday', weekdays: ['Tue'] },
    { route_number: 3, name: 'Friday run', weekdays: [] },
  ]);
  await insert(team, 'map_route_waypoints', [
    ...[a, b, c].map((w, i) => ({ route_number: 1, waypoint_id: w.id, sort_order: i })),
    { route_number: 2, waypoint_id: m.id, sort_order: 0 },
    { route_number: 3, waypoint_id: a.id, sort_order: 0 },
  ]);
  const page = await openAdmin(browser, team, { admin: admin.id, clock: CLOCK });
  await waitForLoaded(page);
  return { team, page, acme };
}

const cellText = (page, date, root = '#calendarPanel') => page.textContent(`${root} [data-cal-date="${date}"] .cal-body`);
const inMonthCells = (page, selector, root = '#calendarPanel') => page.$$eval(`${root} .cal-cell:not(.outside)${selector}`, (els) => els.map((e) => e.dataset.calDate));

test('grid, banner and day panel: routes by weekday, due and skipped stops, the unscheduled route counted', async () => {
  const { page } = await setUp();
  await page.click('#tabBar [data-tab="calendar"]');
  await page.waitForSelector('#calendarPanel .cal-grid');
  assert.equal(await page.textContent('#calendarPanel .cal-top .cal-month'), 'January 2027');
  assert.equal(await page.textContent('.cal-banner'), '1 route need weekdays before they show on the calendar. Set them in the list below (or in Routes → Runs on).');
  assert.deepEqual([await cellText(page, '2027-01-11'), await cellText(page, '2027-01-12'), await cellText(page, '2027-01-15')], ['R1', 'R2', '']);
  assert.equal(await page.locator('.cal-grid .cal-cell').count(), 35, 'January 2027 shows five weeks');
  assert.equal(await page.textContent('.cal-day-heading'), 'Tuesday, January 12, 2027');
  assert.match(await page.textContent('.cal-card-head'), /Tuesday\s+1 of 1 stops due/);
  await page.click('[data-cal-date="2027-01-11"]');
  assert.equal(await page.textContent('.cal-day-heading'), 'Monday, January 11, 2027');
  assert.match(await page.textContent('.cal-pill'), /R1\s+Mon Thu\s+2\/3 due/);
  assert.match(await page.textContent('.cal-card-head'), /2 of 3 stops due · 1 need anchor/);
  const details = await page.$$eval('.cal-card .cal-stop .muted', (els) => els.map((e) => e.textContent));
  assert.deepEqual(details, ['Others · Weekly · Due', 'Others · Biweekly · Due · set anchor', 'Others · Weekly · Hidden']);
  await page.click('[data-cal-date="2027-01-15"]');
  assert.equal(await page.textContent('.cal-day-panel .muted'), 'No scheduled routes on Fri. Assign weekdays below or clear filters.');
  // A stop row asks before leaving for the Customers tab.
  await page.click('[data-cal-date="2027-01-11"]');
  await page.click('.cal-card .cal-stop >> nth=0');
  assert.match(await page.textContent('.cal-stop.pending'), /Open Others in Customers\?/);
  await page.click('[data-cal="go-customer"]');
  await page.waitForSelector('.customer-card');
  assert.equal(await page.inputValue('#clientName'), 'Others');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('highlight rules: a pill marks its route\'s due days; choosing a day it does not run clears it', async () => {
  const { page } = await setUp();
  await page.click('#tabBar [data-tab="calendar"]');
  await page.click('[data-cal-date="2027-01-11"]');
  await page.click('.cal-pill[data-route="1"]');
  assert.deepEqual(await inMonthCells(page, '.highlighted'), ['2027-01-04', '2027-01-07', '2027-01-11', '2027-01-14', '2027-01-18', '2027-01-21', '2027-01-25', '2027-01-28']);
  assert.equal(await cellText(page, '2027-01-11'), 'R1');
  assert.equal(await page.locator('[data-cal-date="2027-01-11"] .cal-chip.hl').count(), 1);
  assert.equal(await page.getAttribute('[data-cal-date="2027-01-11"]', 'title'), '2 of 3 stops due on Mon Thu');
  assert.ok((await page.getAttribute('[data-cal-date="2027-01-12"]', 'class')).includes('muted-cell'));
  await page.click('[data-cal-date="2027-01-14"]');
  assert.equal((await inMonthCells(page, '.highlighted')).length, 8, 'a day the route runs keeps it');
  await page.click('[data-cal-date="2027-01-12"]');
  assert.deepEqual(await inMonthCells(page, '.highlighted'), [], 'a day it does not run clears it');
  await page.close();
});

test('customer filter: a monthly stop on the Tuesday-only route counts on exactly one Tuesday; the banner hides; weekdays from a name are saved', async () => {
  const { team, page } = await setUp();
  await page.click('#tabBar [data-tab="calendar"]');
  await page.fill('#calCustomer', 'acm');
  await page.click('[data-cal-pick]');
  assert.equal(await page.inputValue('#calCustomer'), 'Acme');
  assert.equal(await page.locator('.cal-banner').count(), 0);
  assert.equal(await page.textContent('.cal-caption'), 'Showing cadence for Acme');
  assert.deepEqual(await inMonthCells(page, '.has-due'), ['2027-01-12']);
  await page.click('[data-calnav="next"]');
  assert.deepEqual(await inMonthCells(page, '.has-due'), ['2027-02-09']);
  await page.click('[data-calnav="clear"]');
  await page.click('[data-wd-infer="3"]');
  await page.waitForFunction(() => !document.querySelector('.cal-banner'));
  const [route] = await rows(team, 'map_routes', (q) => q.eq('route_number', 3));
  assert.deepEqual(route.weekdays, ['Fri']);
  assert.equal(await cellText(page, '2027-02-05'), 'R3');
  await page.close();
});

test('the customer-locked embed shows the customer\'s cadence with its own month navigation', async () => {
  const { page } = await setUp();
  await page.click('#tabBar [data-tab="customers"]');
  await page.click('.customer-row:has-text("Acme")');
  const embed = '#customerCalendar';
  await page.waitForSelector(`${embed} .cal-grid.compact`);
  assert.equal(await page.textContent(`${embed} .cal-caption`), 'Showing cadence for Acme');
  assert.equal(await page.textContent(`${embed} .cal-month`), 'January 2027');
  assert.deepEqual(await inMonthCells(page, '.has-due', embed), ['2027-01-12']);
  assert.equal(await page.textContent(`${embed} [data-cal-date="2027-01-12"] .cal-dot`), '1');
  assert.match(await page.textContent(`${embed} .cal-wp`), /Monthly bin\s*Monthly · Due today\s*Tuesday · due/);
  await page.click(`${embed} [data-cal="next"]`);
  assert.equal(await page.textContent(`${embed} .cal-month`), 'February 2027');
  assert.deepEqual(await inMonthCells(page, '.has-due', embed), ['2027-02-09']);
  await page.click(`${embed} [data-cal-date="2027-02-10"]`);
  assert.match(await page.textContent(`${embed} .cal-wp`), /Not this day/);
  assert.deepEqual(page.errors, []);
  await page.close();
});
