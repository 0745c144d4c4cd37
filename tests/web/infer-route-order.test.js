import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inferRouteOrder, suggestWaypointInsertion } from '../../web/shared/infer-route-order.js';
import { haversineMeters } from '../../web/shared/reporting.js';
import { offset, driveAlong, seededRandom, shuffled } from './support/drive.js';

const O = { lat: 45.5, lon: -122.6 };
const stopAt = (id, east, north, extra = {}) => ({ id, ...offset(O, east, north), ...extra });
const T0 = Date.UTC(2024, 4, 6, 8);
const fixAt = (east, north, sec, extra = {}) => ({ ...offset(O, east, north), recorded_at: new Date(T0 + sec * 1000).toISOString(), ...extra });
const types = (flags) => flags.map((f) => f.type);

test('a straight drive gives the order along the road, whatever the input order; home takes no part', () => {
  const drive = driveAlong(O, [[0, 0], [1000, 0]]);
  const a = stopAt('A', 200, 10);
  const b = stopAt('B', 500, -20);
  const c = stopAt('C', 800, 35);
  const home = stopAt('H', 0, 0, { is_home: true });
  const inputs = [[a, b, c], [c, a, home, b], [b, c, a, { ...home, is_home: undefined, isHome: true }]];
  for (const waypoints of inputs) {
    const r = inferRouteOrder({ fixes: drive, waypoints });
    assert.deepEqual(r.orderedWaypointIds, ['A', 'B', 'C']);
    assert.deepEqual(r.flags, []);
    assert.deepEqual(r.unvisited, []);
  }
  const r = inferRouteOrder({ fixes: drive, waypoints: [c, a, b] });
  const visitA = r.visits[0];
  // The first fix within 40 m of A, 10 m north of the road, is 30 m before it.
  assert.equal(visitA.fixIndex, 17);
  assert.equal(visitA.firstVisitMs, T0 + 17000);
  assert.equal(visitA.firstVisitAt, new Date(T0 + 17000).toISOString());
  assert.equal(visitA.nearestApproachM, 10);
  assert.equal(visitA.entryCount, 1);
  assert.equal(visitA.dwellMs, 0); // moving at 10 m/s the whole time
  assert.deepEqual(r.visits.map((v) => v.nearestApproachM), [10, 20, 35]);
});

test('stops passed at a distance: drove past at 100 m, never visited at 500 m, appended in input order', () => {
  const drive = driveAlong(O, [[0, 0], [1000, 0]]);
  const waypoints = [stopAt('far', 300, 500), stopAt('B', 700, 0), stopAt('near', 400, 100), stopAt('A', 100, 0)];
  const r = inferRouteOrder({ fixes: drive, waypoints });
  assert.deepEqual(r.orderedWaypointIds, ['A', 'B', 'far', 'near']);
  assert.deepEqual(r.unvisited, [{ waypointId: 'far', nearestApproachM: 500 }, { waypointId: 'near', nearestApproachM: 100 }]);
  assert.deepEqual(r.flags, [
    { type: 'never_visited', waypointId: 'far' },
    { type: 'drove_past', waypointId: 'near', nearestApproachM: 100 },
  ]);
  const limits = inferRouteOrder({ fixes: drive, waypoints, options: { drovePastM: 99 } });
  assert.deepEqual(types(limits.flags), ['never_visited', 'never_visited']);
  const wide = inferRouteOrder({ fixes: drive, waypoints, options: { radiusM: 101 } });
  assert.deepEqual(wide.orderedWaypointIds, ['A', 'near', 'B', 'far']);
});

test('a stop entered twice is revisited; its first entry decides its place', () => {
  // Out to 400 m and back: S1 is passed on the way out and again on the way back.
  const drive = driveAlong(O, [[0, 0], [400, 0], [0, 0]]);
  const r = inferRouteOrder({ fixes: drive, waypoints: [stopAt('S2', 380, 0), stopAt('S1', 200, 0)] });
  assert.deepEqual(r.orderedWaypointIds, ['S1', 'S2']);
  assert.deepEqual(r.visits.map((v) => v.entryCount), [2, 1]);
  assert.deepEqual(r.flags, [{ type: 'revisited', waypointId: 'S1', entryCount: 2 }]);
  // S2 sits 20 m before the turn: the truck never leaves its radius there.
  assert.equal(r.visits[1].entryCount, 1);
});

