// Route geometry and the forward-only leg progress, on small legs laid out
// in metres east and north of a point in town.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bearingAlongSnappedRoute,
  distAlongCoordsFrom,
  extractLegCoords,
  getDistanceMeters,
  mergeLegCoords,
  pointAtDistAlong,
  projectPointOnSegment,
  snapLegForward,
  snapToRoute,
} from '../../web/shared/route-geometry.js';
import { createLegTracker, currentLegIndexForRoute, routeSegments } from '../../web/shared/leg-progress.js';
import { offset } from './support/drive.js';

const ORIGIN = { lat: 48.41, lon: 15.6 };
const at = (e, n) => offset(ORIGIN, e, n);
const lonLat = (e, n) => {
  const p = at(e, n);
  return [p.lon, p.lat];
};
const latLng = (e, n) => {
  const p = at(e, n);
  return [p.lat, p.lon];
};
const near = (actual, expected, tol, what) => assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} vs ${expected}`);

test('haversine distance and the flat projection', () => {
  near(getDistanceMeters(48, 15, 49, 15), 111195, 1, 'one degree of latitude');
  assert.equal(getDistanceMeters(48, 15, 48, 15), 0);
  const a = at(0, 0);
  const b = at(100, 0);
  const p = at(30, 20);
  const proj = projectPointOnSegment(p.lat, p.lon, a.lat, a.lon, b.lat, b.lon);
  near(proj.t, 0.3, 0.01, 't');
  near(proj.distance, 20, 0.5, 'distance');
  near(proj.segmentLength, 100, 1, 'length');
  const before = at(-50, 0);
  assert.equal(projectPointOnSegment(before.lat, before.lon, a.lat, a.lon, b.lat, b.lon).t, 0, 'clamped at the start');
  assert.equal(projectPointOnSegment(p.lat, p.lon, a.lat, a.lon, a.lat, a.lon).t, 0, 'a zero-length segment');
});

test('snapping, distance along and the point at a distance', () => {
  const line = [lonLat(0, 0), lonLat(100, 0), lonLat(100, 100)];
  assert.equal(snapToRoute(48, 15, [lonLat(0, 0)]), null);
  const p = at(100, 40);
  const s = snapToRoute(p.lat, p.lon, line);
  assert.equal(s.segIndex, 1);
  near(s.distAlongRoute, 140, 1.5, 'along');
  near(s.totalRouteLength, 200, 2, 'total');
  near(distAlongCoordsFrom(line, 1, 0.4), 60, 1, 'remaining from the snap');
  assert.equal(distAlongCoordsFrom([lonLat(0, 0)], 0, 0), 0);
  const start = pointAtDistAlong(line, 0);
  assert.deepEqual([start.lon, start.lat, start.segIndex, start.t], [...line[0], 0, 0]);
  const past = pointAtDistAlong(line, 5000);
  assert.deepEqual([past.lon, past.lat], line[2]);
  assert.equal(pointAtDistAlong([line[0]], 10), null);
});

test('bearing along the line, and at a vertex the next segment counts', () => {
  const line = [lonLat(0, 0), lonLat(0, 100), lonLat(100, 100)];
  const mid = at(0, 50);
  near(bearingAlongSnappedRoute(mid.lat, mid.lon, line), 0, 0.5, 'north');
  const corner = at(0, 100);
  near(bearingAlongSnappedRoute(corner.lat, corner.lon, line), 90, 0.5, 'east after the corner');
  assert.equal(bearingAlongSnappedRoute(mid.lat, mid.lon, [line[0]]), null);
  assert.equal(bearingAlongSnappedRoute(mid.lat, mid.lon, [line[0], line[0]]), null);
});

test('legs: steps joined per leg as [lat, lon], legs merged without repeating the joint', () => {
  const step = (...pts) => ({ geometry: { coordinates: pts } });
  const legs = [{ steps: [step([1, 2], [3, 4]), step([3, 4], [5, 6])] }, { steps: [step([5, 6], [7, 8])] }, {}];
  const lists = extractLegCoords(legs);
  assert.deepEqual(lists, [[[2, 1], [4, 3], [4, 3], [6, 5]], [[6, 5], [8, 7]], []]);
  assert.deepEqual(mergeLegCoords(lists.slice(0, 2)), [[2, 1], [4, 3], [4, 3], [6, 5], [8, 7]]);
});

// 100 m east, 300 m up a dead end, back down 4 m beside it, and west to a
// stop just beside where the leg began.
const DEAD_END = [latLng(0, 0), latLng(100, 0), latLng(100, 300), latLng(104, 300), latLng(104, 4), latLng(0, 8)];
const OUT_LEN = 400;

test('the window takes the earliest close candidate; an empty window takes the nearest point', () => {
  const coords = DEAD_END.map(([la, lo]) => [lo, la]);
  const p = at(102, 150);
  const seed = snapLegForward(p.lat, p.lon, coords, 0, Infinity);
  near(seed.distAlongRoute, 250, 2, 'seed on the outbound branch');
  const nearerReturn = at(103.5, 150);
  near(snapLegForward(nearerReturn.lat, nearerReturn.lon, coords, 0, Infinity).distAlongRoute, 250, 2, 'still outbound within the tie');
  const back = snapLegForward(nearerReturn.lat, nearerReturn.lon, coords, 300, 700);
  near(back.distAlongRoute, OUT_LEN + 4 + 150, 3, 'window past the outbound branch');
  const straight = [lonLat(0, 0), lonLat(1000, 0)];
  const far = at(500, 5);
  near(snapLegForward(far.lat, far.lon, straight, -12, 160).distAlongRoute, 500, 2, 'nothing in the window');
  assert.equal(snapLegForward(far.lat, far.lon, [straight[0]], 0, 1), null);
});

test('dead end: progress never shrinks and the line never shows the way out once the truck turned', () => {
  const tracker = createLegTracker();
  const drive = [];
  for (let n = 0; n <= 100; n += 10) drive.push([n, 1]);
  for (let n = 10; n <= 300; n += 10) drive.push([99, n]);
  for (let n = 300; n >= 10; n -= 10) drive.push([105, n]);
  let last = 0;
  let turned = false;
  for (const [e, n] of drive) {
    const p = at(e, n);
    const line = tracker.clipLegCoordsFromSnappedPosition(DEAD_END, p.lat, p.lon, { legIndex: 0 });
    assert.ok(tracker.legProgressM >= last, `progress went back at ${e},${n}`);
    last = tracker.legProgressM;
    if (e === 105 && n < 290) turned = true;
    if (turned) {
      // The line may start at the turn for a few fixes (the tie rule), never before it.
      assert.ok(tracker.legProgressM >= OUT_LEN - 0.5, `progress ${tracker.legProgressM} back on the way out at ${e},${n}`);
      const junction = DEAD_END[1];
      assert.ok(!line.some((q) => q[0] === junction[0] && q[1] === junction[1]), 'the outbound branch is drawn after the turn');
      assert.ok(getDistanceMeters(line[0][0], line[0][1], p.lat, p.lon) < 45, 'the line starts near the truck');
    }
  }
  assert.ok(turned);
});

test('a position far ahead jumps the progress; a position behind never moves it back', () => {
  const tracker = createLegTracker();
  const leg = [latLng(0, 0), latLng(1000, 0)];
  const start = at(0, 0);
  tracker.clipLegCoordsFromSnappedPosition(leg, start.lat, start.lon, { legIndex: 0 });
  const ahead = at(500, 3);
  tracker.clipLegCoordsFromSnappedPosition(leg, ahead.lat, ahead.lon, { legIndex: 0 });
  near(tracker.legProgressM, 500, 2, 'jumped');
  const behind = at(200, 0);
  const line = tracker.clipLegCoordsFromSnappedPosition(leg, behind.lat, behind.lon, { legIndex: 0 });
  near(tracker.legProgressM, 500, 2, 'kept');
  near(getDistanceMeters(line[0][0], line[0][1], ahead.lat, ahead.lon), 3, 1, 'line still starts at the progress');
  tracker.resetLegProgress();
  tracker.clipLegCoordsFromSnappedPosition(leg, behind.lat, behind.lon, { legIndex: 0 });
  near(tracker.legProgressM, 200, 2, 'a reset seeds again');
});

test('after a stop advance the line joins the new leg 40 m in, and the drive step merges within 25 m', () => {
  const tracker = createLegTracker();
  const leg = Array.from({ length: 14 }, (_, i) => latLng(0, i * 15));
  tracker.legAdvanceFromStop = true;
  const p = at(10, 0);
  const line = tracker.clipLegCoordsFromSnappedPosition(leg, p.lat, p.lon, { legIndex: 0 });
  // The first point at least 40 m along is the vertex at 45 m; the rest of the leg follows it.
  near(getDistanceMeters(line[0][0], line[0][1], p.lat, p.lon), 0, 0.01, 'from the truck');
  near(getDistanceMeters(line[1][0], line[1][1], ...latLng(0, 45)), 0, 1, 'merge point');
  assert.deepEqual(line.slice(2), leg.slice(4));
  assert.ok(tracker.legProgressDirty, 'the clip does not touch the progress');

  const sim = at(30, 40);
  const step = tracker.moveAlongRoute(leg, sim, null, 10, 0);
  assert.ok(tracker.legAdvanceFromStop, 'too far to merge: still heading for the merge point');
  near(getDistanceMeters(sim.lat, sim.lon, step.lat, step.lon), 10, 0.5, 'a straight step');
  const close = at(10, 45);
  const merged = tracker.moveAlongRoute(leg, close, null, 10, 0);
  assert.equal(tracker.legAdvanceFromStop, false);
  near(getDistanceMeters(merged.lat, merged.lon, ...latLng(0, 55)), 0, 1.5, 'merged at 45 m, then 10 m on');
  near(merged.heading, 0, 0.5, 'heading north');
});

test('auto-drive past the end of the leg stays on its last point', () => {
  const tracker = createLegTracker();
  const leg = [latLng(0, 0), latLng(100, 0)];
  const start = at(0, 0);
  let pos = start;
  for (let i = 0; i < 5; i += 1) pos = tracker.moveAlongRoute(leg, pos, null, 40, 0);
  near(getDistanceMeters(pos.lat, pos.lon, ...latLng(100, 0)), 0, 0.5, 'at the end');
});

test('which leg is solid: the cursor on a full answer, leg 0 on a trimmed one', () => {
  const cases = [
    [{ legCount: 5, displayListLength: 5, routeStarted: true, cursor: 3 }, 3],
    [{ legCount: 5, displayListLength: 5, routeStarted: true, cursor: 9 }, 4],
    [{ legCount: 2, displayListLength: 5, routeStarted: true, cursor: 3 }, 0],
    [{ legCount: 5, displayListLength: 5, routeStarted: false, cursor: 2 }, 2],
    [{ legCount: 0, displayListLength: 5, routeStarted: true, cursor: 2 }, 0],
  ];
  for (const [input, expected] of cases) assert.equal(currentLegIndexForRoute(input), expected, JSON.stringify(input));
});

test('route segments: current and remaining legs, nothing for an answer without legs', () => {
  const step = (...pts) => ({ geometry: { coordinates: pts } });
  const legs = [0, 1, 2, 3].map((i) => ({ steps: [step(lonLat(i * 100, 0), lonLat(i * 100 + 100, 0))] }));
  const tracker = createLegTracker();
  const seg = routeSegments({ routeData: { legs }, tracker, displayListLength: 4, routeStarted: true, cursor: 1, position: latLng(150, 2) });
  assert.equal(seg.legIndex, 1);
  near(getDistanceMeters(...seg.current[0], ...latLng(150, 0)), 0, 1, 'clipped at the truck');
  assert.equal(seg.remainder.length, 3);
  assert.equal(routeSegments({ routeData: { legs: [] }, tracker, displayListLength: 4, routeStarted: true, cursor: 0 }), null);
  assert.equal(routeSegments({ routeData: null, tracker, displayListLength: 4 }), null);
});
