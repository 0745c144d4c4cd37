import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  addressKey, findDuplicateAddress, describeWaypointSaveError, validateWaypointInput, summarizePickups, pickupBadge,
  nextNewClientName, buildCustomerSearchIndex, searchCustomers, contactLine, bestRouteForWaypoint, orderWithPlacement,
  placementStopNumber, waypointRoutes, scheduleLine, primaryEntry, DUPLICATE_ADDRESS_MESSAGE,
} from '../../web/admin/customers-model.js';

test('address keys: one key for spellings of one address, different keys for different ones', () => {
  const same = [
    ['12 Elm Street', '12 elm st.'],
    ['12  Elm St,  Utica', '12 Elm St Utica'],
    ['4 Rue Défense', '4 rue defense'],
    ['9 North Main Avenue', '9 n main ave'],
  ];
  for (const [a, b] of same) assert.equal(addressKey(a), addressKey(b), `${a} | ${b}`);
  const different = [['12 Elm St', '21 Elm St'], ['12 Elm St', '12 Elm Rd'], ['Apt 1, 5 Oak', 'Apt 2, 5 Oak']];
  for (const [a, b] of different) assert.notEqual(addressKey(a), addressKey(b), `${a} | ${b}`);
  assert.equal(addressKey('  ,. '), '');
  assert.equal(addressKey(null), '');
});

test('duplicate address: only another waypoint of the same customer counts', () => {
  const wps = [
    { id: 'a', customer_id: 'c1', address: '12 Elm Street' },
    { id: 'b', customer_id: 'c2', address: '5 Oak Rd' },
  ];
  assert.equal(findDuplicateAddress(wps, 'c1', '12 elm st', null)?.id, 'a');
  assert.equal(findDuplicateAddress(wps, 'c1', '12 elm st', 'a'), null, 'the waypoint itself');
  assert.equal(findDuplicateAddress(wps, 'c1', '5 Oak Road', null), null, 'another customer');
  assert.equal(findDuplicateAddress(wps, 'c1', '', null), null);
});

test('waypoint save errors by database code', () => {
  const cases = [
    [{ code: '23505', message: 'duplicate key value violates unique constraint' }, DUPLICATE_ADDRESS_MESSAGE],
    [{ code: '23503', message: 'violates foreign key' }, 'Save failed: the customer record no longer exists.'],
    [{ code: '42501', message: 'permission denied' }, 'Save failed: permission denied'],
    [{}, 'Save failed.'],
    [null, 'Save failed.'],
  ];
  for (const [error, want] of cases) assert.equal(describeWaypointSaveError(error), want);
});

test('waypoint input checks, first failing one wins', () => {
  const ok = { customerSaved: true, label: 'Front', address: '5 Oak St', anyServiceOn: true };
  const cases = [
    [{}, null],
    [{ customerSaved: false, label: '' }, 'Save the customer first.'],
    [{ label: '   ' }, 'Label is required.'],
    [{ label: 'x'.repeat(201) }, 'Label is too long (at most 200 characters).'],
    [{ address: ' ' }, 'Address is required.'],
    [{ address: 'Click to set address' }, 'Address is required.'],
    [{ address: 'A'.repeat(2000) }, 'Address is too long (at most 300 characters).'],
    [{ anyServiceOn: false }, 'Enable at least one service to save this waypoint.'],
  ];
  for (const [patch, want] of cases) assert.equal(validateWaypointInput({ ...ok, ...patch }), want, JSON.stringify(patch).slice(0, 60));
});

test('pickup badges', () => {
  const cases = [
    [{ pickup_outcome: 'nothing_out', extra_gallons: 30 }, 'Nothing out', false],
    [{ pickup_outcome: 'collected', extra_cans: 1, extra_gallons: 30 }, '+1 can (30 gal)', false],
    [{ pickup_outcome: 'collected', extra_cans: 2.5, extra_gallons: 75 }, '+2½ cans (75 gal)', false],
    [{ pickup_outcome: 'collected', extra_cans: 0.25, extra_gallons: 8 }, '+¼ cans (8 gal)', false],
    [{ pickup_outcome: 'collected', extra_cans: 0, extra_gallons: 40 }, '+40 gal', false],
    [{ pickup_outcome: 'collected', extra_gallons: 0 }, '+0 gal', true],
  ];
  for (const [event, text, zero] of cases) assert.deepEqual(pickupBadge(event), { text, zero }, text);
});