test('close stops reached close together are ambiguous', () => {
  const approach = (waitSec) => [
    fixAt(-100, 0, 0), fixAt(-35, 0, 10), fixAt(-35, 0, 10 + waitSec - 1), fixAt(0, 0, 10 + waitSec), fixAt(100, 0, 20 + waitSec),
  ];
  const p = stopAt('P', -10, 0);
  const q = stopAt('Q', 20, 0); // 30 m from P
  const cases = [
    [60, [{ type: 'ambiguous', waypointIds: ['P', 'Q'], deltaMs: 60000 }]],
    [90, [{ type: 'ambiguous', waypointIds: ['P', 'Q'], deltaMs: 90000 }]],
    [120, []],
  ];
  for (const [waitSec, flags] of cases) {
    const r = inferRouteOrder({ fixes: approach(waitSec), waypoints: [q, p] });
    assert.deepEqual(r.orderedWaypointIds, ['P', 'Q'], `${waitSec} s`);
    assert.deepEqual(r.flags, flags, `${waitSec} s`);
  }
  // Reached 10 s apart but 100 m apart: their order is not in doubt.
  const drive = driveAlong(O, [[0, 0], [300, 0]]);
  assert.deepEqual(inferRouteOrder({ fixes: drive, waypoints: [stopAt('X', 100, 0), stopAt('Y', 200, 0)] }).flags, []);
});

test('with dwell required, only a slow stay of 20 s inside the radius is a visit', () => {
  const stop = stopAt('S', 0, 0);
  const stay = (seconds, speed) => [
    fixAt(-200, 0, 0, { speed_mps: 10 }),
    ...Array.from({ length: seconds + 1 }, (_, i) => fixAt(0, 5, 10 + i, speed === undefined ? {} : { speed_mps: speed })),
    fixAt(200, 0, 40 + seconds, { speed_mps: 10 }),
  ];
  const passThrough = driveAlong(O, [[-300, 0], [300, 0]], { speedMps: 10 });
  const cases = [
    ['pass through at 10 m/s', passThrough, false, 0],
    ['stand still 20 s', stay(20, 0), true, 20000],
    ['speed unknown 20 s', stay(20, undefined), true, 20000],
    ['slow 2 m/s for 25 s', stay(25, 2), true, 25000],
    ['stand still 19 s', stay(19, 0), false, 19000],
    ['creep at 3 m/s', stay(30, 3), false, 0],
  ];
  for (const [name, fixes, visited, dwell] of cases) {
    const strict = inferRouteOrder({ fixes, waypoints: [stop], options: { requireDwell: true } });
    assert.equal(strict.visits.length, visited ? 1 : 0, name);
    if (!visited) assert.deepEqual(types(strict.flags), ['drove_past'], name);
    // Without the requirement every one of them is a visit, and the stay is measured.
    const loose = inferRouteOrder({ fixes, waypoints: [stop] });
    assert.equal(loose.visits.length, 1, name);
    assert.equal(loose.visits[0].dwellMs, dwell, name);
  }
  // A fast fix inside the radius restarts the stay.
  const interrupted = [
    ...Array.from({ length: 11 }, (_, i) => fixAt(0, 0, i, { speed_mps: 0 })),
    fixAt(0, 0, 11, { speed_mps: 8 }),
    ...Array.from({ length: 11 }, (_, i) => fixAt(0, 0, 12 + i, { speed_mps: 0 })),
  ];
  const r = inferRouteOrder({ fixes: interrupted, waypoints: [stop], options: { requireDwell: true } });
  assert.equal(r.visits.length, 0);
  assert.equal(inferRouteOrder({ fixes: interrupted, waypoints: [stop] }).visits[0].dwellMs, 11000);
});

