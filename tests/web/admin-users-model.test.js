import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SECRET_MASK, roleLabel, roleFields, maskFor, routeSlots, userSubtitle, secretChange, validateUser, userRow, slotRows,
  truckBaud, validateTruck, truckRow, truckTitle, truckDrivers, truckChoiceLabel,
} from '../../web/admin/users-model.js';

const HASH = '$2a$10$abcdefghijklmnopqrstuuMqQ5yZ0TzZbQb6cZ0Vb3Wn7QfWm5r2';

test('slots 1 and 3 give four selectors; no assignment gives one', () => {
  const links = [
    { driver_id: 'a', route_number: 12, position: 1 }, { driver_id: 'a', route_number: 30, position: 3 },
    { driver_id: 'b', route_number: 5, position: 9 },
  ];
  assert.deepEqual(routeSlots(links, 'a'), [
    { position: 1, routeNumber: 12 }, { position: 2, routeNumber: null }, { position: 3, routeNumber: 30 }, { position: 4, routeNumber: null },
  ]);
  assert.deepEqual(routeSlots(links, 'c'), [{ position: 1, routeNumber: null }]);
  // Saving with slot 2 empty keeps positions 1 and 3.
  assert.deepEqual(slotRows('a', routeSlots(links, 'a')).map((r) => [r.position, r.route_number]), [[1, 12], [3, 30]]);
});

test('fields by role', () => {
  assert.deepEqual(roleFields('driver'), { routes: true, trucks: true, pin: true, admin: false, adminForced: false });
  assert.deepEqual(roleFields('office_staff'), { routes: false, trucks: false, pin: false, admin: true, adminForced: false });
  assert.deepEqual(roleFields('administrator'), { routes: false, trucks: false, pin: false, admin: false, adminForced: true });
  assert.equal(roleLabel('office_staff'), 'Office Staff');
  assert.equal(roleLabel('mechanic'), 'mechanic');
});

test('the mask stands for a stored secret and never shows it', () => {
  assert.equal(maskFor(HASH), SECRET_MASK);
  assert.ok(!maskFor(HASH).includes('$'));
  assert.equal(maskFor(null), '');
  assert.equal(maskFor(''), '');
  assert.deepEqual(secretChange(SECRET_MASK), { keep: true });
  assert.deepEqual(secretChange('   '), { clear: true });
  assert.deepEqual(secretChange(' new pass '), { set: 'new pass' });
});

test('user validation: name, and a typed driver PIN of 4 to 6 digits', () => {
  const cases = [
    [{ name: ' ', role: 'driver', pin: '' }, 'Name is required.'],
    [{ name: 'A', role: 'driver', pin: '123' }, 'PIN must be 4-6 digits.'],
    [{ name: 'A', role: 'driver', pin: '1234567' }, 'PIN must be 4-6 digits.'],
    [{ name: 'A', role: 'driver', pin: 'abcd' }, 'PIN must be 4-6 digits.'],
    [{ name: 'A', role: 'driver', pin: '12 34' }, 'PIN must be 4-6 digits.'],
    [{ name: 'A', role: 'driver', pin: '1234' }, null],
    [{ name: 'A', role: 'driver', pin: '123456' }, null],
    [{ name: 'A', role: 'driver', pin: SECRET_MASK }, null],
    [{ name: 'A', role: 'driver', pin: '' }, null],
    // Other roles lose their PIN whatever was typed.
    [{ name: 'A', role: 'office_staff', pin: '12' }, null],
  ];
  for (const [form, error] of cases) assert.equal(validateUser(form), error, JSON.stringify(form));
});

test('written user rows: trimmed texts, admin flag by role', () => {
  const form = { name: ' Ana ', phone: ' 555 ', email: '', notes: ' n ', isAdmin: true };
  assert.deepEqual(userRow({ ...form, role: 'driver' }), { name: 'Ana', role: 'driver', is_admin: false, phone: '555', email: '', notes: 'n', active: true });
  assert.equal(userRow({ ...form, role: 'office_staff' }).is_admin, true);
  assert.equal(userRow({ ...form, role: 'office_staff', isAdmin: false }).is_admin, false);
  assert.equal(userRow({ ...form, role: 'administrator', isAdmin: false }).is_admin, true);
});

test('list subtitles', () => {
  const trucks = [{ id: 't1', name: 'Zed' }, { id: 't2', name: 'Atlas' }];
  const ctx = {
    trucks,
    driverRoutes: [{ driver_id: 'a', route_number: 30, position: 3 }, { driver_id: 'a', route_number: 12, position: 1 }],
    driverTrucks: [{ driver_id: 'a', truck_id: 't1' }, { driver_id: 'a', truck_id: 't2' }],
  };
  assert.equal(userSubtitle({ id: 'a', role: 'driver' }, ctx), 'Driver · Routes: 12, 30 · Trucks: Atlas, Zed');
  assert.equal(userSubtitle({ id: 'b', role: 'driver' }, ctx), 'Driver');
  assert.equal(userSubtitle({ id: 'a', role: 'office_staff', is_admin: true }, ctx), 'Office Staff · Admin');
  assert.equal(truckDrivers({ id: 't1' }, { driverTrucks: ctx.driverTrucks, drivers: [{ id: 'a', name: 'Ana' }] }), 'Drivers: Ana');
  assert.equal(truckDrivers({ id: 't9' }, { driverTrucks: ctx.driverTrucks, drivers: [] }), 'No drivers assigned');
});

test('truck baud: a whole positive rate, else 9600', () => {
  const cases = [[0, 9600], ['0', 9600], ['fast', 9600], ['', 9600], [null, 9600], [-4800, 9600], [0.4, 9600],
    [4800.4, 4800], ['4800.4', 4800], ['115200', 115200], [' 38400 ', 38400], [Infinity, 9600]];
  for (const [value, baud] of cases) assert.equal(truckBaud(value), baud, String(value));
});

test('trucks: validation, row, titles', () => {
  assert.equal(validateTruck({ name: '  ' }), 'Truck name is required.');
  assert.equal(validateTruck({ name: 'Rig' }), null);
  assert.deepEqual(truckRow({ name: ' Rig ', vin: ' V ', gpsPort: ' /dev/ttyUSB0 ', gpsBaud: '4800.4', year: 2021 }),
    { name: 'Rig', vin: 'V', nysdot: '', make: '', model: '', year: '2021', notes: '', gps_port: '/dev/ttyUSB0', gps_baud: 4800, active: true });
  assert.equal(truckTitle({ name: 'Rig', year: '2021', make: 'Mack', model: '' }), 'Rig (2021 Mack)');
  assert.equal(truckTitle({ name: 'Rig' }), 'Rig');
  assert.equal(truckChoiceLabel({ name: 'Rig', make: 'Mack', model: 'LR' }), 'Rig (Mack)');
});
