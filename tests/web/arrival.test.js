// Arrival circles and the arrival scan, on stops laid out in metres east
// and north of a point in town.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  arrivalCircleRing,
  arrivalGeometry,
  arrivalRadiusMeters,
  arrivalRadiusTexts,
  baseArrivalRadius,
  computeArrivalContexts,
  currentTargetRadii,
  findArrivedCustomerStop,
  findArrivedReturnHome,
  listUnservicedStops,
  neighborMedianDistance,
  nextArrivalBias,
  readArrivalBias,
  RETURN_HOME_KEY,
  stopIdentity,
} from '../../web/shared/arrival.js';
import { getDistanceMeters } from '../../web/shared/route-geometry.js';
import { buildDisplayList } from '../../web/shared/driver-stops.js';
import { offset } from './support/drive.js';

const ORIGIN = { lat: 48.41, lon: 15.6 };
const stopAt = (id, e, n, extra = {}) => ({ id, ...offset(ORIGIN, e, n), ...extra });
const lonLat = (e, n) => {
  const p = offset(ORIGIN, e, n);
  return [p.lon, p.lat];
};
const near = (actual, expected, tol, what) => assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} vs ${expected}`);

test('base radius: density term, road-snap term and the clamps', () => {
  const cases = [
    [null, null, 100],
    [0, null, 100],
    [60, null, 46],
    [60, 50, 126],
    [60, 10, 46],
    [60, 11, 46 + 17.6],
    [null, 300, 300],
    [-5, 2, 100],
  ];
  for (const [median, snap, expected] of cases) near(baseArrivalRadius(median, snap), expected, 1e-9, `${median}/${snap}`);
});

test('neighbour median: the three nearest siblings, homes and zero distances left out', () => {
  const stop = stopAt('s', 0, 0);
  const siblings = [stopAt('a', 40, 0), stopAt('b', 0, 60), stopAt('c', -200, 0), stopAt('far', 500, 0)];
  near(neighborMedianDistance(stop, [stop, ...siblings]), 60, 0.5, 'odd count');
  const pair = [stop, stopAt('h', 1, 0, { isHome: true }), stopAt('same', 0, 0), stopAt('a', 40, 0), stopAt('b', 0, 60)];
  near(neighborMedianDistance(stop, pair), 50, 0.5, 'even count; the home and the stop on the same spot do not count');
  const unplaced = { id: 'u', lat: null, lon: null };
  near(neighborMedianDistance(stop, [stop, unplaced, stopAt('a', 40, 0)]), 40, 0.5, 'a stop without coordinates is no neighbour');
  assert.equal(neighborMedianDistance(unplaced, [unplaced, stop]), null);
  assert.equal(neighborMedianDistance(stop, [stop]), null);
  assert.equal(neighborMedianDistance(stop, [stop, stopAt('same', 0, 0)]), null);
});

test('contexts from the route line: 46 m dense stop, 50 m off the road → 126 m', () => {
  const waypoints = [
    stopAt('h', -1000, 0, { isHome: true }),
    stopAt('s', 0, 50),
    stopAt('a', 40, 50),
    stopAt('b', 0, 110),
    stopAt('c', -200, 50),
  ];
  const line = [lonLat(-1000, 0), lonLat(1000, 0)];
  const contexts = computeArrivalContexts(waypoints, line);
  const ctx = contexts.get('s');
  near(ctx.neighborMedianDistance, 60, 0.5, 'median');
  near(ctx.roadSnapDistance, 50, 0.5, 'snap');
  near(ctx.baseRadius, 126, 1.5, 'base');
  assert.ok(contexts.has('h'), 'the home has a context (the return-home entry uses it)');
  const noLine = computeArrivalContexts(waypoints, null).get('s');
  assert.equal(noLine.roadSnapDistance, null);
  near(noLine.baseRadius, 46, 0.5, 'no line');
});

test('route line for the road snap: the live answer, else the cached one, else none', () => {
  const good = { geometry: { coordinates: [lonLat(0, 0), lonLat(10, 0)] } };
  const onePoint = { geometry: { coordinates: [lonLat(0, 0)] } };
  assert.equal(arrivalGeometry(good, null), good.geometry.coordinates);
  assert.equal(arrivalGeometry(onePoint, good), good.geometry.coordinates);
  assert.equal(arrivalGeometry(null, onePoint), null);
});

test('radius with the bias: clamped, and 100 × bias for a stop without a context', () => {
  const contexts = new Map([
    ['big', { baseRadius: 250 }],
    ['small', { baseRadius: 30 }],
  ]);
  const cases = [
    ['big', 2, 300],
    ['small', 0.5, 25],
    ['small', 1, 30],
    ['none', 0.5, 50],
    ['none', 2, 200],
  ];
  for (const [id, bias, expected] of cases) assert.equal(arrivalRadiusMeters({ id }, contexts, bias), expected, `${id} @ ${bias}`);
  assert.equal(arrivalRadiusMeters(null, contexts, 1), 100, 'a missing stop');
});

test('stored bias: clamped, unreadable or missing gives 1; tiny changes are ignored', () => {
  const cases = [['5', 2], ['abc', 1], [null, 1], ['', 1], ['0.1', 0.5], ['1.35', 1.35]];
  for (const [stored, expected] of cases) assert.equal(readArrivalBias(stored), expected, String(stored));
  assert.equal(nextArrivalBias(1, 1.004), null);
  assert.equal(nextArrivalBias(1, 1.2), 1.2);
  assert.equal(nextArrivalBias(1.5, 9), 2);
  assert.equal(nextArrivalBias(2, 9), null, 'already at the top');
});

test('target radii, readout and sheet texts', () => {
  const list = [stopAt('s', 0, 0, { address: '12 Main St, Krems' })];
  const contexts = new Map([['s', { neighborMedianDistance: 60.4, roadSnapDistance: 50.2, baseRadius: 126.3 }]]);
  const info = currentTargetRadii({ displayList: list, cursor: 0, contexts, bias: 1.5 });
  assert.equal(info.staticRadius, 126.3 * 1.5);
  assert.deepEqual(arrivalRadiusTexts(info, 1.5), {
    hasBias: true,
    biasLabel: 'Bias 1.50×',
    sliderValue: 150,
    resetDisabled: false,
    readout: 'Arrive 189m',
    headline: '189 m',
    target: 'to 12 Main St',
    breakdown: 'Auto 126m × 1.50× = 189m (density 60m, off-road 50m)',
  });
  const plain = currentTargetRadii({ displayList: [{ id: 'x', lat: 1, lon: 1 }], cursor: 0, contexts, bias: 1.004 });
  const texts = arrivalRadiusTexts(plain, 1.004);
  assert.deepEqual([texts.breakdown, texts.target, texts.hasBias, texts.resetDisabled], ['Auto 100m × 1.00× = 100m', 'to next stop', false, true]);
  for (const cursor of [-1, 1]) assert.equal(currentTargetRadii({ displayList: list, cursor, contexts, bias: 1 }), null, `cursor ${cursor}`);
  const none = arrivalRadiusTexts(null, 1);
  assert.deepEqual([none.readout, none.headline, none.target, none.breakdown], ['Arrive --', '-- m', 'no active stop', 'Bias 1.00×']);
});

test('the circle: 65 points, closed, every point at the radius', () => {
  const c = offset(ORIGIN, 0, 0);
  const ring = arrivalCircleRing(c.lat, c.lon, 120);
  assert.equal(ring.length, 65);
  assert.deepEqual(ring[64], ring[0]);
  for (const [lon, lat] of ring) near(getDistanceMeters(c.lat, c.lon, lat, lon), 120, 1.5, 'ring point');
});

// Home west of town, stops A, B, C east along one street, 100 m apart.
const records = [stopAt('h', -500, 0, { isHome: true }), stopAt('a', 0, 0), stopAt('b', 100, 0), stopAt('c', 200, 0)];
const displayList = buildDisplayList(records);
const scan = (memory, e, n, over = {}) => {
  const p = offset(ORIGIN, e, n);
  return findArrivedCustomerStop({ lat: p.lat, lon: p.lon, displayList, servicedIds: new Set(), radiusFn: () => 40, distanceFn: getDistanceMeters, prevById: memory, ...over });
};

test('scan: the nearer of two circles wins, serviced stops are skipped', () => {
  const hit = scan(new Map(), 60, 0, { radiusFn: () => 80 });
  assert.deepEqual([hit.id, hit.index], ['b', 1]);
  near(hit.distanceM, 40, 0.5, 'distance');
  assert.equal(scan(new Map(), 60, 0, { radiusFn: () => 80, servicedIds: ['b'] }).id, 'a');
  assert.equal(scan(new Map(), 50, 0, { radiusFn: () => 80 }).id, 'a', 'equal distance: the earlier entry');
  assert.equal(scan(new Map(), 60, 0, { servicedIds: new Set(['a', 'b', 'c']) }), null);
});

test('scan memory: approaching fires, receding does not, 5 m slack', () => {
  // Driving east past C (radius 40): entering from the west approaches it.
  const approach = new Map();
  assert.equal(scan(approach, 150, 200), null, 'outside every circle');
  assert.equal(scan(approach, 165, 0).id, 'c', 'entering C while approaching');

  // A truck that first shows up past C and drives away does not fire.
  const recede = new Map([['c', 20]]);
  assert.equal(scan(recede, 230, 0), null, 'distance grew 20 → 30 m');
  assert.equal(recede.get('c') > 29, true, 'the memory keeps the last distance even without firing');
  assert.equal(scan(recede, 237, 0), null, 'grew 30 → 37 m, past the slack');
  assert.equal(scan(recede, 236, 0).id, 'c', 'stopped moving away: fires');

  const slack = (prev, e) => scan(new Map([['c', prev]]), e, 0);
  assert.equal(slack(10, 214).id, 'c', 'grew by 4 m: within the slack');
  assert.equal(slack(10, 216), null, 'grew by 6 m');
});

test('scan gives up without a finite position or its functions', () => {
  const cases = [{ lat: NaN }, { lon: undefined }, { radiusFn: null }, { distanceFn: undefined }];
  for (const over of cases) assert.equal(scan(new Map(), 0, 0, over), null, JSON.stringify(over));
  const noCoords = [{ id: 'x', lat: null, lon: null }, { lat: ORIGIN.lat, lon: ORIGIN.lon }];
  assert.equal(scan(new Map(), 0, 0, { displayList: noCoords }), null, 'no coordinates, no identity');
});

test('return home: only after every customer stop, with its own memory key', () => {
  const home = offset(ORIGIN, -500, 0);
  const args = { lat: home.lat, lon: home.lon, displayList, radiusFn: () => 40, distanceFn: getDistanceMeters };
  assert.equal(findArrivedReturnHome({ ...args, servicedIds: ['a', 'b'], prevById: new Map() }), null, 'C still open');
  const memory = new Map();
  const done = findArrivedReturnHome({ ...args, servicedIds: ['a', 'b', 'c'], prevById: memory });
  assert.deepEqual([done.index, done.id], [3, RETURN_HOME_KEY]);
  assert.equal(memory.has(RETURN_HOME_KEY), true);
  const receding = new Map([[RETURN_HOME_KEY, 0]]);
  const away = offset(ORIGIN, -530, 0);
  assert.equal(findArrivedReturnHome({ ...args, lat: away.lat, lon: away.lon, servicedIds: ['a', 'b', 'c'], prevById: receding }), null);
  assert.equal(findArrivedReturnHome({ ...args, displayList: displayList.slice(0, 3), servicedIds: ['a', 'b', 'c'], prevById: new Map() }), null, 'no return-home entry');
});

test('identity and the unserviced list', () => {
  const cases = [[{ id: 7 }, '7'], [{ id: '', waypointId: 'w' }, 'w'], [{ waypoint_id: 9 }, '9'], [{}, null], [null, null]];
  for (const [stop, expected] of cases) assert.equal(stopIdentity(stop), expected, JSON.stringify(stop));
  assert.deepEqual(listUnservicedStops(displayList, ['b']).map((s) => s.id), ['a', 'c']);
});