test('unusable fixes are ignored; no fixes leave every stop unvisited', () => {
  const nearNull = { id: 'N', lat: 0.0001, lon: 0.0001 };
  const s = stopAt('S', 0, 0);
  const junk = [
    { lat: 0, lon: 0, recorded_at: new Date(T0).toISOString() },
    { ...offset(O, 0, 0), recorded_at: null },
    { ...offset(O, 0, 0) },
    { ...offset(O, 0, 0), recorded_at: 'yesterday' },
    { lat: '45.5', lon: '-122.6', recorded_at: new Date(T0).toISOString() },
  ];
  const cases = [junk, [], null];
  for (const fixes of cases) {
    const r = inferRouteOrder({ fixes, waypoints: [s, nearNull] });
    assert.deepEqual(r.visits, []);
    assert.deepEqual(r.orderedWaypointIds, ['S', 'N']);
    assert.deepEqual(r.unvisited, [{ waypointId: 'S', nearestApproachM: null }, { waypointId: 'N', nearestApproachM: null }]);
    assert.deepEqual(types(r.flags), ['never_visited', 'never_visited']);
  }
  const noStops = inferRouteOrder({ fixes: driveAlong(O, [[0, 0], [100, 0]]), waypoints: [] });
  assert.deepEqual(noStops, { orderedWaypointIds: [], visits: [], unvisited: [], flags: [] });
  // Stops without an id or coordinates take no part.
  const skipped = inferRouteOrder({ fixes: [], waypoints: [{ lat: 45, lon: -122 }, { id: 'z', lat: 0, lon: 0 }, { id: '', lat: 1, lon: 1 }] });
  assert.deepEqual(skipped.orderedWaypointIds, []);
});

test('fixes are put in time order before the walk; fixIndex counts in that order', () => {
  const drive = driveAlong(O, [[0, 0], [500, 0]]);
  const reversed = [...drive].reverse();
  const r = inferRouteOrder({ fixes: reversed, waypoints: [stopAt('B', 400, 0), stopAt('A', 105, 0)] });
  assert.deepEqual(r.orderedWaypointIds, ['A', 'B']);
  assert.equal(r.visits[0].fixIndex, 7);
});

test('equal first-visit times keep the input order', () => {
  const fixes = [fixAt(0, 0, 0), fixAt(0, 0, 1)];
  const r = inferRouteOrder({ fixes, waypoints: [stopAt('second', 0, 5), stopAt('first', 0, -5)] });
  assert.deepEqual(r.orderedWaypointIds, ['second', 'first']);
  assert.deepEqual(types(r.flags), ['ambiguous']);
  assert.deepEqual(r.flags[0].waypointIds, ['second', 'first']);
});

test('property: a drive past the stops in any order yields exactly that order', () => {
  const random = seededRandom(20240506);
  for (let trial = 0; trial < 150; trial += 1) {
    const origin = { lat: -60 + random() * 120, lon: -170 + random() * 340 };
    const count = 2 + Math.floor(random() * 14);
    const ringM = 1500 + random() * 1500;
    // Stops on a ring, each driven to from the centre and back: a spoke passes
    // no other stop within hundreds of metres.
    const spokes = Array.from({ length: count }, (_, i) => {
      const angle = ((i + random() * 0.3) / count) * 2 * Math.PI;
      return [ringM * Math.sin(angle), ringM * Math.cos(angle)];
    });
    const stops = spokes.map(([e, n], i) => ({ id: `s${i}`, ...offset(origin, e + (random() - 0.5) * 30, n + (random() - 0.5) * 30) }));
    const visitOrder = shuffled(stops.map((_, i) => i), random);
    const points = [[0, 0]];
    for (const i of visitOrder) points.push(spokes[i], [0, 0]);
    const fixes = driveAlong(origin, points, { stepM: 5 + random() * 10, speedMps: 10 });
    const r = inferRouteOrder({ fixes: shuffled(fixes, random), waypoints: shuffled(stops, random) });
    const label = `trial ${trial}: ${count} stops`;
    assert.deepEqual(r.orderedWaypointIds, visitOrder.map((i) => `s${i}`), label);
    assert.equal(r.visits.length, count, label);
    assert.deepEqual(r.flags, [], label);
  }
});

