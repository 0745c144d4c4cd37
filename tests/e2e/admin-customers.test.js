// The Customers tab in a browser against the local data service, with
// loopback geocoders: search, waypoint saves (duplicates, picked points,
// pin drops, bad input), recent pickups and the cross-route suggestion.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { makeTeam } from '../support/cloud.js';
import { insert, rows, openAdmin, waitForStatus, waitForLoaded } from '../support/admin-page.js';
import { startFakeNominatim, startFakePhoton, photonFeature, geocoderSettings } from '../support/geocoder-fakes.js';

let browser;
let nominatim;
let photon;
const PLACES = {
  '7 birch lane': { display_name: '7 Birch Lane, Utica, NY 13501, United States', lat: 43.05, lon: -75.25 },
  '12 maple avenue, utica, ny, 13501, united states apt 2': { display_name: '12 Maple Avenue Apt 2, Utica', lat: 43.111, lon: -75.222 },
  '12 elm street': { display_name: '12 Elm St', lat: 43.2, lon: -75.2 },
  'on the moon': { display_name: 'Moon', lat: 123, lon: 5 },
  '4½ east st': { display_name: '4½ East St, Utica', lat: 43.0005, lon: -74.965 },
};
before(async () => {
  browser = await launchBrowser();
  nominatim = await startFakeNominatim({ places: PLACES, reverseName: (lat, lon) => `Pin at ${lat.toFixed(3)}, ${lon.toFixed(3)}` });
  photon = await startFakePhoton({ features: [
    photonFeature({ lat: 43.3, lon: -75.3, housenumber: '12', street: 'Maple Avenue', city: 'Utica', state: 'NY', postcode: '13501', country: 'United States' }),
    photonFeature({ lat: 43.4, lon: -75.4, name: 'Maple Grove Park', city: 'Rome', country: 'United States' }),
  ] });
});
after(async () => {
  await browser.close();
  await nominatim.close();
  await photon.close();
});

// A browser whose pages load the settings module pointing at the fakes.
const fakeGeoBrowser = () => ({
  newPage: async () => {
    const page = await browser.newPage();
    await page.route('**/shared/settings.js', async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, body: geocoderSettings(await response.text(), { nominatimUrl: nominatim.url, photonUrl: photon.url }) });
    });
    return page;
  },
});

const HOME = { name: 'Depot', address: '1 Yard Rd', lat: 43, lon: -75.05, notes: '' };

async function setUp({ customers = [{ name: 'Acme' }], waypoints = [] } = {}) {
  const team = await makeTeam('customers');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  await insert(team, 'map_home_settings', [HOME]);
  const services = await insert(team, 'map_services', [{ name: 'Garbage', color: '#3b82f6' }, { name: 'Recycling', color: '#22c55e' }]);
  const clients = await insert(team, 'map_customers', customers);
  const wps = waypoints.length
    ? await insert(team, 'map_waypoints', waypoints.map((w) => ({ customer_id: clients[0].id, ...w })))
    : [];
  if (wps.length) {
    await insert(team, 'map_waypoint_services', wps.map((w) => ({
      waypoint_id: w.id, service_id: services[0].id, frequency: 'weekly', cart_count: 1, gallons_per_cart: 30,
    })));
  }
  return { team, admin, clients, wps, services };
}

async function openCustomers(team, admin) {
  const page = await openAdmin(fakeGeoBrowser(), team, { admin: admin.id });
  await waitForLoaded(page);
  await page.click('#tabBar [data-tab="customers"]');
  await page.waitForSelector('#customerSearch');
  return page;
}

async function openCustomer(page, name) {
  await page.click(`.customer-row:has-text(${JSON.stringify(name)})`);
  await page.waitForSelector('.customer-card');
}

