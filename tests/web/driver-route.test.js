// Route loading rules of the driver app and its saved progress.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  contextLine,
  createWeatherThrottle,
  isMissingOptionalColumn,
  parseRouteParams,
  readRouteAnswer,
  routeInfoLine,
  routeServiceUrl,
  stopsForDay,
  storedRouteRecord,
  usableOfflineRecord,
  weatherText,
  weatherUrl,
  stopsBounds,
} from '../../web/shared/driver-route.js';
import { buildDisplayList, buildStopRecords } from '../../web/shared/driver-stops.js';
import { buildProgressPayload, parseProgressPayload, restoreProgress, shouldResumeProgress } from '../../web/shared/route-progress.js';

test('address: route number defaults to 1, flags match exactly', () => {
  const cases = [
    ['', { routeNumber: 1, driverId: null, truckId: null, isSimulation: false, isCapture: false, captureFromDriver: false }],
    ['?route=abc', { routeNumber: 1 }],
    ['?route=7&driver=d1&truck=t1&sim=1', { routeNumber: 7, driverId: 'd1', truckId: 't1', isSimulation: true }],
    ['?route=3&capture=1&capsrc=driver&sim=true', { routeNumber: 3, isCapture: true, captureFromDriver: true, isSimulation: false }],
  ];
  for (const [search, expected] of cases) {
    const got = parseRouteParams(search);
    for (const [key, value] of Object.entries(expected)) assert.equal(got[key], value, `${search} ${key}`);
  }
});

test('errors that mean an older database without the column', () => {
  const cases = [
    [{ message: 'column map_routes.weekdays does not exist' }, true],
    [{ message: "Could not find the 'weekdays' column in the schema cache" }, true],
    [{ message: 'permission denied for table map_routes' }, false],
    [null, false],
  ];
  for (const [error, expected] of cases) assert.equal(isMissingOptionalColumn(error), expected, JSON.stringify(error));
});

test('the device copy: what is stored, and what a stored record gives back', () => {
  const stops = [{ id: 1, is_home: true }, { id: 2 }];
  const record = storedRouteRecord({ stops, meta: { name: 'North', osrm_response: null, weekdays: null }, driverName: 'Ana', truckName: null });
  assert.deepEqual(record.meta, { name: 'North', notes: '', polyline_coords: null, tile_bbox: null, weekdays: [], driverName: 'Ana', truckName: null });
  const back = usableOfflineRecord(record);
  assert.deepEqual([back.stops, back.driverName, back.meta.name], [stops, 'Ana', 'North']);
  for (const corrupt of [null, 'text', {}, { waypoints: 'x' }, { waypoints: [] }, { waypoints: [null, 3] }]) {
    assert.equal(usableOfflineRecord(corrupt), null, JSON.stringify(corrupt));
  }
  const badAnswer = usableOfflineRecord({ waypoints: stops, meta: null, osrmResponse: { legs: 'no' } });
  assert.equal(badAnswer.meta.osrm_response, null, 'a stored answer without geometry is not used');
});

// Thursday 2026-01-15; Mon/Thu route; a biweekly stop anchored on Monday 2026-01-05 is
// due on the 15th (week 1 → no) … anchored on 2026-01-12 (same week) → yes.
const THURSDAY = '2026-01-15';
const dayRows = [
  { id: 'h', is_home: true },
  { id: 'a', frequency: 'weekly' },
  { id: 'b', frequency: 'biweekly', cadence_anchor_date: '2026-01-05' },
  { id: 'c', frequency: 'biweekly', cadence_anchor_date: '2026-01-12' },
];

test('the day filter keeps due stops and the home, and says how many', () => {
  const due = stopsForDay(dayRows, ['Mon', 'Thu'], THURSDAY);
  assert.deepEqual(due.rows.map((r) => r.id), ['h', 'a', 'c']);
  assert.equal(due.suffix, '2/3 stops today (Thu)');
  const offDay = stopsForDay(dayRows, ['Tue'], THURSDAY);
  assert.deepEqual(offDay.rows.map((r) => r.id), ['h']);
  assert.equal(offDay.suffix, '0/3 stops today (Thu)');
  const all = stopsForDay(dayRows.slice(0, 2), ['Thu'], THURSDAY);
  assert.equal(all.suffix, '', 'nothing said when every stop is due');
  assert.equal(stopsForDay(dayRows, [], THURSDAY).rows.length, 4, 'no weekdays: every stop');
  assert.equal(contextLine(['Ana', null, 'OFFLINE', '', '2/3 stops today (Thu)']), 'Ana · OFFLINE · 2/3 stops today (Thu)');
});

test('route service request and answers', () => {
  const stops = buildStopRecords([
    { id: 1, is_home: true, lat: 48.4, lon: 15.6 },
    { id: 2, lat: 48.41, lon: 15.61 },
    { id: 3, lat: null, lon: null },
  ]);
  assert.equal(
    routeServiceUrl('http://osrm.test/', stops),
    'http://osrm.test/route/v1/driving/15.6,48.4;15.61,48.41;15.6,48.4?overview=full&geometries=geojson&steps=true&annotations=true&continue_straight=true',
  );
  const route = { distance: 16093.4, duration: 1530, geometry: { type: 'LineString', coordinates: [[15.6, 48.4]] }, legs: [] };
  assert.deepEqual(readRouteAnswer(JSON.stringify({ code: 'Ok', routes: [route] })), { route });
  for (const bad of ['<html>502</html>', '{"code":"NoRoute","routes":[]}', '{"code":"Ok","routes":[]}', '{"code":"Ok","routes":[{"legs":[]}]}']) {
    assert.deepEqual(readRouteAnswer(bad), { error: 'Could not calculate route' }, bad);
  }
  assert.equal(routeInfoLine(route), '10.0 mi • ~26 min');
});