test('cheapest insertion between stops, before the first, and after the last', () => {
  const ids = ['s1', 's2', 's3', 's4'];
  const coords = Object.fromEntries(ids.map((id, i) => [id, offset(O, i * 1000, 0)]));
  const at = (east, north) => ({ ...coords, u: offset(O, east, north) });

  const between = suggestWaypointInsertion(ids, 'u', at(1500, 0));
  assert.equal(between.index, 2);
  assert.equal(between.beforeId, 's3');
  assert.ok(between.addedMeters < 0.5, `added ${between.addedMeters}`);
  assert.ok(Math.abs(between.appendMeters - 1500) < 2);
  assert.ok(Math.abs(between.appendMiles - between.appendMeters / 1609.344) < 1e-9);

  const after = suggestWaypointInsertion(ids, 'u', at(4000, 0));
  assert.equal(after.index, 4);
  assert.equal(after.beforeId, null);
  assert.equal(after.addedMeters, after.appendMeters);
  assert.ok(Math.abs(after.addedMeters - 1000) < 2);

  const u = offset(O, -500, 0);
  const first = suggestWaypointInsertion(ids, 'u', new Map(Object.entries(at(-500, 0))));
  assert.equal(first.beforeId, 's1');
  assert.equal(first.addedMeters, haversineMeters(u.lat, u.lon, coords.s1.lat, coords.s1.lon));

  // With home given, first place costs the detour from home.
  const d = (a, b) => haversineMeters(a.lat, a.lon, b.lat, b.lon);
  const onTheWay = suggestWaypointInsertion(ids, 'u', at(-500, 0), { startCoords: offset(O, -1000, 0) });
  assert.equal(onTheWay.index, 0);
  assert.ok(onTheWay.addedMeters < 0.5, `added ${onTheWay.addedMeters}`);
  const home = offset(O, -200, 1000);
  const fromHome = suggestWaypointInsertion(ids, 'u', at(-500, 0), { startCoords: home });
  assert.equal(fromHome.index, 0);
  assert.equal(fromHome.addedMeters, d(home, u) + d(u, coords.s1) - d(home, coords.s1));
  assert.ok(Math.abs(fromHome.addedMeters - 524) < 2, `added ${fromHome.addedMeters}`);
  const ignoredStart = suggestWaypointInsertion(ids, 'u', at(-500, 0), { startCoords: { lat: 0, lon: 0 } });
  assert.equal(ignoredStart.addedMeters, first.addedMeters);
});

test('insertion edge cases: ties, the new id in the list, missing coordinates', () => {
  const coords = { a: offset(O, 0, 0), b: offset(O, 1000, 0), u: offset(O, 0, 300), bad: { lat: 0, lon: 0 } };
  // One stop: first place and appending cost the same; the earlier wins.
  const tie = suggestWaypointInsertion(['a'], 'u', coords);
  assert.equal(tie.index, 0);
  assert.equal(tie.beforeId, 'a');
  // The new id and stops without coordinates are left out of the sequence.
  const r = suggestWaypointInsertion(['u', 'bad', 'a', 'missing', 'b'], 'u', coords);
  assert.equal(r.index, 0);
  assert.equal(r.beforeId, 'a');
  const none = [
    [['a', 'b'], 'bad'],
    [['a', 'b'], 'missing'],
    [['bad', 'missing', 'u'], 'u'],
    [[], 'u'],
  ];
  for (const [list, id] of none) assert.equal(suggestWaypointInsertion(list, id, coords), null, `${list} + ${id}`);
});

test('options that arrive as NaN (an unparsable form field) fall back to their defaults', () => {
  const drive = driveAlong(O, [[0, 0], [1000, 0]]);
  const waypoints = [stopAt('A', 200, 10), stopAt('far', 500, 5000)];
  const expected = inferRouteOrder({ fixes: drive, waypoints });
  assert.deepEqual(expected.orderedWaypointIds, ['A', 'far']);
  const blanks = [Number.NaN, Number('abc'), Number.parseFloat(''), Infinity, undefined];
  for (const blank of blanks) {
    const options = { radiusM: blank, ambiguityMs: blank, drovePastM: blank, dwellMs: blank, dwellSpeedMps: blank };
    const r = inferRouteOrder({ fixes: drive, waypoints, options });
    assert.deepEqual(r.visits.map((v) => v.waypointId), ['A'], `the stop 5 km from the drive is not visited (${blank})`);
    assert.deepEqual(r, expected);
  }
});