test('recent pickups: 20 rows shown, the 30-day sum over the newest 50 only', () => {
  const now = new Date('2026-12-15T12:00:00Z');
  const day = 24 * 3600 * 1000;
  // Newest first: 10 events within 30 days (5 gal each), then 41 older ones (100 gal each).
  const events = Array.from({ length: 51 }, (_, i) => ({
    route_number: i % 2 ? 3 : null, extra_gallons: i < 10 ? 5 : 100, pickup_outcome: 'collected', note: i === 0 ? 'gate locked' : '',
    recorded_at: new Date(now.getTime() - (i < 10 ? i * day : (31 + i) * day)).toISOString(),
  }));
  // An event past the 50th inside the window must not count.
  events[50] = { ...events[50], extra_gallons: 1000, recorded_at: new Date(now.getTime() - day).toISOString() };
  const s = summarizePickups(events, now);
  assert.equal(s.rows.length, 20);
  assert.equal(s.thirtyDayGallons, 50);
  assert.deepEqual([s.rows[0].route, s.rows[1].route, s.rows[0].note, s.rows[0].badge.text], ['Rt ?', 'Rt 3', 'gate locked', '+5 gal']);
  assert.match(s.rows[0].date, /^Dec 1[45], 2026$/);
  assert.equal(summarizePickups([], now).rows.length, 0);
});

test('new customer names take the smallest free number', () => {
  assert.equal(nextNewClientName([]), 'New Client 1');
  assert.equal(nextNewClientName([{ name: 'new client 1' }, { name: 'New Client 3' }]), 'New Client 2');
  assert.equal(nextNewClientName([{ name: 'New Client 1' }, { name: 'New Client 2' }, { name: null }]), 'New Client 3');
});

test('customer search covers contact, waypoint text and service names', () => {
  const model = {
    clients: [{ id: 'c1', name: 'Acme', phone: '555-1234' }, { id: 'c2', name: 'Bolt', email: 'b@x.io', notes: 'VIP' }],
    waypoints: [{ id: 'w1', customer_id: 'c1', label: 'Back lot', address: '12 Maple Avenue' }, { id: 'w2', customer_id: 'c2', address: '9 Pine Rd', notes: 'dog' }],
    services: [{ id: 's1', name: 'Garbage' }, { id: 's2', name: 'Compost' }],
    waypointServices: [{ waypoint_id: 'w2', service_id: 's2' }],
  };
  const index = buildCustomerSearchIndex(model);
  const names = (q) => searchCustomers(index, q).map((r) => r.customer.name);
  const cases = [['maple', ['Acme']], ['MAPLE AV', ['Acme']], ['compost', ['Bolt']], ['dog', ['Bolt']], ['555', ['Acme']],
    ['vip', ['Bolt']], ['', ['Acme', 'Bolt']], ['zzz', []], ['back lot', ['Acme']]];
  for (const [q, want] of cases) assert.deepEqual(names(q), want, q);
  assert.deepEqual(index.map((r) => r.waypointCount), [1, 1]);
  assert.deepEqual([contactLine({ phone: ' ', email: 'e@x' }), contactLine({})], ['e@x', 'No contact info']);
});

// Route 3 runs along latitude 43 from longitude -75.00 eastwards; route 1 is far away.
function placementModel() {
  const wps = [];
  const rws = [];
  for (let i = 0; i < 6; i += 1) {
    wps.push({ id: `r3-${i + 1}`, lat: 43, lon: -75 + i * 0.01 });
    rws.push({ route_number: 3, waypoint_id: `r3-${i + 1}`, sort_order: i });
  }
  wps.push({ id: 'far', lat: 44, lon: -74 });
  rws.push({ route_number: 1, waypoint_id: 'far', sort_order: 0 });
  return { wps, rws, routes: [{ route_number: 3, name: 'East' }, { route_number: 1, name: 'North' }, { route_number: 2, name: 'Empty' }] };
}

