// Any-order navigation on a home and four stops along one street.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  computeStopsSkipped,
  indexOfReturnHome,
  indexOfStop,
  isOffConfiguredOrder,
  isReusableRouteResponse,
  nextNavIndexAfterService,
  pickNearestUnserviced,
  remainingStopsForNav,
  stepForwardIndex,
} from '../../web/shared/any-order.js';
import { getDistanceMeters } from '../../web/shared/route-geometry.js';
import { buildDisplayList } from '../../web/shared/driver-stops.js';
import { offset } from './support/drive.js';

const ORIGIN = { lat: 48.41, lon: 15.6 };
const stopAt = (id, e, extra = {}) => ({ id, ...offset(ORIGIN, e, 0), ...extra });
// Display list: s1 s2 s3 s4 (100 m apart, configured order) then the return home.
const list = buildDisplayList([stopAt('h', -500, { isHome: true }), stopAt('s1', 0), stopAt('s2', 100), stopAt('s3', 200), stopAt('s4', 300)]);
const pos = (e) => {
  const p = offset(ORIGIN, e, 0);
  return [p.lat, p.lon];
};

test('next target after servicing stop 3 first: the nearest open stop, then home, then done', () => {
  const [lat, lon] = pos(210);
  const next = nextNavIndexAfterService({ lat, lon, displayList: list, servicedIds: [], justServiced: 's3', distanceFn: getDistanceMeters });
  assert.deepEqual([next.index, next.reason], [3, 'nearest'], 's4 is 90 m away, s2 110 m, s1 was the plan');
  const home = nextNavIndexAfterService({ lat, lon, displayList: list, servicedIds: ['s1', 's2', 's4'], justServiced: 's3', distanceFn: getDistanceMeters });
  assert.deepEqual([home.index, home.reason], [4, 'return_home']);
  const noHome = nextNavIndexAfterService({ lat, lon, displayList: list.slice(0, 4), servicedIds: ['s1', 's2', 's3', 's4'], distanceFn: getDistanceMeters });
  assert.deepEqual([noHome.index, noHome.reason, noHome.stop], [4, 'done', null]);
});

test('nearest open stop with its distance; nothing without a position or distance function', () => {
  const pick = pickNearestUnserviced(pos(260), list, new Set(['s4']), getDistanceMeters);
  assert.equal(pick.id, 's3');
  assert.ok(Math.abs(pick.distanceM - 60) < 0.5, String(pick.distanceM));
  assert.equal(pickNearestUnserviced([NaN, 15.6], list, [], getDistanceMeters), null);
  assert.equal(pickNearestUnserviced(pos(0), list, [], null), null);
  assert.equal(pickNearestUnserviced(pos(0), list, ['s1', 's2', 's3', 's4'], getDistanceMeters), null);
});

test('index lookups and the forward step used without a position', () => {
  assert.equal(indexOfStop(list, 's3'), 2);
  assert.equal(indexOfStop(list, { id: 's4' }), 3);
  assert.equal(indexOfStop(list, 'nope'), -1);
  assert.equal(indexOfStop(list, null), -1);
  assert.equal(indexOfReturnHome(list), 4);
  assert.equal(indexOfReturnHome(list.slice(0, 4)), -1);
  const cases = [
    [0, [], 1],
    [0, ['s2', 's3'], 3],
    [1, ['s3', 's4'], 4],
    [4, [], 5],
  ];
  for (const [cursor, serviced, expected] of cases) assert.equal(stepForwardIndex(list, cursor, serviced), expected, `${cursor} ${serviced}`);
});

test('remaining entries: target, other open stops in order, home; serviced stops left out', () => {
  const ids = (cursor, serviced) => remainingStopsForNav(list, cursor, serviced).map((s) => (s.isReturnHome ? 'H' : s.id));
  const cases = [
    [0, [], ['s1', 's2', 's3', 's4', 'H']],
    [2, ['s1'], ['s3', 's2', 's4', 'H']],
    [4, ['s1'], ['H']],
    [40, [], ['H']],
    [-3, ['s2'], ['s1', 's3', 's4', 'H']],
  ];
  for (const [cursor, serviced, expected] of cases) assert.deepEqual(ids(cursor, serviced), expected, `${cursor} ${serviced}`);
  assert.deepEqual(remainingStopsForNav([], 0, []), []);
});

test('off plan: the cursor is not on the first open stop, or not home once all are done', () => {
  const all = ['s1', 's2', 's3', 's4'];
  const cases = [
    [0, [], false],
    [2, [], true],
    [1, ['s1'], false],
    [0, ['s1'], true],
    [4, all, false],
    [3, all, true],
  ];
  for (const [cursor, serviced, expected] of cases) assert.equal(isOffConfiguredOrder(list, cursor, serviced), expected, `${cursor} ${serviced}`);
});

test('reusable route answers', () => {
  const legs = (n) => Array.from({ length: n }, () => ({ steps: [] }));
  const geometry = { type: 'LineString', coordinates: [] };
  const want = { expectedFullLegCount: 5, remainingCount: 3, targetId: 's3' };
  const cases = [
    ['published loop', { legs: legs(5), geometry, _liveRemainingCount: 0 }, true],
    ['published loop with a leg missing', { legs: legs(4), geometry }, false],
    ['live answer for this target and count', { legs: legs(3), geometry, _liveRemainingCount: 3, _liveTargetId: 's3' }, true],
    ['live answer for a numeric identity', { legs: legs(3), geometry, _liveRemainingCount: 3, _liveTargetId: 3 }, false],
    ['live answer for another target', { legs: legs(3), geometry, _liveRemainingCount: 3, _liveTargetId: 's2' }, false],
    ['live answer with another count', { legs: legs(3), geometry, _liveRemainingCount: 4, _liveTargetId: 's3' }, false],
    // A live answer made before any stop was done has as many legs as the loop: it still aims at its own target.
    ['live answer shaped like the loop', { legs: legs(5), geometry, _liveRemainingCount: 5, _liveTargetId: 's4' }, false],
    ['no geometry', { legs: legs(5) }, false],
    ['no legs', { legs: [], geometry }, false],
    ['nothing', null, false],
  ];
  for (const [what, answer, expected] of cases) assert.equal(isReusableRouteResponse(answer, want), expected, what);
  assert.equal(isReusableRouteResponse({ legs: legs(3), geometry, _liveRemainingCount: 3, _liveTargetId: '7' }, { ...want, targetId: 7 }), true, 'identities compare as text');
});

test('skipped stops at completion', () => {
  const cases = [
    [10, 8, 2],
    [10, 12, 0],
    [10.4, 7.6, 2],
    [NaN, 3, 0],
    [-1, 0, 0],
    ['10', 2, 0],
    [10, undefined, 10],
    [10, -2, 10],
    [0, 0, 0],
  ];
  for (const [planned, serviced, expected] of cases) assert.equal(computeStopsSkipped(planned, serviced), expected, `${planned} ${serviced}`);
});
