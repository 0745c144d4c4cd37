// The service controls on the route editor's stop rows, in a browser against
// the local data service: switching a service on, frequency and anchor rules,
// and what is stored and published.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam } from '../support/cloud.js';
import { insert, rows, openAdmin, waitForStatus, waitForLoaded } from '../support/admin-page.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

async function setUp(garbage) {
  const team = await makeTeam('services');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  await insert(team, 'map_home_settings', [{ name: 'Depot', address: '1 Yard Rd', lat: 43.1, lon: -75.2, notes: '' }]);
  const [garbageSvc, recycling] = await insert(team, 'map_services', [{ name: 'Garbage', color: '#3b82f6' }, { name: 'Recycling', color: '#22c55e' }]);
  const [customer] = await insert(team, 'map_customers', [{ name: 'Acme' }]);
  const [wp] = await insert(team, 'map_waypoints', [{ customer_id: customer.id, label: 'Front', address: '1 Elm St', lat: 43, lon: -75 }]);
  await insert(team, 'map_waypoint_services', [{ waypoint_id: wp.id, service_id: garbageSvc.id, cart_count: 2, gallons_per_cart: 60, ...garbage }]);
  await insert(team, 'map_routes', [{ route_number: 1, name: 'North', is_active: true, weekdays: ['Mon'] }]);
  await insert(team, 'map_route_waypoints', [{ route_number: 1, waypoint_id: wp.id, sort_order: 0 }]);
  const page = await openAdmin(browser, team, { admin: admin.id });
  await waitForLoaded(page);
  await page.click('.route-row[data-route="1"] [data-action="open"].btn');
  await page.waitForSelector('.editor');
  const block = (svc) => page.locator(`.stop-row[data-wp="${wp.id}"] .svc-block[data-service="${svc.id}"]`);
  return { team, page, wp, garbageSvc, recycling, block };
}

const marked = (block) => block.evaluate((b) => ({
  on: b.querySelector('[data-svc-on]').checked,
  freq: b.querySelector('[data-svc-freq].on')?.dataset.svcFreq,
  cans: b.querySelector('[data-svc-cans]').value,
  size: b.querySelector('[data-svc-size].on')?.dataset.svcSize,
  panelOpen: !b.querySelector('.svc-panel').hidden,
  anchorShown: !b.querySelector('[data-svc-anchor-row]').hidden,
  chip: b.querySelector('.svc-chip-label').textContent,
}));

test('opening the Recycling chip switches it on at weekly, 1 can, 30 gal, stores and publishes it', async () => {
  const { team, page, block, recycling, wp } = await setUp({ frequency: 'weekly' });
  assert.equal((await marked(block(recycling))).chip, '+ Add Recycling');
  await block(recycling).locator('[data-svc-toggle]').click();
  assert.deepEqual(await marked(block(recycling)), {
    on: true, freq: 'weekly', cans: '1', size: '30', panelOpen: true, anchorShown: false, chip: 'Recycling · 1 can (30 gal) · weekly',
  });
  await waitForStatus(page, /^Services saved\.$/);
  const entries = await rows(team, 'map_waypoint_services', (q) => q.eq('service_id', recycling.id));
  assert.deepEqual(entries.map((e) => [e.waypoint_id, e.frequency, e.cart_count, e.gallons_per_cart, e.cadence_anchor_date]),
    [[wp.id, 'weekly', 1, 30, null]]);
  const [, stop] = await rows(team, 'map_published_waypoints', (q) => q.eq('route_number', 1).order('sort_order'));
  assert.deepEqual(stop.service_names, ['Garbage 2x60gal weekly', 'Recycling 1x30gal weekly']);
  // The panel stays open across the reload's redraw.
  assert.equal((await marked(block(recycling))).panelOpen, true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a biweekly entry without an anchor reopens its panel on every redraw until an anchor is set; weekly stores no anchor', async () => {
  const { team, page, block, garbageSvc } = await setUp({ frequency: 'biweekly', cadence_anchor_date: null });
  const garbage = block(garbageSvc);
  assert.deepEqual(await marked(garbage), {
    on: true, freq: 'biweekly', cans: '2', size: '60', panelOpen: true, anchorShown: true, chip: 'Garbage · 2 cans (120 gal) · biweekly',
  });
  await garbage.locator('[data-svc-toggle]').click();
  assert.equal((await marked(garbage)).panelOpen, false);
  await page.click('#hideInactive'); // any redraw of the editor
  assert.equal((await marked(garbage)).panelOpen, true, 'reopened by the redraw');
  await garbage.locator('[data-svc-toggle]').click();
  await garbage.locator('[data-svc-toggle]').click(); // opened by hand: remembered
  await garbage.locator('[data-svc-anchor]').fill('2027-01-06');
  await waitForStatus(page, /^Services saved\.$/);
  const stored = async () => (await rows(team, 'map_waypoint_services', (q) => q.eq('service_id', garbageSvc.id)))
    .map((e) => [e.frequency, e.cadence_anchor_date]);
  assert.deepEqual(await stored(), [['biweekly', '2027-01-06']]);
  await garbage.locator('[data-svc-toggle]').click();
  await page.click('#hideInactive');
  assert.equal((await marked(garbage)).panelOpen, false, 'with an anchor it stays closed');
  await garbage.locator('[data-svc-toggle]').click();
  await page.evaluate(() => { document.getElementById('statusLine').textContent = ''; });
  await garbage.locator('[data-svc-freq="weekly"]').click();
  await waitForStatus(page, /^Services saved\.$/);
  assert.deepEqual(await stored(), [['weekly', null]]);
  assert.equal((await marked(garbage)).anchorShown, false);
  await page.close();
});
