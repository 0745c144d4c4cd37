import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  isInSeason, isWaypointCurrentlyActive, computeActiveStopNumbers, buildPublishedRows, syncPublishedRoute,
} from '../../web/shared/publishing.js';

const JAN = new Date(2027, 0, 15, 12);
const JUNE = new Date(2027, 5, 15, 12);

test('season windows, including one across the new year', () => {
  const cases = [
    [11, 2, JAN, true], [11, 2, JUNE, false], [11, 2, new Date(2027, 10, 1), true], [11, 2, new Date(2027, 2, 31), false],
    [4, 11, JUNE, true], [4, 11, JAN, false], [6, 6, JUNE, true], [null, null, JAN, true], [4, null, JAN, true],
  ];
  for (const [s, e, d, want] of cases) assert.equal(isInSeason(s, e, d), want, `${s}-${e} in month ${d.getMonth() + 1}`);
});

test('a stop is active unless paused, awaiting geocoding or out of season', () => {
  assert.equal(isWaypointCurrentlyActive({}, JAN), true);
  assert.equal(isWaypointCurrentlyActive({ is_inactive: true }, JAN), false);
  assert.equal(isWaypointCurrentlyActive({ needs_geocode: true }, JAN), false);
  assert.equal(isWaypointCurrentlyActive({ seasonal_start_month: 11, seasonal_end_month: 2 }, JUNE), false);
  assert.equal(isWaypointCurrentlyActive(undefined, JAN), false);
});

test('only active stops are numbered', () => {
  const byId = new Map([['a', {}], ['b', { is_inactive: true }], ['c', {}], ['d', {}]]);
  assert.deepEqual([...computeActiveStopNumbers(['a', 'b', 'c', 'd'], byId, JAN).values()], [1, null, 2, 3]);
});

const services = [
  { id: 's-g', name: 'Garbage', color: '#3b82f6' },
  { id: 's-r', name: 'Recycling', color: '#22c55e' },
];
function model(overrides = {}) {
  return {
    routes: [{ route_number: 7, is_active: true }],
    home: { name: 'Depot', address: '1 Yard Rd', lat: 43.1, lon: -75.2, notes: 'gate code' },
    clients: [{ id: 'c1', name: '<b>Acme</b>' }],
    services,
    waypoints: [
      { id: 'w1', customer_id: 'c1', label: 'Back lot', address: '2 A St', lat: 43.2, lon: -75.3, notes: 'dog' },
      { id: 'w2', customer_id: 'gone', label: null, address: '3 B St', lat: 43.3, lon: -75.4, is_inactive: true },
      { id: 'w3', customer_id: 'c1', label: 'Winter', address: '4 C St', lat: 43.4, lon: -75.5,
        seasonal_start_month: 11, seasonal_end_month: 2, photo_url: 'https://x/p.jpg', photo_status: 'found' },
      { id: 'w4', customer_id: 'gone', label: '', address: '5 D St', lat: 43.5, lon: -75.6 },
    ],
    waypointServices: [
      { waypoint_id: 'w1', service_id: 's-r', frequency: 'biweekly', cart_count: 1, gallons_per_cart: 95, cadence_anchor_date: '2027-01-04' },
      { waypoint_id: 'w1', service_id: 's-g', frequency: 'weekly', cart_count: 2, gallons_per_cart: 60, cadence_anchor_date: null },
      { waypoint_id: 'w3', service_id: 's-r', frequency: 'monthly', cart_count: 1, gallons_per_cart: 30, cadence_anchor_date: '2027-01-05' },
    ],
    routeWaypoints: [
      { route_number: 7, waypoint_id: 'w4', sort_order: 3 },
      { route_number: 7, waypoint_id: 'w1', sort_order: 0 },
      { route_number: 7, waypoint_id: 'w2', sort_order: 1 },
      { route_number: 7, waypoint_id: 'w3', sort_order: 2 },
      { route_number: 8, waypoint_id: 'w2', sort_order: 0 },
    ],
    ...overrides,
  };
}

