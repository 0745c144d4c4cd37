// Off-route and wrong-way decisions replayed as timed positions beside a
// straight street running east. The street lies on the equator so that
// metres off the line and bearings come out exact at the thresholds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { angularDelta, createOffRouteMonitor } from '../../web/shared/off-route.js';
import { M_PER_DEG } from '../../web/shared/route-geometry.js';

const STREET = { geometry: { coordinates: [[0, 0], [0.01, 0]] } };
const T0 = Date.UTC(2026, 11, 15, 7, 30);
const EAST = 90;
const WEST = 270;

// A position `offM` metres north of the street, 200 m along it.
const fix = (sec, offM, more = {}) => ({ lat: offM / M_PER_DEG, lon: 200 / M_PER_DEG, nowMs: T0 + sec * 1000, routeData: STREET, ...more });
const kinds = (monitor, fixes) => fixes.map((f) => monitor.check(f).kind);

test('81 m off at 0 s and 5 s gives one reroute; at 10.5 s a second', () => {
  const m = createOffRouteMonitor();
  const first = m.check(fix(0, 81, { headingDeg: 45 }));
  assert.deepEqual(first, { kind: 'reroute', fromBearingDeg: 45, message: 'Off route by 81m - re-routing from current position' });
  assert.deepEqual(kinds(m, [fix(5, 81), fix(10, 81), fix(10.5, 81)]), ['none', 'none', 'reroute']);
});

test('exactly 80 m is on route; beyond it is off; the reason names an active local reroute', () => {
  const cases = [
    [80, false, 'update', undefined],
    [80.1, false, 'reroute', 'Off route by 80m - re-routing from current position'],
    [95, true, 'reroute', 'Off local reroute by 95m - re-routing from current position'],
  ];
  for (const [offM, localRerouteActive, kind, message] of cases) {
    const d = createOffRouteMonitor().check(fix(0, offM, { localRerouteActive }));
    assert.equal(d.kind, kind, `${offM} m`);
    assert.equal(d.message, message, `${offM} m`);
    if (kind === 'reroute') assert.equal(d.fromBearingDeg, null, 'no heading known');
  }
});

test('on route the update runs every 30 s, and a reroute postpones it', () => {
  const m = createOffRouteMonitor();
  assert.deepEqual(kinds(m, [fix(0, 5), fix(30, 5), fix(30.001, 5)]), ['update', 'none', 'update']);
  assert.deepEqual(kinds(m, [fix(45, 100), fix(70, 5), fix(75, 5), fix(75.001, 5)]), ['reroute', 'none', 'none', 'update']);
});

test('without a usable line the update is retried at most every 10 s', () => {
  for (const routeData of [null, { geometry: null }, { geometry: { coordinates: [] } }, { geometry: { coordinates: [[0, 0]] } }]) {
    const m = createOffRouteMonitor();
    const at = (sec) => ({ ...fix(sec, 0), routeData });
    assert.deepEqual(kinds(m, [at(0), at(5), at(10), at(10.001)]), ['update', 'none', 'none', 'update'], JSON.stringify(routeData));
  }
});

// Wrong-way ticks one second apart, 20 m from the street, at 2 m/s.
const against = (sec, more = {}) => fix(sec, 20, { headingDeg: WEST, speedMps: 2, ...more });

test('the fifth wrong-way position reroutes with the heading as hint; not again within 30 s', () => {
  const m = createOffRouteMonitor();
  assert.equal(m.check(fix(0, 0, { headingDeg: EAST, speedMps: 2 })).kind, 'update');
  assert.deepEqual(kinds(m, [1, 2, 3, 4].map((s) => against(s))), ['none', 'none', 'none', 'none']);
  assert.deepEqual(m.check(against(5)), {
    kind: 'reroute',
    fromBearingDeg: WEST,
    message: 'Wrong-way detected (delta=180 deg) - rerouting from heading 270',
  });
  assert.equal(m.wrongWayCount, 0);
  const within = [];
  for (let s = 6; s <= 35; s += 1) within.push(m.check(against(s)).kind);
  assert.deepEqual(within.filter((k) => k === 'reroute'), [], 'cool-down');
  assert.equal(within.filter((k) => k === 'update').length, 0, 'the reroute postponed the refresh');
  assert.equal(m.check(against(35.001)).kind, 'reroute', 'counter kept counting during the cool-down');
});

test('a position that does not count as wrong-way resets the count', () => {
  const breakers = [
    ['speed exactly 1.5 m/s', { speedMps: 1.5 }],
    ['no speed', { speedMps: null }],
    ['no heading', { headingDeg: null }],
    ['exactly 120 degrees off', { headingDeg: EAST + 120 }],
    ['60 m from the line', { lat: 60 / M_PER_DEG }],
  ];
  for (const [what, change] of breakers) {
    const m = createOffRouteMonitor();
    m.check(fix(0, 0));
    kinds(m, [1, 2, 3, 4].map((s) => against(s)));
    assert.equal(m.wrongWayCount, 4);
    m.check(against(5, change));
    assert.equal(m.wrongWayCount, 0, what);
    assert.deepEqual(kinds(m, [6, 7, 8, 9].map((s) => against(s))), ['none', 'none', 'none', 'none'], what);
    assert.equal(m.check(against(10)).kind, 'reroute', what);
  }
});

test('a line without a direction and a reroute in flight leave the count alone', () => {
  const m = createOffRouteMonitor();
  m.check(fix(0, 0));
  kinds(m, [1, 2, 3].map((s) => against(s)));
  const here = [200 / M_PER_DEG, 20 / M_PER_DEG];
  assert.equal(m.check(against(4, { routeData: { geometry: { coordinates: [here, here] } } })).kind, 'none');
  assert.equal(m.wrongWayCount, 3, 'no bearing along a zero-length line');
  assert.equal(m.check(against(5, { rerouting: true })).kind, 'none');
  assert.equal(m.wrongWayCount, 3, 'skipped while rerouting');
  assert.equal(m.check(against(6)).kind, 'none');
  assert.equal(m.check(against(7)).kind, 'reroute');
});

test('a position during a reroute in flight neither refreshes nor reroutes', () => {
  const m = createOffRouteMonitor();
  m.check(fix(0, 5));
  assert.deepEqual(kinds(m, [fix(40, 5, { rerouting: true }), fix(41, 200, { rerouting: true })]), ['none', 'none']);
  assert.deepEqual(kinds(m, [fix(42, 200)]), ['reroute']);
});

test('angular delta between headings', () => {
  const cases = [[10, 350, 20], [0, 180, 180], [EAST, WEST, 180], [725, 0, 5], [-30, 30, 60], [-200, 0, 160], [45, 45, 0]];
  for (const [a, b, d] of cases) assert.equal(angularDelta(a, b), d, `${a} vs ${b}`);
});
