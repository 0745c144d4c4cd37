import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  TRUCK_COLORS, haversineMeters, isOpenRouteSession, minutesSince, gpsPathMaxLegM, pathDistanceMeters,
  totalExtraGallonsFromPickups, deriveSessionMetricsFromGps, withLiveSessionMetrics, deriveSessionStatus,
  plannedCustomerStops, formatStopsServiced, colorForTruck, splitPathAtJumps, splitPathWithJumps, drawablePathSegments,
} from '../../web/shared/reporting.js';
import { offset } from './support/drive.js';

const NOW = Date.UTC(2024, 4, 6, 12);
const minutesAgo = (m) => new Date(NOW - m * 60000).toISOString();
const O = { lat: 47.6, lon: -122.3 };
const fix = (east, sec = 0) => ({ ...offset(O, east, 0), recorded_at: new Date(NOW + sec * 1000).toISOString() });

test('great-circle distance', () => {
  const cases = [
    [[0, 0, 1, 0], 111194.93],
    [[0, 0, 0, 180], Math.PI * 6371000], // antipodal: the root term is capped at 1
    [[51.5, -0.12, 51.5, -0.12], 0],
    [[45, 7, 45, 8], 78626.19],
  ];
  for (const [args, metres] of cases) assert.ok(Math.abs(haversineMeters(...args) - metres) < 0.01, `${args} → ${haversineMeters(...args)}`);
});

test('open sessions, minutes since a time, jump limits', () => {
  assert.equal(isOpenRouteSession({ ended_at: null }), true);
  assert.equal(isOpenRouteSession({ ended_at: '2024-05-06T10:00:00Z' }), false);
  assert.equal(isOpenRouteSession(null), false);
  const minutes = [
    [minutesAgo(3), 3], [new Date(NOW - 90000), 1.5], [NOW - 60000, 1],
    [null, Infinity], [undefined, Infinity], ['not a time', Infinity], ['', Infinity],
  ];
  for (const [time, m] of minutes) assert.equal(minutesSince(time, NOW), m, String(time));
  assert.ok(Math.abs(minutesSince(new Date(Date.now() - 120000).toISOString()) - 2) < 0.1);
  assert.equal(gpsPathMaxLegM({ is_simulation: true }), 1500);
  assert.equal(gpsPathMaxLegM({ is_simulation: false }), 8000);
  assert.equal(gpsPathMaxLegM(null), 8000);
});

test('run status rules, first match wins', () => {
  const cases = [
    [null, {}, 'Unknown', 'muted'],
    [{ end_reason: 'abandoned', ended_at: minutesAgo(60) }, { lastFixAt: minutesAgo(3) }, 'In progress', 'live'],
    [{ end_reason: 'completed', ended_at: minutesAgo(1) }, { lastFixAt: minutesAgo(9.9) }, 'In progress', 'live'],
    [{ end_reason: 'abandoned', ended_at: minutesAgo(60) }, { lastFixAt: minutesAgo(12) }, 'Abandoned', 'warn'],
    [{ end_reason: 'completed', ended_at: minutesAgo(60) }, {}, 'Completed', 'ok'],
    [{ end_reason: 'auto_closed', ended_at: minutesAgo(60) }, {}, 'Ended (idle)', 'muted'],
    [{ end_reason: 'split', ended_at: minutesAgo(60) }, {}, 'Recovered', 'ok'],
    [{ end_reason: 'backfilled', ended_at: minutesAgo(60) }, {}, 'Backfilled', 'muted'],
    [{ end_reason: null, ended_at: null, started_at: minutesAgo(30) }, {}, 'Abandoned', 'warn'],
    [{ end_reason: null, ended_at: null, started_at: minutesAgo(5) }, {}, 'In progress', 'live'],
    [{ ended_at: null, started_at: minutesAgo(30) }, { lastFixAt: minutesAgo(9) }, 'In progress', 'live'],
    [{ ended_at: null, started_at: minutesAgo(30) }, { lastFixAt: minutesAgo(9), activeWindowMin: 5 }, 'Abandoned', 'warn'],
    [{ ended_at: null, started_at: minutesAgo(8) }, { activeWindowMin: 5 }, 'Abandoned', 'warn'],
    [{ ended_at: null }, {}, 'Abandoned', 'warn'],
    [{ ended_at: null, started_at: minutesAgo(30) }, { lastFixAt: 'garbled' }, 'Abandoned', 'warn'],
    [{ end_reason: null, ended_at: minutesAgo(60) }, {}, 'Ended', 'muted'],
    [{ end_reason: 'toString', ended_at: minutesAgo(60) }, {}, 'Ended', 'muted'],
  ];
  for (const [session, options, label, cls] of cases) {
    assert.deepEqual(deriveSessionStatus(session, { nowMs: NOW, ...options }), { label, cls }, JSON.stringify([session, options]));
  }
});

