// The route line during a run: the live request and the line drawn offline.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { liveRouteUrl, offlineFallbackLines, remainingRouteInfo, reroutedRouteInfo } from '../../web/shared/run-route-line.js';
import { offset } from './support/drive.js';

const ORIGIN = { lat: 48.41, lon: 15.6 };
const at = (e, n) => offset(ORIGIN, e, n);
const ll = (e, n) => [at(e, n).lat, at(e, n).lon];
const Q = 'overview=full&geometries=geojson&steps=true&annotations=true&continue_straight=true';

test('live request: the truck, then every remaining entry; a bearing only for the truck', () => {
  const remaining = [{ id: 's3', lat: 48.41, lon: 15.61 }, { id: 'x', lat: null, lon: null }, { id: 'h', lat: 48.4, lon: 15.6, isReturnHome: true }];
  const base = 'http://osrm.test/route/v1/driving/15.605,48.405;15.61,48.41;15.6,48.4';
  assert.equal(liveRouteUrl('http://osrm.test/', [48.405, 15.605], remaining), `${base}?${Q}`);
  assert.equal(liveRouteUrl('http://osrm.test', [48.405, 15.605], remaining, 359.7), `${base}?${Q}&bearings=0%2C30%3B%3B`);
  assert.equal(liveRouteUrl('http://osrm.test', [48.405, 15.605], remaining, -90.2), `${base}?${Q}&bearings=270%2C30%3B%3B`);
});

test('info texts', () => {
  const answer = { distance: 3218.68, duration: 430 };
  assert.equal(remainingRouteInfo(answer), '2.0 mi • ~7 min remaining');
  assert.equal(reroutedRouteInfo(answer), 'Rerouted — 2.0 mi • ~7 min');
});

// Cached line east along a street, a vertex every 250 m.
const cached = [0, 250, 500, 750, 1000].map((e) => [at(e, 0).lon, at(e, 0).lat]);
const vertex = (i) => [cached[i][1], cached[i][0]];

test('offline along the cached line: solid to the vertex after the target, dashed on', () => {
  const lines = offlineFallbackLines({ position: ll(100, 10), target: { id: 's', ...at(600, 20) }, cachedCoords: cached });
  assert.equal(lines.alongCached, true);
  assert.equal(lines.current.length, 4);
  assert.ok(Math.abs(lines.current[0][0] - ll(100, 0)[0]) < 1e-6, 'starts at the truck snapped onto the line');
  assert.deepEqual(lines.current.slice(1), [vertex(1), vertex(2), vertex(3)]);
  assert.deepEqual(lines.remainder, [vertex(3), vertex(4)]);
  const behind = offlineFallbackLines({ position: ll(700, 0), target: { id: 's', ...at(100, 0) }, cachedCoords: cached });
  assert.deepEqual([behind.current.slice(1), behind.remainder], [[vertex(3), vertex(4)], []], 'a target behind: on to the end');
});

test('offline straight line: off the cached line, or none cached', () => {
  const target = { id: 's', ...at(0, 1609.34), address: '4 Elm St, Krems' };
  for (const cachedCoords of [cached, null, [cached[0]]]) {
    const lines = offlineFallbackLines({ position: ll(0, 300), target, cachedCoords });
    assert.deepEqual([lines.alongCached, lines.current, lines.remainder], [false, [ll(0, 300), [target.lat, target.lon]], []]);
    assert.equal(lines.info, 'Offline — 0.8 mi to 4 Elm St (straight line)');
  }
  assert.equal(offlineFallbackLines({ position: ll(0, 300), target: { id: 'q', ...at(0, 400) }, cachedCoords: null }).info, 'Offline — 0.1 mi to next stop (straight line)');
  assert.equal(offlineFallbackLines({ position: ll(0, 0), target: { id: 'q', lat: null, lon: null }, cachedCoords: cached }), null);
});
