// Pickup rows: can rounding, gallons, the note, the outcome and the id.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildPickupEventPayload,
  clampExtraCans,
  cleanPickupNote,
  formatExtraCansLabel,
  PICKUP_NOTE_MAX_CHARS,
} from '../../web/shared/driver-events.js';
import { makeDeviceId } from '../../web/shared/device-id.js';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const identity = { route_number: 4, driver_id: 'd1', truck_id: 't1', sessionId: 'run-1', recordedAt: '2026-01-15T10:00:00.000Z' };
const stop = { id: 'p1', waypointId: 'w1', customerId: 'c1', gallonsPerCart: null };

test('extra cans: quarters, gallons at the stop size or 30', () => {
  const cases = [
    [0.25, null, 0.25, 8],
    [0.75, null, 0.75, 23],
    [2, 96, 2, 192],
    [2.6, null, 2.5, 75],
    [0.1, null, 0, 0],
    [-3, null, 0, 0],
    [50000, 96, 9999, 9999],
    ['3', 60, 3, 180],
    ['', null, 0, 0],
    ['lots', null, 0, 0],
    [NaN, null, 0, 0],
    [1, 0, 1, 30],
  ];
  for (const [cans, gallons, expectedCans, expectedGallons] of cases) {
    const row = buildPickupEventPayload({ waypoint: { ...stop, gallonsPerCart: gallons }, cans, note: '', outcome: 'collected', identity, id: 'x' });
    assert.deepEqual([row.extra_cans, row.extra_gallons], [expectedCans, expectedGallons], `${cans} cans at ${gallons}`);
    assert.ok(Number.isInteger(row.extra_gallons));
  }
  assert.equal(clampExtraCans(1.125), 1.25, 'a half quarter rounds up');
});

test('can labels', () => {
  const cases = [[0, '0'], [0.25, '¼'], [0.5, '½'], [0.75, '¾'], [1, '1'], [1.5, '1½'], [3, '3'], [12.75, '12¾'], [null, '0'], [2.6, '2½']];
  for (const [value, expected] of cases) assert.equal(formatExtraCansLabel(value), expected, String(value));
});

test('outcome: nothing out always has zero cans; anything unknown counts as collected', () => {
  const nothing = buildPickupEventPayload({ waypoint: stop, cans: 3, note: '', outcome: 'nothing_out', identity, id: 'x' });
  assert.deepEqual([nothing.pickup_outcome, nothing.extra_cans, nothing.extra_gallons], ['nothing_out', 0, 0]);
  const odd = buildPickupEventPayload({ waypoint: stop, cans: 0, note: '', outcome: 'exploded', identity, id: 'x' });
  assert.equal(odd.pickup_outcome, 'collected');
});

test('the row: identities with their fallbacks, the run, a device-made id', () => {
  const row = buildPickupEventPayload({ waypoint: stop, cans: 1, note: '  wet  ', outcome: 'collected', identity, id: 'fixed-id' });
  assert.deepEqual(row, {
    id: 'fixed-id',
    route_number: 4,
    published_waypoint_id: 'p1',
    waypoint_id: 'w1',
    customer_id: 'c1',
    driver_id: 'd1',
    truck_id: 't1',
    session_id: 'run-1',
    pickup_outcome: 'collected',
    extra_cans: 1,
    extra_gallons: 30,
    note: 'wet',
    recorded_at: '2026-01-15T10:00:00.000Z',
  });
  const rowStop = { id: '', source_waypoint_id: 'sw', client_id: 'cl' };
  const bare = buildPickupEventPayload({ waypoint: rowStop, cans: 0, note: null, outcome: 'collected', identity: { route_number: null } });
  assert.deepEqual([bare.published_waypoint_id, bare.waypoint_id, bare.customer_id, bare.session_id, bare.driver_id, bare.note], [null, 'sw', 'cl', null, null, '']);
  assert.match(bare.id, UUID_V4);
  assert.ok(!Number.isNaN(Date.parse(bare.recorded_at)), 'recorded now by default');
  const again = buildPickupEventPayload({ waypoint: rowStop, cans: 0, note: null, outcome: 'collected' });
  assert.notEqual(again.id, bare.id, 'every pickup gets its own id');
});

test('notes: clamped to the field length without splitting a character, markup kept as text', () => {
  assert.equal(cleanPickupNote('x'.repeat(10000)).length, PICKUP_NOTE_MAX_CHARS);
  const emoji = '🗑'.repeat(300);
  const cut = cleanPickupNote(emoji);
  assert.equal(Array.from(cut).length, PICKUP_NOTE_MAX_CHARS);
  assert.equal(cut, '🗑'.repeat(PICKUP_NOTE_MAX_CHARS), 'no half surrogate at the end');
  const markup = '<img src=x onerror="alert(1)">';
  assert.equal(cleanPickupNote(markup), markup);
  assert.equal(cleanPickupNote({ toString: () => 'sneaky' }), '');
});

test('device ids: version-4 shape from every source, unique from the platform generator', () => {
  const cases = [
    [{ crypto: { getRandomValues: (a) => a.fill(0xff) } }, 'ffffffff-ffff-4fff-bfff-ffffffffffff'],
    [{ crypto: null, random: () => 0 }, '00000000-0000-4000-8000-000000000000'],
  ];
  for (const [source, expected] of cases) assert.equal(makeDeviceId(source), expected);
  const ids = Array.from({ length: 50 }, () => makeDeviceId());
  for (const id of ids) assert.match(id, UUID_V4);
  assert.equal(new Set(ids).size, ids.length);
  const fallback = Array.from({ length: 50 }, () => makeDeviceId({ crypto: null }));
  for (const id of fallback) assert.match(id, UUID_V4);
  assert.equal(new Set(fallback).size, fallback.length);
});
