import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  endedTruckIds, liveSpeed, speedText, ageMinutes, badgeLetters, planLiveRefresh, liveStatusText, legendText, EMPTY_LEGEND,
} from '../../web/admin/live-map-model.js';
import { offset } from './support/drive.js';

const NOW = Date.UTC(2024, 4, 6, 12);
const O = { lat: 43.1, lon: -75.2 };
const at = (sec) => new Date(NOW + sec * 1000).toISOString();
const row = (truck, eastM, sec, extra = {}) => ({ truck_id: truck, driver_id: 'd1', route_number: 7, ...offset(O, eastM, 0), recorded_at: at(sec), speed_mps: null, ...extra });
const names = { truckName: (id) => ({ t1: 'atlas', t2: '' }[id] ?? null), driverName: (id) => (id === 'd1' ? 'Ana' : null) };

test('a truck whose newest run has ended is not live', () => {
  const runs = [
    { truck_id: 't2', started_at: at(-3000), ended_at: at(-2000) },
    { truck_id: 't1', started_at: at(-900), ended_at: null },
    { truck_id: 't1', started_at: at(-60), ended_at: at(-30) },
    { truck_id: 't2', started_at: at(-90), ended_at: null },
  ];
  assert.deepEqual([...endedTruckIds(runs)], ['t1']);
});

test('speed: reported, estimated from the previous fix, or unknown', () => {
  const prev = (eastM, sec, speed = null) => ({ ...offset(O, eastM, 0), ms: NOW + sec * 1000, speed });
  const cases = [
    ['reported wins', row('t1', 300, 30, { speed_mps: 5 }), prev(0, 0), { mps: 5, estimated: false }, '11 mph'],
    ['300 m in 30 s', row('t1', 300, 30), prev(0, 0), 'est', '22 mph ~'],
    ['6 km jump', row('t1', 6000, 30), prev(0, 0), null, '— mph'],
    ['too soon', row('t1', 1, 0.2), prev(0, 0), null, '— mph'],
    ['too old', row('t1', 300, 121), prev(0, 0), null, '— mph'],
    ['first fix', row('t1', 300, 30), undefined, null, '— mph'],
    ['negative report', row('t1', 300, 30, { speed_mps: -1 }), prev(0, 0), 'est', '22 mph ~'],
    ['same fix again keeps its estimate', row('t1', 300, 30), prev(300, 30, { mps: 10, estimated: true }), 'est', '22 mph ~'],
  ];
  for (const [what, r, p, expected, text] of cases) {
    const speed = liveSpeed(r, p, Date.parse(r.recorded_at));
    if (expected === 'est') assert.equal(speed.estimated, true, what);
    else assert.deepEqual(speed, expected, what);
    assert.equal(speedText(speed), text, what);
  }
});

test('ages, badge letters', () => {
  assert.equal(ageMinutes(at(-9 * 60 - 59), NOW), 9);
  assert.equal(ageMinutes(at(30), NOW), 0);
  for (const [name, letters] of [['atlas', 'AT'], ['  x', 'X'], ['', 'T'], [null, 'T'], ['élan', 'ÉL']]) assert.equal(badgeLetters(name), letters);
});

test('a refresh draws live trucks, estimates on the second fix, forgets trucks that left', () => {
  const first = planLiveRefresh([row('t1', 0, 0), row('t2', 0, -540), row('t3', 0, 0), row(null, 0, 0), row('t4', NaN, 0)],
    { endedIds: new Set(['t3']), nowMs: NOW, ...names });
  assert.deepEqual(first.entries.map((e) => [e.truckId, e.name, e.letters, e.driver, e.speed, e.ageMin]), [
    ['t1', 'atlas', 'AT', 'Ana', '— mph', 0],
    ['t2', 'Truck', 'T', 'Ana', '— mph', 9],
  ]);
  assert.equal(first.entries[0].routeLine, 'Route 7 • 0m ago');
  const second = planLiveRefresh([row('t1', 300, 30, { route_number: null })], { previous: first.previous, nowMs: NOW + 30000, ...names });
  assert.equal(second.entries[0].speed, '22 mph ~');
  assert.equal(second.entries[0].estimated, true);
  assert.equal(second.entries[0].routeLine, 'Route — • 0m ago');
  assert.deepEqual([...second.previous.keys()], ['t1']);
  assert.equal(legendText(second.entries[0]), 'atlas · 22 mph ~ · 0m');
  assert.equal(liveStatusText(second.entries), '1 truck(s) active');
  assert.equal(liveStatusText([]), 'No trucks active');
  assert.equal(EMPTY_LEGEND, 'No trucks are currently active (no GPS in the last 10 min).');
});