test('path distance skips unusable legs and legs longer than the jump limit', () => {
  // A → B 100 m, B → C a 2 km teleport, C → D 100 m.
  const trail = [fix(0), fix(100), fix(2100), fix(2200)];
  const cases = [
    [trail, { maxLegM: 1500 }, 200],
    [trail, { maxLegM: 8000 }, 2200],
    [trail, undefined, 2200],
    [[fix(0), { lat: null, lon: -122.3 }, fix(100), fix(150)], undefined, 50],
    [[fix(0), { lat: '47.6', lon: '-122.3' }, fix(100)], undefined, 0],
    [[fix(0)], undefined, 0],
    [[], undefined, 0],
    [null, undefined, 0],
  ];
  for (const [fixes, options, metres] of cases) assert.equal(pathDistanceMeters(fixes, options), metres);
  // A leg equal to the limit counts.
  const leg = haversineMeters(trail[1].lat, trail[1].lon, trail[2].lat, trail[2].lon);
  assert.equal(pathDistanceMeters(trail.slice(1, 3), { maxLegM: leg }), Math.round(leg));
  assert.equal(pathDistanceMeters(trail.slice(1, 3), { maxLegM: leg - 0.001 }), 0);
});

test('a 2 km teleport: left out of a simulated run, counted on a real one', () => {
  const trail = [fix(0), fix(100), fix(2100), fix(2200)];
  assert.deepEqual(deriveSessionMetricsFromGps({ is_simulation: true }, trail), { distance_meters: 200, gps_fix_count: 4 });
  assert.deepEqual(deriveSessionMetricsFromGps({ is_simulation: false }, trail), { distance_meters: 2200, gps_fix_count: 4 });
  assert.equal(deriveSessionMetricsFromGps({}, []), null);

  const sim = drawablePathSegments(trail, { isSimulation: true });
  assert.equal(sim.length, 2);
  assert.deepEqual(sim.map((s) => s.length), [2, 2]);
  assert.deepEqual(sim[1][0], { lat: trail[2].lat, lon: trail[2].lon, recorded_at: trail[2].recorded_at });
  assert.equal(drawablePathSegments(trail, { isSimulation: false }).length, 1);
  assert.equal(drawablePathSegments(trail).length, 1);
});

test('trail cutting keeps segments of two points or more', () => {
  const lens = (segments) => segments.map((s) => s.length);
  const cases = [
    // fixes (east metres), limit, segment lengths
    [[0, 10, 20], 1500, [3]],
    [[0, 5000, 5010, 5020], 1500, [3]], // the lone first point is a hidden jump
    [[0, 10, 5000, 10000, 10010], 1500, [2, 2]],
    [[0, 5000, 10000], 1500, [1]], // nothing kept: the last single point stands alone
    [[0], 1500, [1]],
    [[], 1500, []],
    [[0, 5000, 5010], 8000, [3]],
  ];
  for (const [easts, limit, expected] of cases) {
    assert.deepEqual(lens(splitPathAtJumps(easts.map((e) => fix(e)), limit)), expected, `${easts}`);
  }
  const lone = splitPathAtJumps([fix(0), fix(5000), fix(10000)], 1500);
  assert.equal(lone[0][0].lat, fix(10000).lat);
  assert.equal(lone[0][0].lon, fix(10000).lon);
  assert.deepEqual(drawablePathSegments([fix(0), fix(5000), fix(10000)], { isSimulation: true }), []);
  // Points without numeric coordinates are skipped, not joined into the line.
  assert.deepEqual(lens(splitPathAtJumps([fix(0), { lat: null, lon: null }, fix(10)], 1500)), [2]);
});

test('live metrics: closed runs take the trail, open runs also count pickups', () => {
  const trail = [fix(0), fix(100), fix(2100), fix(2200)];
  const pickups = [{ extra_gallons: 30 }, { extra_gallons: 'lots' }, { extra_gallons: 12.5 }, {}];
  const closed = { id: 's', ended_at: minutesAgo(5), is_simulation: true, distance_meters: 99999, gps_fix_count: 1, stops_serviced: 7, total_extra_gallons: 5 };
  assert.deepEqual(withLiveSessionMetrics(closed, { pickups, gpsFixes: trail }),
    { ...closed, distance_meters: 200, gps_fix_count: 4 });
  assert.deepEqual(withLiveSessionMetrics(closed, { pickups, gpsFixes: [] }), closed);
  const open = { ...closed, ended_at: null, is_simulation: false };
  assert.deepEqual(withLiveSessionMetrics(open, { pickups, gpsFixes: trail }),
    { ...open, distance_meters: 2200, gps_fix_count: 4, stops_serviced: 4, total_extra_gallons: 42.5 });
  assert.deepEqual(withLiveSessionMetrics(open, { pickups: [], gpsFixes: [] }),
    { ...open, stops_serviced: 0, total_extra_gallons: 0 });
  assert.equal(withLiveSessionMetrics(null, {}), null);
  assert.equal(totalExtraGallonsFromPickups(pickups), 42.5);
  assert.equal(totalExtraGallonsFromPickups(undefined), 0);
  const copy = withLiveSessionMetrics(closed, {});
  assert.notEqual(copy, closed);
});