test('search by street finds the customer; rows show contact and waypoint count', async () => {
  const { team, admin } = await setUp({
    customers: [{ name: 'Acme', phone: '555-0100' }, { name: 'Bolt', email: 'b@bolt.test' }, { name: '<b>Crane</b>' }],
    waypoints: [{ label: 'Front', address: '12 Maple Avenue', lat: 43.1, lon: -75.1 }, { label: 'Back', address: '3 Oak Rd', lat: 43.2, lon: -75.1 }],
  });
  const page = await openCustomers(team, admin);
  const list = () => page.$$eval('.customer-row', (els) => els.map((e) => [...e.children].map((c) => c.textContent.trim())));
  assert.deepEqual(await list(), [['<b>Crane</b>', 'No contact info', '0 wp'], ['Acme', '555-0100', '2 wp'], ['Bolt', 'b@bolt.test', '0 wp']]);
  await page.fill('#customerSearch', 'maple ave');
  assert.deepEqual((await list()).map((r) => r[0]), ['Acme']);
  await page.fill('#customerSearch', 'bolt.test');
  assert.deepEqual((await list()).map((r) => r[0]), ['Bolt']);
  await page.fill('#customerSearch', 'nowhere street');
  assert.equal(await page.textContent('#customerList'), 'No customers found.');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a second waypoint at the same address is refused with its message and nothing is written', async () => {
  const { team, admin } = await setUp({ waypoints: [{ label: 'Front', address: '12 Elm St', lat: 43.2, lon: -75.2 }] });
  const page = await openCustomers(team, admin);
  await openCustomer(page, 'Acme');
  for (const typed of ['12 elm street', '12 Elm St.']) {
    await page.click('[data-action="new-wp"]');
    await page.fill('#wpLabel-new', 'Again');
    await page.fill('#wpAddr-new', typed);
    await page.click('[data-action="create-wp"]');
    await waitForStatus(page, /already has/, '#wpStatus-new');
    assert.equal(await page.textContent('#wpStatus-new'), 'This customer already has a waypoint at this address.');
  }
  assert.equal((await rows(team, 'map_waypoints')).length, 1);
  await page.close();
});

