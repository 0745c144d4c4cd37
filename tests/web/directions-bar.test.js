// The directions bar for positions along one small leg laid out in metres
// east and north of a point in town: depart east on Main St, left onto
// Oak Rd, right onto an unnamed street, arrive up a 50 m driveway.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { directionsView, idleDirectionsView } from '../../web/shared/directions-bar.js';
import { offset } from './support/drive.js';

const ORIGIN = { lat: 48.41, lon: 15.6 };
const at = (e, n) => offset(ORIGIN, e, n);
const lonLat = ([e, n]) => [at(e, n).lon, at(e, n).lat];
const step = (name, type, modifier, points) => ({
  name,
  // An arrival sits at the end of its step, every other maneuver at the start.
  maneuver: { type, ...(modifier ? { modifier } : {}), location: lonLat(type === 'arrive' ? points[points.length - 1] : points[0]) },
  geometry: { coordinates: points.map(lonLat) },
});
const LEG = {
  distance: 500,
  duration: 90,
  steps: [
    step('Main St', 'depart', null, [[0, 0], [100, 0], [200, 0]]),
    step('Oak Rd', 'turn', 'left', [[200, 0], [200, 150]]),
    step('', 'turn', 'right', [[200, 150], [300, 150]]),
    step('Bakery', 'arrive', null, [[300, 150], [300, 200]]),
  ],
};
const view = (e, n, more = {}) => directionsView({ leg: LEG, ...at(e, n), ...more });
const near = (actual, expected, tol, what) => assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} vs ${expected}`);

test('the next maneuver, the way to it along the line, and the one after', () => {
  const cases = [
    // position, next step, metres, text, preview
    [[50, 3], 1, 150, 'Turn left onto Oak Rd', 'Then ↱ turn right onto the road in 492 ft'],
    [[190, 0], 1, 10, 'Turn left onto Oak Rd', 'Then ↱ turn right onto the road in 492 ft'],
    [[200, 60], 2, 90, 'Turn right onto Continue', ''],
    [[260, 150], 3, 40, 'Arrive at Bakery', ''],
  ];
  for (const [[e, n], stepIndex, metres, text, then] of cases) {
    const v = view(e, n);
    assert.equal(v.stepIndex, stepIndex, `${e},${n}`);
    near(v.distance, metres, 0.05, `${e},${n}`);
    assert.equal(v.text, text, `${e},${n}`);
    assert.equal(v.then, then, `${e},${n}`);
  }
});

test('past the start of the last maneuver the distance is straight to its location', () => {
  // Along the driveway it would be 30 m; from 5 m beside it, straight to the stop it is more.
  const v = view(305, 170);
  assert.equal(v.stepIndex, 3);
  near(v.distance, Math.hypot(5, 30), 0.05, 'straight');
  assert.equal(v.distanceText, '100 ft');
});

test('a preview less than 10 m on drops its distance', () => {
  const leg = {
    steps: [
      step('Main St', 'depart', null, [[0, 0], [200, 0]]),
      step('Oak Rd', 'turn', 'left', [[200, 0], [200, 8]]),
      step('Elm St', 'turn', 'slight right', [[200, 8], [260, 60]]),
    ],
  };
  assert.equal(directionsView({ leg, ...at(100, 0) }).then, 'Then ↗ slight right onto Elm St');
});

test('arrival estimate from the speed above 1 m/s, else from the leg pace, else none', () => {
  const cases = [
    [{ speedMps: 5 }, LEG, 'ETA 2m'],
    [{ speedMps: 0.5 }, { ...LEG, duration: 900 }, 'ETA 15m'],
    [{ speedMps: 1 }, { ...LEG, duration: 900 }, 'ETA 15m'],
    [{}, { ...LEG, duration: undefined }, ''],
    [{}, { ...LEG, duration: '90' }, ''],
    [{}, { ...LEG, distance: 0 }, ''],
  ];
  for (const [more, leg, eta] of cases) assert.equal(view(0, 0, { leg, ...more }).eta, eta, JSON.stringify(more));
});

test('the next stop follows the cursor and falls back to home on the way back', () => {
  const records = [{ isHome: true }, { nickname: 'Bakery Gruber' }, { address: '' }];
  const cases = [
    [0, 'Next: Bakery Gruber • 0.3 mi'],
    [1, 'Next: Next stop • 0.3 mi'],
    [2, 'Next: Home • 0.3 mi'],
  ];
  for (const [cursor, text] of cases) assert.equal(view(0, 0, { stopRecords: records, cursor }).nextStop, text, `cursor ${cursor}`);
  assert.equal(view(0, 0).nextStop, '');
});

test('the idle bar, and no view without a usable leg or position', () => {
  assert.deepEqual(idleDirectionsView([{ isHome: true }, { nickname: 'A' }]), { icon: '↑', text: 'Ready', distanceText: '', then: '', eta: '', nextStop: 'Next: Home • --' });
  assert.equal(idleDirectionsView([{ nickname: 'Depot North' }]).nextStop, 'Next: Depot North • --');
  assert.equal(idleDirectionsView([]).nextStop, 'Next: --');
  const cases = [
    ['no leg', { leg: undefined }],
    ['no steps', { leg: { steps: [] } }],
    ['one coordinate', { leg: { steps: [{ maneuver: { type: 'depart' }, geometry: { coordinates: [lonLat([0, 0])] } }] } }],
    ['no position', { lat: null }],
  ];
  for (const [what, more] of cases) assert.equal(view(0, 0, more), null, what);
});