test('placement: the route with the least added distance, before the right stop', () => {
  const { wps, rws, routes } = placementModel();
  const fresh = { id: 'new', lat: 43.0005, lon: -74.955 }; // between stops 5 and 6 of route 3
  const byId = new Map([...wps, fresh].map((w) => [w.id, w]));
  const fit = bestRouteForWaypoint(fresh, { routes, routeWaypoints: rws, waypointsById: byId, home: { lat: 43, lon: -75.05 } });
  assert.equal(fit.routeNumber, 3);
  assert.equal(fit.beforeId, 'r3-6');
  assert.ok(fit.addedMiles > 0 && fit.addedMiles < 0.1, String(fit.addedMiles));
  const order = orderWithPlacement(fit.order, 'new', fit.beforeId);
  assert.deepEqual(order, ['r3-1', 'r3-2', 'r3-3', 'r3-4', 'r3-5', 'new', 'r3-6']);
  assert.equal(placementStopNumber(order, 'new', byId), 6);
});

test('placement: nothing for a waypoint on a route or without coordinates; equal cost keeps the earlier route', () => {
  const { wps, rws, routes } = placementModel();
  const byId = new Map(wps.map((w) => [w.id, w]));
  const args = { routes, routeWaypoints: rws, waypointsById: byId, home: null };
  assert.equal(bestRouteForWaypoint(wps[0], args), null);
  assert.equal(bestRouteForWaypoint({ id: 'x', lat: null, lon: null }, args), null);
  assert.equal(bestRouteForWaypoint({ id: 'x', lat: 0, lon: 0 }, args), null);
  // Two routes holding the same single point: the lower route number wins the tie.
  const twin = { id: 'twin', lat: 44, lon: -74 };
  const tieArgs = { routes: [{ route_number: 7 }, { route_number: 5 }], routeWaypoints: [
    { route_number: 7, waypoint_id: 'far', sort_order: 0 }, { route_number: 5, waypoint_id: 'twin', sort_order: 0 }],
  waypointsById: new Map([['far', wps[6]], ['twin', twin]]), home: null };
  assert.equal(bestRouteForWaypoint({ id: 'q', lat: 44.01, lon: -74 }, tieArgs).routeNumber, 5);
  assert.equal(bestRouteForWaypoint({ id: 'q', lat: 44.01, lon: -74 }, { ...tieArgs, routeWaypoints: [] }), null, 'no route has stops');
});

test('placement order: before a stop, appended when that stop is gone, never twice', () => {
  assert.deepEqual(orderWithPlacement(['a', 'b', 'c'], 'n', 'b'), ['a', 'n', 'b', 'c']);
  assert.deepEqual(orderWithPlacement(['a', 'b'], 'n', 'gone'), ['a', 'b', 'n']);
  assert.deepEqual(orderWithPlacement(['a', 'n', 'b'], 'n', null), ['a', 'b', 'n']);
});

test('schedule line and routes of a waypoint', () => {
  const wps = [{ id: 'a' }, { id: 'b', is_inactive: true }, { id: 'c' }];
  const byId = new Map(wps.map((w) => [w.id, w]));
  const rws = [
    { route_number: 2, waypoint_id: 'a', sort_order: 0 }, { route_number: 2, waypoint_id: 'b', sort_order: 1 },
    { route_number: 2, waypoint_id: 'c', sort_order: 2 }, { route_number: 1, waypoint_id: 'c', sort_order: 0 },
  ];
  const routes = [{ route_number: 2, name: 'West', weekdays: ['Fri', 'Mon'] }, { route_number: 1, name: '', weekdays: [] }];
  const m = waypointRoutes('c', { routes, routeWaypoints: rws, waypointsById: byId });
  assert.equal(scheduleLine('biweekly', m), 'Biweekly · Route 1 · stop 1 (no weekdays) · West · stop 2 (Mon, Fri)');
  assert.equal(scheduleLine(null, []), 'Weekly · not on a route yet');
  assert.equal(waypointRoutes('b', { routes, routeWaypoints: rws, waypointsById: byId })[0].stop, null, 'inactive has no number');
  const g = { service: { name: 'Garbage' }, entry: { frequency: 'monthly' } };
  const r = { service: { name: 'Recycling' }, entry: { frequency: 'biweekly' } };
  assert.equal(primaryEntry([r, g]).frequency, 'monthly');
  assert.equal(primaryEntry([r]).frequency, 'biweekly');
  assert.equal(primaryEntry([]), null);
});