test('snapshot: home row first, then the active stops in stored order, numbered from 1', () => {
  const rows = buildPublishedRows(7, model(), JAN);
  assert.deepEqual(rows.map((r) => [r.sort_order, r.waypoint_id, r.is_home]),
    [[0, null, true], [1, 'w1', false], [2, 'w3', false], [3, 'w4', false]]);
  const [home, first, winter, orphan] = rows;
  assert.equal(home.nickname, 'Depot');
  assert.equal(home.notes, 'gate code');
  assert.deepEqual([home.service_names, home.photo_status, home.street_view_status], [[], 'pending', 'unknown']);
  // Catalog order, not entry order; Garbage attributes copied to the row.
  assert.deepEqual(first.service_names, ['Garbage 2x60gal weekly', 'Recycling 1x95gal biweekly']);
  assert.deepEqual(first.service_colors, ['#3b82f6', '#22c55e']);
  assert.deepEqual([first.frequency, first.cart_count, first.gallons_per_cart, first.cadence_anchor_date], ['weekly', 2, 60, null]);
  assert.equal(first.customer_name, '<b>Acme</b>');
  // No Garbage entry: no Garbage attributes, even with another service.
  assert.deepEqual([winter.frequency, winter.cadence_anchor_date], [null, null]);
  assert.equal(winter.photo_url, 'https://x/p.jpg');
  assert.deepEqual([orphan.customer_name, orphan.nickname, orphan.service_names, orphan.photo_status], ['', '', [], 'pending']);
});

test('snapshot rules: seasonal stop in January vs June, inactive route, no home, no active stop', () => {
  assert.deepEqual(buildPublishedRows(7, model(), JUNE).map((r) => r.waypoint_id), [null, 'w1', 'w4']);
  const cases = [
    ['inactive route', model({ routes: [{ route_number: 7, is_active: false }] })],
    ['home without address', model({ home: { name: 'Home', address: '  ', lat: 43, lon: -75 } })],
    ['home without coordinates', model({ home: { name: 'Home', address: '1 Yard Rd', lat: null, lon: null } })],
    ['no route row', model({ routes: [] })],
  ];
  for (const [label, m] of cases) assert.deepEqual(buildPublishedRows(7, m, JAN), [], label);
  assert.deepEqual(buildPublishedRows(8, model(), JAN), [], 'only an inactive stop');
});

// A stand-in for the query builder that records what was asked.
function recordingClient({ failOn } = {}) {
  const calls = [];
  const client = {
    calls,
    from(table) {
      const call = { table, op: null, filters: [] };
      calls.push(call);
      const answer = () => (failOn?.(call) ? { error: { message: 'refused' } } : { error: null });
      const builder = {
        delete() { call.op = 'delete'; return builder; },
        update(values) { call.op = 'update'; call.values = values; return builder; },
        insert(rows) { call.op = 'insert'; call.rows = rows; return Promise.resolve(answer()); },
        eq(col, v) { call.filters.push([col, v]); return builder; },
        then(ok, ko) { return Promise.resolve(answer()).then(ok, ko); },
      };
      return builder;
    },
  };
  return client;
}

test('publishing rewrites the snapshot and clears the stored route answer', async () => {
  const client = recordingClient();
  const cleared = [];
  const result = await syncPublishedRoute(client, 7, model(), { date: JAN, clearRouteOffline: async (n) => cleared.push(n) });
  assert.deepEqual(result, { rows: 4, error: null });
  assert.deepEqual(client.calls.map((c) => [c.table, c.op]), [
    ['map_published_waypoints', 'delete'], ['map_routes', 'update'], ['map_published_waypoints', 'insert'],
  ]);
  assert.deepEqual(client.calls[1].values, { osrm_response: null, polyline_coords: null, tile_bbox: null });
  assert.deepEqual(client.calls[1].filters, [['route_number', 7]]);
  assert.deepEqual(cleared, [7]);
});

test('an unpublishable route is left with no rows; a refused delete stops before anything else', async () => {
  const client = recordingClient();
  const result = await syncPublishedRoute(client, 7, model({ home: null }), { date: JAN });
  assert.deepEqual(result, { rows: 0, error: null });
  assert.deepEqual(client.calls.map((c) => c.op), ['delete', 'update']);

  const refusing = recordingClient({ failOn: (c) => c.op === 'delete' });
  const failed = await syncPublishedRoute(refusing, 7, model(), { date: JAN });
  assert.equal(failed.error.message, 'refused');
  assert.equal(refusing.calls.length, 1);
});

test('a database without cadence_anchor_date gets the rows again without it', async () => {
  const failing = recordingClient({
    failOn: (c) => c.op === 'insert' && c.rows.some((r) => 'cadence_anchor_date' in r),
  });
  failing.from = ((from) => (t) => {
    const b = from(t);
    const insert = b.insert;
    b.insert = (rows) => insert(rows).then((a) => (a.error ? { error: { message: 'column "cadence_anchor_date" does not exist' } } : a));
    return b;
  })(failing.from.bind(failing));
  const result = await syncPublishedRoute(failing, 7, model(), { date: JAN });
  assert.deepEqual(result, { rows: 4, error: null });
  const inserts = failing.calls.filter((c) => c.op === 'insert');
  assert.equal(inserts.length, 2);
  assert.ok(inserts[1].rows.every((r) => !('cadence_anchor_date' in r)));
});
