import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import bcrypt from 'bcryptjs';
import {
  applyPayload,
  cachePayload,
  isMissingUsersTable,
  offlineBadgeText,
  gridColumns,
  routeCard,
  resumeSelection,
  truckGpsSettings,
  gpsPill,
  pinPlan,
  pinMatches,
  parseLauncherCache,
  routesForDriver,
  trucksForDriver,
} from '../../web/launcher-model.js';

test('payload: simulator drivers and trucks dropped, rows without the flag kept', () => {
  const lists = applyPayload({
    drivers: [{ id: 1 }, { id: 2, is_simulator: true }, { id: 3, is_simulator: false }],
    trucks: [{ id: 't', is_simulator: true }, { id: 'u' }],
  });
  assert.deepEqual(lists.drivers.map((d) => d.id), [1, 3]);
  assert.deepEqual(lists.trucks.map((t) => t.id), ['u']);
  assert.deepEqual(lists.routes, []);
});

test('cache payload: drivers lose only their password', () => {
  const cached = cachePayload(
    { drivers: [{ id: 1, name: 'Ann', password: 'h', pin: '$2a$x' }], trucks: [{ id: 't', password: 'kept' }] },
    '2026-05-04T07:30:00.000Z',
  );
  assert.deepEqual(cached.drivers, [{ id: 1, name: 'Ann', pin: '$2a$x' }]);
  assert.deepEqual(cached.trucks, [{ id: 't', password: 'kept' }]);
  assert.equal(cached.savedAt, '2026-05-04T07:30:00.000Z');
  assert.ok(!JSON.stringify(cached).includes('"h"'));
});

test('which errors mean map_users is missing', () => {
  const cases = [
    [{ code: '42P01', message: 'relation does not exist' }, true],
    [{ code: 'PGRST205', message: "Could not find the table 'public.map_users' in the schema cache" }, true],
    [{ message: 'relation "public.map_users" does not exist' }, true],
    [{ message: 'MAP_USERS: Undefined Table' }, true],
    [{ message: 'permission denied for table map_users' }, false],
    [{ message: 'relation "map_trucks" does not exist' }, false],
    [null, false],
  ];
  for (const [error, expected] of cases) assert.equal(isMissingUsersTable(error), expected, JSON.stringify(error));
});

test('offline badge uses local time, zero-padded, in two time zones', () => {
  const script = `import('${new URL('../../web/launcher-model.js', import.meta.url).href}').then((m) =>
    process.stdout.write(m.offlineBadgeText('2026-05-04T07:05:00Z')))`;
  for (const [tz, expected] of [
    ['UTC', 'Offline (synced 2026-05-04 07:05)'],
    ['America/Los_Angeles', 'Offline (synced 2026-05-04 00:05)'],
    ['Asia/Tokyo', 'Offline (synced 2026-05-04 16:05)'],
  ]) {
    const out = spawnSync(process.execPath, ['--input-type=module', '-e', script], { env: { ...process.env, TZ: tz } });
    assert.equal(out.stdout.toString(), expected, tz);
  }
  assert.equal(offlineBadgeText(undefined), 'Offline (synced previously)');
  assert.equal(offlineBadgeText('not a date'), 'Offline (synced previously)');
});

test('grid columns: min(cards, 4), one column for an empty list', () => {
  assert.deepEqual([0, 1, 3, 4, 6, 20].map(gridColumns), [1, 1, 3, 4, 4, 4]);
});

test('route cards', () => {
  const routes = [
    { route_number: 1, name: 'North loop', is_active: true },
    { route_number: 2, name: '', is_active: true },
    { route_number: 3, name: 'Closed', is_active: false },
    { route_number: 4, name: null, is_active: null },
  ];
  const wp = [
    { route_number: 1, sort_order: 0, is_home: true, address: 'Depot, Main St' },
    { route_number: 1, sort_order: 1, address: 'A' },
    { route_number: 1, sort_order: 2, address: 'B' },
    { route_number: 1, sort_order: 2, address: 'B again (dropped)' },
    { route_number: 2, sort_order: 0, is_home: true, nickname: '', address: 'Yard 7, Side Rd' },
    { route_number: 2, sort_order: 1, address: 'only stop' },
    { route_number: 3, sort_order: 0, is_home: true, address: 'Depot' },
    { route_number: 3, sort_order: 1, address: 'x' },
    { route_number: 4, sort_order: 0, is_home: true, nickname: 'Home base', address: 'Depot' },
  ];
  const cases = [
    [1, { caption: 'North loop', disabled: false, meta: '2 stops' }],
    [2, { caption: 'Yard 7', disabled: false, meta: '1 stop' }],
    [3, { caption: 'Closed', disabled: true, meta: 'Unavailable' }],
    [4, { caption: 'Home base', disabled: false, meta: '0 stops' }],
    [5, { caption: 'Route 5', disabled: true, meta: 'Unavailable' }],
  ];
  for (const [n, expected] of cases) assert.deepEqual(routeCard(n, routes, wp), expected, 'route ' + n);
});