test('a pin drop saves the waypoint with the reverse-geocoded address and clears needs-geocode', async () => {
  const { team, admin, wps } = await setUp({ waypoints: [{ label: 'Lost', address: 'somewhere vague', needs_geocode: true, lat: null, lon: null }] });
  const page = await openCustomers(team, admin);
  await openCustomer(page, 'Acme');
  await page.click(`[data-action="toggle-addr"][data-wp="${wps[0].id}"]`);
  const map = page.locator(`[data-picker="${wps[0].id}"]`);
  await map.waitFor();
  await map.click({ position: { x: 60, y: 50 } });
  await waitForStatus(page, /^Waypoint saved\.$/, '#clientStatus');
  const [saved] = await rows(team, 'map_waypoints');
  assert.equal(saved.needs_geocode, false);
  assert.ok(Math.abs(saved.lat - 43) < 0.2 && Math.abs(saved.lon + 75.05) < 0.2, `${saved.lat},${saved.lon}`);
  assert.equal(saved.address, `Pin at ${saved.lat.toFixed(3)}, ${saved.lon.toFixed(3)}`);
  assert.ok(nominatim.requests.some((r) => r.startsWith('/reverse?format=json&lat=')));
  assert.equal(await page.locator(`[data-wp-row="${wps[0].id}"] .badge`).count(), 0, 'no NEEDS GEOCODE badge');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('typing after choosing a suggestion forgets the point: the typed text is geocoded', async () => {
  const { team, admin } = await setUp();
  const page = await openCustomers(team, admin);
  await openCustomer(page, 'Acme');
  await page.click('[data-action="new-wp"]');
  await page.fill('#wpLabel-new', 'Side door');
  await page.click('#wpAddr-new');
  await page.keyboard.type('12 Map');
  await page.waitForSelector('.addr-option');
  assert.deepEqual(await page.$$eval('.addr-option', (els) => els.map((e) => [e.children[0].textContent, e.children[1].textContent])),
    [['12 Maple Avenue', 'Utica, NY, United States'], ['Maple Grove Park', 'Rome, United States']]);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#wpAddr-new'), '12 Maple Avenue, Utica, NY, 13501, United States');
  await page.keyboard.type(' Apt 2');
  await page.click('[data-action="create-wp"]');
  await waitForStatus(page, /^Waypoint saved\.$/, '#clientStatus');
  const [saved] = await rows(team, 'map_waypoints');
  // Nominatim's point for the typed text, not Photon's point of the suggestion.
  assert.deepEqual([saved.address, saved.lat, saved.lon, saved.needs_geocode], ['12 Maple Avenue Apt 2, Utica', 43.111, -75.222, false]);
  const entries = await rows(team, 'map_waypoint_services');
  assert.equal(entries.length, 1, 'Garbage on by default, nothing else');
  await page.close();
});

test('a picked suggestion kept as chosen saves its own point', async () => {
  const { team, admin } = await setUp();
  const page = await openCustomers(team, admin);
  await openCustomer(page, 'Acme');
  await page.click('[data-action="new-wp"]');
  await page.fill('#wpLabel-new', 'Gate');
  await page.click('#wpAddr-new');
  await page.keyboard.type('maple');
  await page.click('.addr-option >> nth=1');
  await page.click('[data-action="create-wp"]');
  await waitForStatus(page, /^Waypoint saved\.$/, '#clientStatus');
  const [saved] = await rows(team, 'map_waypoints');
  assert.deepEqual([saved.address, saved.lat, saved.lon], ['Maple Grove Park, Rome, United States', 43.4, -75.4]);
  await page.close();
});

test('bad input: over-long address, rate-limited or silent geocoder, a point off the globe — clear messages, nothing saved', async () => {
  const { team, admin } = await setUp();
  const page = await openCustomers(team, admin);
  await openCustomer(page, 'Acme');
  await page.click('[data-action="new-wp"]');
  await page.fill('#wpLabel-new', 'Odd');
  const asked = nominatim.requests.length;
  const cases = [
    ['A'.repeat(2000), 'ok', 'Address is too long (at most 300 characters).'],
    ['7 Birch Lane', 'rate-limited', 'Could not geocode address: the geocoder is limiting requests (too many in a short time); try again in a minute.'],
    ['7 Birch Lane', 'empty', 'Could not geocode address.'],
    ['7 Birch Lane', 'down', 'Could not geocode address: the geocoder could not be reached.'],
    ['on the moon', 'ok', 'Could not geocode address.'],
  ];
  for (const [address, mode, message] of cases) {
    nominatim.mode = mode;
    await page.fill('#wpAddr-new', address);
    await page.click('[data-action="create-wp"]');
    await page.waitForFunction((m) => document.getElementById('wpStatus-new')?.textContent === m, message, { timeout: 30000 });
  }
  nominatim.mode = 'ok';
  assert.equal(nominatim.requests.length, asked + 4, 'the over-long address was never sent');
  assert.equal((await rows(team, 'map_waypoints')).length, 0);
  assert.equal(await page.inputValue('#wpLabel-new'), 'Odd', 'the draft is kept');
  await page.close();
});

test('recent pickups: 51 events give 20 rows and the 30-day sum of the newest 50', async () => {
  const { team, admin, clients } = await setUp();
  const now = Date.now();
  // All 51 within the last 30 days, newest first; the oldest (the 51st) is never read.
  const events = Array.from({ length: 51 }, (_, i) => ({
    customer_id: clients[0].id, route_number: 3, pickup_outcome: i === 1 ? 'nothing_out' : 'collected',
    extra_gallons: i === 1 ? 0 : i === 50 ? 500 : 10, extra_cans: i === 2 ? 1.5 : 0, note: i === 0 ? '<i>gate</i>' : null,
    recorded_at: new Date(now - i * 12 * 3600000 - 3600000).toISOString(),
  }));
  await insert(team, 'map_waypoint_pickup_events', events);
  const page = await openCustomers(team, admin);
  await openCustomer(page, 'Acme');
  await page.waitForSelector('.pickup-row');
  assert.equal(await page.locator('.pickup-row').count(), 20);
  assert.equal(await page.textContent('.pickups .sum'), '30-day extra: 490 gal');
  const first = await page.$$eval('.pickup-row', (els) => els.slice(0, 3).map((e) => e.textContent));
  assert.match(first[0], /^[A-Z][a-z]{2} \d{1,2}, \d{4}Rt 3\+10 gal · <i>gate<\/i>$/);
  assert.match(first[1], /Nothing out$/);
  assert.match(first[2], /\+1½ cans \(10 gal\)$/);
  await page.close();
});

// Route 3 runs east along latitude 43 from longitude -75.00, six stops 0.01° apart.
test('a new waypoint between stops 4 and 5 of route 3 is offered stop 5 there; accepting stores, republishes and links the editor', async () => {
  const team = await makeTeam('placement');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  await insert(team, 'map_home_settings', [{ ...HOME, lat: 43, lon: -75.01 }]);
  const services = await insert(team, 'map_services', [{ name: 'Garbage', color: '#3b82f6' }]);
  const [acme, other] = await insert(team, 'map_customers', [{ name: 'Acme' }, { name: 'Others' }]);
  const stops = await insert(team, 'map_waypoints', Array.from({ length: 6 }, (_, i) => ({
    customer_id: other.id, label: `S${i + 1}`, address: `${i + 1} East St`, lat: 43, lon: -75 + i * 0.01,
  })));
  await insert(team, 'map_waypoint_services', stops.map((w) => ({ waypoint_id: w.id, service_id: services[0].id, frequency: 'weekly', cart_count: 1, gallons_per_cart: 30 })));
  await insert(team, 'map_routes', [{ route_number: 1, name: 'Far', is_active: true, weekdays: ['Mon'] }, { route_number: 3, name: 'East Side', is_active: true, weekdays: ['Tue'] }]);
  const [far] = await insert(team, 'map_waypoints', [{ customer_id: other.id, label: 'Far', address: 'far away', lat: 44, lon: -73 }]);
  await insert(team, 'map_route_waypoints', [
    { route_number: 1, waypoint_id: far.id, sort_order: 0 },
    ...stops.map((w, i) => ({ route_number: 3, waypoint_id: w.id, sort_order: i })),
  ]);
  const page = await openCustomers(team, admin);
  await openCustomer(page, 'Acme');
  assert.equal(acme.name, 'Acme');
  await page.click('[data-action="new-wp"]');
  await page.fill('#wpLabel-new', 'Corner');
  await page.fill('#wpAddr-new', '4½ East St');
  await page.click('[data-action="create-wp"]');
  await waitForStatus(page, /^Waypoint saved\.$/, '#clientStatus');
  const bar = page.locator('[data-place-bar="suggest"]');
  assert.match(await bar.textContent(), /Closest route fit for Corner: East Side, stop 5 \(\+0\.\d mi\)/);
  await page.click('[data-action="apply-fit"]');
  await waitForStatus(page, /^Added to East Side\.$/, '#clientStatus');
  const order = await rows(team, 'map_route_waypoints', (q) => q.eq('route_number', 3).order('sort_order'));
  assert.deepEqual(order.map((r) => r.sort_order), [0, 1, 2, 3, 4, 5, 6]);
  const labels = new Map([...stops, far].map((w) => [w.id, w.label]));
  assert.deepEqual(order.map((r) => labels.get(r.waypoint_id) ?? 'new'), ['S1', 'S2', 'S3', 'S4', 'new', 'S5', 'S6']);
  const published = await rows(team, 'map_published_waypoints', (q) => q.eq('route_number', 3).order('sort_order'));
  assert.deepEqual(published.map((r) => r.nickname), ['Depot', 'S1', 'S2', 'S3', 'S4', 'Corner', 'S5', 'S6']);
  assert.equal(await page.textContent('[data-place-bar="applied"] span'), 'Added Corner to East Side as stop 5.');
  await page.click('[data-action="view-applied"]');
  await page.waitForSelector('#routesPanel .editor');
  assert.equal(await page.inputValue('#routeName'), 'East Side');
  assert.equal(await page.locator('#stopList .stop-row[data-wp] >> nth=4 >> .stop-label-input').inputValue(), 'Corner');
  assert.deepEqual(page.errors, []);
  await page.close();
});