test('planned customer stops and the serviced / planned text', () => {
  const home = { id: 'h', is_home: true };
  const homeCamel = { id: 'h', isHome: true };
  const a = { id: 'a' };
  const b = { id: 'b' };
  const cases = [
    [{ total_stops_planned: 5 }, [home, a], 5],
    [{ route_number: null, total_stops_planned: 5 }, [home, a], 5],
    [{ route_number: 3 }, [home, a], 1],
    [{ route_number: 3, total_stops_planned: 9 }, [], 9],
    [{ route_number: 3, total_stops_planned: 9 }, null, 9],
    [{ route_number: 3 }, [], null],
    [{ route_number: 3, total_stops_planned: 9 }, [home, a, b], 2],
    [{ route_number: 3, total_stops_planned: 9 }, [homeCamel, a], 1],
    [{ route_number: 3, total_stops_planned: 1 }, [home], 0],
    [{ route_number: 3, total_stops_planned: 0 }, [home], 0],
    [{ route_number: 3, total_stops_planned: 4 }, [home], 4],
    [{ route_number: 3 }, [home], null],
    [null, [home, a], null],
  ];
  for (const [session, stops, planned] of cases) {
    assert.equal(plannedCustomerStops(session, stops), planned, JSON.stringify([session, stops]));
  }
  const texts = [
    [{ stops_serviced: 3 }, [], '3'],
    [{ route_number: 1, stops_serviced: 3 }, [home, a, b], '3 / 2'],
    [{ route_number: 1 }, [home, a, b], '0 / 2'],
    [{ route_number: 1, stops_serviced: 1, total_stops_planned: 1 }, [home], '1 / 0'],
    [null, [], '0'],
  ];
  for (const [session, stops, text] of texts) assert.equal(formatStopsServiced(session, stops), text);
});

test('truck colours follow the 32-bit string hash', () => {
  // Reference with exact big integers, reduced once at the end.
  const reference = (id) => {
    let h = 0n;
    for (const c of id) h = h * 31n + BigInt(c.charCodeAt(0));
    return TRUCK_COLORS[Number((h % 2n ** 32n) % 8n)];
  };
  const ids = ['3f2c9a1e-5b7d-4c1a-9e0f-2a6b8c4d1e7f', 'truck-12', 'T', 'b2d8e4f6-0a1c-4e3b-8d5f-7c9e1a3b5d0f'];
  for (const id of ids) {
    assert.equal(colorForTruck(id), reference(id), id);
    assert.equal(colorForTruck(id), colorForTruck(id));
  }
  const cases = [[null, '#64748b'], [undefined, '#64748b'], ['', '#64748b'], ['a', '#3b82f6'], ['b', '#22c55e'], [7, '#84cc16']];
  for (const [id, colour] of cases) assert.equal(colorForTruck(id), colour, String(id));
  const spread = new Set(Array.from({ length: 64 }, (_, i) => colorForTruck(`truck-${i}`)));
  assert.equal(spread.size, 8);
});

test('the teleport legs a drawing hides are counted', () => {
  const cases = [
    // fixes (east metres), limit, segment lengths, hidden jumps
    [[0, 10, 20], 1500, [3], 0],
    // a simulated run with a 2 km teleport: two drawn segments, one hidden jump
    [[0, 10, 20, 2020, 2030, 2040], 1500, [3, 3], 1],
    [[0, 10, 20, 2020, 2030, 2040], 8000, [6], 0], // on a real run the same leg counts
    [[0, 5000, 5010, 5020], 1500, [3], 1], // the lone first point goes with its jump
    [[0, 5000, 10000], 1500, [1], 2],
    [[], 1500, [], 0],
  ];
  for (const [easts, limit, lengths, jumps] of cases) {
    const { segments, jumpCount } = splitPathWithJumps(easts.map((e, i) => fix(e, i)), limit);
    assert.deepEqual(segments.map((s) => s.length), lengths, `${easts} @ ${limit}`);
    assert.equal(jumpCount, jumps, `${easts} @ ${limit}`);
  }
});