const lists = applyPayload({
  drivers: [{ id: 'd1', name: 'Ann' }, { id: 'd2', name: 'Bob' }],
  trucks: [{ id: 't1', name: 'T1' }, { id: 't2', name: 'T2' }],
  driverTrucks: [{ driver_id: 'd1', truck_id: 't1' }],
  driverRoutes: [
    { driver_id: 'd1', route_number: 9, position: 2 },
    { driver_id: 'd1', route_number: 4, position: 1 },
    { driver_id: 'd2', route_number: 5, position: 1 },
  ],
});

test('a driver sees only the trucks and routes assigned to them, routes by position', () => {
  assert.deepEqual(trucksForDriver(lists.drivers[0], lists.trucks, lists.driverTrucks).map((t) => t.id), ['t1']);
  assert.deepEqual(trucksForDriver(lists.drivers[1], lists.trucks, lists.driverTrucks), []);
  assert.deepEqual(routesForDriver(lists.drivers[0], lists.driverRoutes).map((r) => r.route_number), [4, 9]);
});

test('resume only with a known driver assigned the named truck', () => {
  const at = (q) => resumeSelection(new URLSearchParams(q), lists);
  assert.deepEqual(at('driver=d1&truck=t1'), { driver: lists.drivers[0], truck: lists.trucks[0] });
  assert.equal(at('driver=d1&truck=t2'), null, 'no longer assigned');
  assert.equal(at('driver=d9&truck=t1'), null);
  assert.equal(at('driver=d1'), null);
  assert.equal(at(''), null);
});

test('truck GPS settings: port trimmed, baud defaults to 9600', () => {
  const cases = [
    [{ gps_port: ' /dev/ttyUSB0 ', gps_baud: 4800 }, { port: '/dev/ttyUSB0', baud: 4800 }],
    [{ gps_port: 'COM3', gps_baud: 0 }, { port: 'COM3', baud: 9600 }],
    [{ gps_port: 'COM3', gps_baud: null }, { port: 'COM3', baud: 9600 }],
    [{ gps_port: '   ', gps_baud: 4800 }, { port: null, baud: 4800 }],
    [{}, { port: null, baud: 9600 }],
  ];
  for (const [truck, expected] of cases) assert.deepEqual(truckGpsSettings(truck), expected, JSON.stringify(truck));
});

test('GPS pill states', () => {
  assert.deepEqual(gpsPill('/dev/ttyUSB0', true), { state: 'connected', text: 'GPS · /dev/ttyUSB0 ✓', color: '#22c55e' });
  assert.deepEqual(gpsPill('/dev/ttyUSB0', false), { state: 'pending', text: 'GPS · /dev/ttyUSB0 …', color: '#f59e0b' });
  assert.deepEqual(gpsPill(null, true), { state: 'missing', text: 'GPS · not set', color: '#ef4444' });
});

test('PIN plans: hashes are checked at 4, 5 and 6 digits; plain values at their own length', async () => {
  const hash = '$2a$10$' + 'a'.repeat(53);
  assert.deepEqual(pinPlan(hash), { dots: 6, checkAt: [4, 5, 6], lastCheck: 6, hashed: true });
  assert.deepEqual(pinPlan('0123'), { dots: 4, checkAt: [4], lastCheck: 4, hashed: false });
  assert.equal(await pinMatches('0123', '0123', () => assert.fail('plain values are not hashed')), true);
  assert.equal(await pinMatches('123', '0123', () => false), false);
  const seen = [];
  assert.equal(await pinMatches('0123', hash, (typed, stored) => (seen.push([typed, stored]), true)), true);
  assert.deepEqual(seen, [['0123', hash]]);
});

test('a stored hash bcryptjs cannot check ($2x$) is a mismatch instead of a failure', async () => {
  const good = bcrypt.hashSync('0123', 4);
  const unreadable = '$2x$' + good.slice(4);
  assert.equal(pinPlan(unreadable).hashed, true, 'still six dots: it looks like a hash');
  assert.equal(await pinMatches('0123', good, bcrypt.compare), true);
  assert.equal(await pinMatches('0123', unreadable, bcrypt.compare), false);
  assert.equal(await pinMatches('0123', good, () => Promise.reject(new Error('boom'))), false);
});

test('the launcher cache counts only when it is a JSON object', () => {
  const cases = [
    ['{"drivers":[],"savedAt":"2026-01-01T00:00:00Z"}', { drivers: [], savedAt: '2026-01-01T00:00:00Z' }],
    ['{}', {}],
    ['[]', null],
    ['[{"drivers":[]}]', null],
    ['"text"', null],
    ['42', null],
    ['true', null],
    ['null', null],
    ['{"drivers":', null],
    ['', null],
    [null, null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseLauncherCache(text), expected, String(text));
});