test('the stops framed without a line: only stops with coordinates, never a single point', () => {
  const stops = buildStopRecords([
    { id: 1, lat: 48.41, lon: 15.61 },
    { id: 2, lat: null, lon: null },
    { id: 3, lat: 48.42, lon: 15.6 },
  ]);
  assert.deepEqual(stopsBounds(stops), [[15.6, 48.41], [15.61, 48.42]]);
  assert.equal(stopsBounds(stops.slice(0, 2)), null, 'one stop with coordinates');
  assert.equal(stopsBounds([stops[0], { ...stops[0], id: '4' }]), null, 'two stops at one place');
  assert.equal(stopsBounds([]), null);
});

test('weather text, address and the ten-minute throttle', () => {
  const cases = [
    [{ current: { temperature_2m: 71.6, weathercode: 2 } }, '72°F Partly cloudy'],
    [{ current: { temperature_2m: -3.2, weathercode: 75 } }, '-3°F Snow'],
    [{ current: { temperature_2m: 50, weathercode: 7 } }, '50°F Weather'],
    [{ current: {} }, null],
    [{}, null],
    [null, null],
  ];
  for (const [answer, expected] of cases) assert.equal(weatherText(answer), expected, JSON.stringify(answer));
  assert.equal(
    weatherUrl('https://api.open-meteo.com/v1/forecast', 48.4, 15.6),
    'https://api.open-meteo.com/v1/forecast?latitude=48.4&longitude=15.6&current=temperature_2m%2Cweathercode&temperature_unit=fahrenheit',
  );
  const allow = createWeatherThrottle();
  assert.deepEqual([0, 1000, 599999, 600000, 700000, 1200000].map((t) => allow(t)), [true, false, false, true, false, true]);
});

const records = buildStopRecords([
  { id: 'h', is_home: true, lat: 48.4, lon: 15.6 },
  { id: 's1', lat: 48.401, lon: 15.6 },
  { id: 's2', lat: 48.45, lon: 15.6 },
  { id: 's3', lat: 48.402, lon: 15.6 },
]);
const displayList = buildDisplayList(records);
const NOW = Date.parse('2026-01-15T12:00:00Z');
const saved = (over) => parseProgressPayload({ ...buildProgressPayload({ routeNumber: 4, currentStopIndex: 1, routeStarted: true, servicedStopIds: new Set(['s1']), savedAt: new Date(NOW - 3600e3).toISOString() }), ...over }, 4);

test('progress payloads: parse for the route only, resume within 12 h with work left', () => {
  assert.equal(parseProgressPayload(buildProgressPayload({ routeNumber: 4, currentStopIndex: 0 }), 5), null);
  assert.equal(parseProgressPayload({ schemaVersion: 1, routeNumber: 4, currentStopIndex: 0 }, 4), null);
  assert.equal(parseProgressPayload({ schemaVersion: 3, routeNumber: 4, currentStopIndex: -1 }, 4), null);
  assert.deepEqual(parseProgressPayload({ schemaVersion: 2, routeNumber: 4, currentStopIndex: 2, servicedStopIds: ['x'] }, 4).servicedStopIds, []);
  assert.equal(shouldResumeProgress(saved(), displayList, { nowMs: NOW }), true);
  assert.equal(shouldResumeProgress(saved({ savedAt: new Date(NOW - 13 * 3600e3).toISOString() }), displayList, { nowMs: NOW }), false);
  assert.equal(shouldResumeProgress(saved({ savedAt: 'yesterday' }), displayList, { nowMs: NOW }), false);
  assert.equal(shouldResumeProgress(saved({ servicedStopIds: ['s1', 's2', 's3'] }), displayList, { nowMs: NOW }), false);
});

test('restore: the cursor is clamped, and moves on from a serviced stop to the nearest open one', () => {
  assert.deepEqual(restoreProgress(saved(), displayList, { nowMs: NOW }), { servicedStopIds: new Set(['s1']), currentStopIndex: 1 });
  assert.equal(restoreProgress(saved({ currentStopIndex: 40 }), displayList, { nowMs: NOW }).currentStopIndex, 3);
  // Cursor on s1 (serviced): from s1's own place the nearest open stop is s3.
  assert.equal(restoreProgress(saved({ currentStopIndex: 0 }), displayList, { nowMs: NOW }).currentStopIndex, 2);
  // From a position beside s2, s2 is nearest.
  assert.equal(restoreProgress(saved({ currentStopIndex: 0 }), displayList, { nowMs: NOW, position: [48.449, 15.6] }).currentStopIndex, 1);
  assert.equal(restoreProgress(saved({ savedAt: null }), displayList, { nowMs: NOW }), null);
});
