import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  truckDisplayName, formatDuration, dayRange, listableRuns, newestFixByRun, truckFilterOptions, reportLookups,
  listRow, buildReport, extrasText, reportMetrics, trailView, replayWallMs, csvValue, sessionCsv, reportFileName,
  pdfTitle, pdfStopRows,
} from '../../web/admin/reports-model.js';
import { offset } from './support/drive.js';

const NOW = Date.UTC(2024, 4, 6, 12);
const ago = (m) => new Date(NOW - m * 60000).toISOString();
const O = { lat: 43.1, lon: -75.2 };
const fixAt = (eastM, sec) => ({ ...offset(O, eastM, 0), recorded_at: new Date(NOW - 3600000 + sec * 1000).toISOString() });

// A small admin model: one truck, one driver, the simulator pair, route 4
// with home and three stops (the second without coordinates).
function model() {
  const wp = (id, label, east, extra = {}) => ({ id, label, address: `${id} Elm St`, ...offset(O, east, 100), ...extra });
  return {
    trucks: [{ id: 't-1', name: 'F-550 #2' }, { id: 't-2', name: 'Atlas' }],
    simulatorTruck: { id: 't-sim', name: '' },
    drivers: [{ id: 'd-1', name: 'Ana' }],
    simulatorDriver: { id: 'd-sim', name: 'Simulator' },
    waypoints: [wp('w1', 'First', 100, { notes: '  gate code 12  ' }), wp('w2', 'Nowhere', 0, { lat: null, lon: null }), wp('w3', 'Third', 300)],
    clients: [{ id: 'c1', name: 'Acme, "Best" Co', address: '9 Oak' }, { id: 'c2', name: 'Bee' }],
    routeWaypoints: [
      { route_number: 4, waypoint_id: 'w3', sort_order: 2 },
      { route_number: 4, waypoint_id: 'w1', sort_order: 0 },
      { route_number: 4, waypoint_id: 'w2', sort_order: 1 },
    ],
    home: { id: 'h', name: 'Depot', lat: O.lat, lon: O.lon },
  };
}

test('truck names fall back to the id prefix, the filter lists the simulator last', () => {
  assert.equal(truckDisplayName({ name: '  Rig  ' }, 'x'), 'Rig');
  assert.equal(truckDisplayName(null, 'abcdef123'), 'Truck abcdef');
  assert.equal(truckDisplayName(null, null), 'Truck');
  const m = model();
  assert.deepEqual(truckFilterOptions(m.trucks, m.simulatorTruck).map((o) => o.label), ['Atlas', 'F-550 #2', 'Simulator (sim)']);
  assert.deepEqual(truckFilterOptions(m.trucks, null).map((o) => o.value), ['t-2', 't-1']);
});

test('durations, day bounds in local time', () => {
  for (const [ms, text] of [[NaN, '—'], [-1, '—'], [29000, '0m'], [59 * 60000, '59m'], [60 * 60000, '1h 0m'], [(125 * 60 + 31) * 1000, '2h 6m']]) {
    assert.equal(formatDuration(ms), text, String(ms));
  }
  const { from, to } = dayRange('2024-05-06', '2024-05-07');
  assert.equal(new Date(from).getTime(), new Date(2024, 4, 6).getTime());
  assert.equal(new Date(to).getTime(), new Date(2024, 4, 8).getTime() - 1);
  assert.deepEqual(dayRange('', 'junk'), { from: null, to: null });
});

test('capture runs are never listed; the first fix seen per run is its newest', () => {
  const rows = [{ id: 1, session_type: 'normal' }, { id: 2, session_type: 'order_capture' }, { id: 3, session_type: null }];
  assert.deepEqual(listableRuns(rows).map((r) => r.id), [1, 3]);
  const newest = newestFixByRun([
    { session_id: 'a', recorded_at: ago(1) }, { session_id: 'b', recorded_at: ago(2) }, { session_id: 'a', recorded_at: ago(5) },
  ]);
  assert.deepEqual([...newest], [['a', ago(1)], ['b', ago(2)]]);
});

test('list rows: names, stops against the current route, status from recent GPS', () => {
  const lookups = reportLookups(model());
  const base = { id: 's1', truck_id: 't-1', driver_id: 'd-1', route_number: 4, started_at: ago(120), distance_meters: 16093.44,
    stops_serviced: 1, total_extra_gallons: 15 };
  const abandoned = listRow({ ...base, ended_at: ago(30), end_reason: 'abandoned' }, lookups, { lastFixAt: ago(4), nowMs: NOW });
  assert.deepEqual(
    [abandoned.truck, abandoned.driver, abandoned.route, abandoned.duration, abandoned.miles, abandoned.stops, abandoned.extraGallons],
    ['F-550 #2', 'Ana', '4', '1h 30m', '10.0', '1 / 3', '15']);
  assert.deepEqual(abandoned.status, { label: 'In progress', cls: 'live' });
  const open = listRow({ ...base, ended_at: null, truck_id: 'gone', driver_id: null, route_number: null }, lookups, { nowMs: NOW });
  assert.deepEqual([open.truck, open.driver, open.route, open.duration, open.stops], ['Truck gone', '—', '—', '', '1']);
  assert.deepEqual(open.status, { label: 'Abandoned', cls: 'warn' });
});

function sampleReport(sessionExtra = {}, pickups = null, fixes = null) {
  const session = { id: 's1', truck_id: 't-1', driver_id: 'd-1', route_number: 4, started_at: '2024-05-06T10:00:00.000Z',
    ended_at: '2024-05-06T11:05:00.000Z', end_reason: 'completed', distance_meters: 99999, gps_fix_count: 0,
    stops_serviced: 2, stops_skipped: 1, total_extra_gallons: 45, ...sessionExtra };
  return buildReport(session, {
    lookups: reportLookups(model()),
    nowMs: NOW,
    fixes: fixes ?? [fixAt(0, 0), fixAt(400, 60), fixAt(800, 120)],
    pickups: pickups ?? [
      { waypoint_id: 'w3', customer_id: 'c2', recorded_at: '2024-05-06T10:40:00Z', extra_gallons: 30, extra_cans: 1.5, pickup_outcome: 'collected', note: 'dog, "loose"' },
      { waypoint_id: 'w1', customer_id: 'c1', recorded_at: '2024-05-06T10:20:00Z', extra_gallons: 15, extra_cans: 0, pickup_outcome: null, note: 'line\nbreak' },
      { waypoint_id: 'w9', customer_id: null, recorded_at: '2024-05-06T10:50:00Z', pickup_outcome: 'nothing_out', extra_gallons: null },
    ],
  });
}

test('report record: stop entries in time order with labels, names, addresses and defaults', () => {
  const report = sampleReport();
  assert.deepEqual(report.stops.map((s) => [s.stopLabel, s.customerName, s.address, s.outcome, s.extraGallons, s.waypointNotes]), [
    ['1', 'Acme, "Best" Co', 'w1 Elm St', 'collected', 15, 'gate code 12'],
    ['2', 'Bee', 'w3 Elm St', 'collected', 30, ''],
    ['—', '—', '—', 'nothing_out', 0, ''],
  ]);
  // A closed run takes its mileage and fix count from the trail, not the stored row.
  assert.equal(report.run.gps_fix_count, 3);
  assert.ok(Math.abs(report.run.distance_meters - 800) <= 1);
  assert.deepEqual(reportMetrics(report).map(([k]) => k),
    ['Started', 'Ended', 'Duration', 'Mileage', 'GPS fixes', 'Stops serviced', 'Stops skipped', 'Extra gallons', 'Nothing out']);
  assert.deepEqual(reportMetrics(report).slice(2).map(([, v]) => v), ['1h 5m', '0.50 mi', '3', '2 / 3', '1', '45', '1']);
});

test('extras: nothing out, cans in quarter glyphs with gallons, bare gallons', () => {
  const cases = [
    [{ outcome: 'nothing_out', extraCans: 2, extraGallons: 60 }, '—'],
    [{ outcome: 'collected', extraCans: 1.5, extraGallons: 45 }, '1½ cans (45 gal)'],
    [{ outcome: 'collected', extraCans: 1, extraGallons: 30 }, '1 can (30 gal)'],
    [{ outcome: 'collected', extraCans: 0.25, extraGallons: 8 }, '¼ can (8 gal)'],
    [{ outcome: 'collected', extraCans: 0, extraGallons: 15 }, '15'],
  ];
  for (const [stop, text] of cases) assert.equal(extrasText(stop), text);
});

test('trail view: a simulated teleport is hidden and counted, a real run keeps the same leg', () => {
  // 2 km teleport between the second and third fix.
  const fixes = [fixAt(0, 0), fixAt(300, 30), fixAt(2300, 60), fixAt(2600, 90)];
  const sim = trailView(sampleReport({ is_simulation: true }, [], fixes));
  assert.equal(sim.text, '4 GPS fix(es) · 1 teleport jump(s) hidden · 3 route stop(s) on map');
  assert.deepEqual(sim.segments.map((s) => s.length), [2, 2]);
  const real = trailView(sampleReport({ is_simulation: false }, [], fixes));
  assert.equal(real.text, '4 GPS fix(es) · 3 route stop(s) on map');
  assert.equal(real.segments.length, 1);
});

test('trail view without a usable path', () => {
  const noStops = (report) => ({ ...report, mapStops: [] });
  assert.deepEqual(trailView(noStops(sampleReport({}, [], []))), { show: false, segments: [], text: 'No GPS path recorded for this run.' });
  assert.deepEqual(trailView(noStops(sampleReport({}, [], [fixAt(0, 0)]))), { show: false, segments: [], text: 'Not enough GPS points to draw a path.' });
  // A jump between every pair of fixes leaves nothing to draw on a real run either.
  const scattered = [fixAt(0, 0), fixAt(9000, 10), fixAt(18000, 20)];
  assert.equal(trailView(noStops(sampleReport({}, [], scattered))).text, 'Not enough GPS points to draw a path.');
  const stopsOnly = trailView(sampleReport({}, [], []));
  assert.equal(stopsOnly.text, '3 route stop(s) on map');
  assert.equal(stopsOnly.show, true);
});

test('replay takes a minute of driving per second, within 12 to 45 seconds', () => {
  for (const [span, wall] of [[0, 12000], [60 * 60000, 60000 / 1], [30 * 60000, 30000], [5 * 60000, 12000], [3 * 3600000, 45000]]) {
    assert.equal(replayWallMs(span), Math.min(45000, Math.max(12000, wall)), String(span));
  }
});

test('CSV: quoting, empty values, summary then stop lines', () => {
  for (const [value, cell] of [['plain', 'plain'], ['a,b', '"a,b"'], ['say "hi"', '"say ""hi"""'], ['two\nlines', '"two\nlines"'], [null, ''], [undefined, ''], [0, '0']]) {
    assert.equal(csvValue(value), cell);
  }
  const csv = sessionCsv(sampleReport({ ended_at: null, end_reason: null }));
  assert.ok(csv.endsWith('\n'));
  assert.ok(csv.startsWith('Truck,F-550 #2\nDriver,Ana\nRoute,4\nSimulation,no\nStatus,Abandoned\nStarted,2024-05-06T10:00:00.000Z\nEnded,\nDuration (min),\n'));
  assert.ok(csv.includes('\nStops planned,3\n'));
  assert.ok(csv.includes('\n\nStop,Time,Customer,Address,Outcome,Extra cans,Extra gallons,Stop notes,Driver note\n'));
  assert.ok(csv.includes('\n1,2024-05-06T10:20:00Z,"Acme, ""Best"" Co",w1 Elm St,collected,0,15,gate code 12,"line\nbreak"\n'));
  assert.ok(csv.includes('\n2,2024-05-06T10:40:00Z,Bee,w3 Elm St,collected,1.5,30,,"dog, ""loose"""\n'));
  const ended = sessionCsv(sampleReport());
  assert.ok(ended.includes('\nDuration (min),65\nMileage (mi),0.50\n'));
});

test('file names', () => {
  const base = sampleReport();
  const cases = [
    [{}, 'trip-2024-05-06-f-550-2-rt4.csv'],
    [{ started_at: null, route_number: null }, 'trip-run-f-550-2-rtx.csv'],
    [{ truck_id: 't-sim' }, 'trip-2024-05-06-truck-t-sim-rt4.csv'],
  ];
  for (const [extra, name] of cases) {
    const report = { ...base, run: { ...base.run, ...extra } };
    if (extra.truck_id) report.truckName = truckDisplayName(null, extra.truck_id);
    assert.equal(reportFileName(report, 'csv'), name);
  }
  assert.equal(reportFileName({ ...base, truckName: '###' }, 'pdf'), 'trip-2024-05-06---rt4.pdf');
  assert.equal(reportFileName({ ...base, truckName: '' }, 'pdf'), 'trip-2024-05-06-truck-rt4.pdf');
});

test('PDF title and stop rows', () => {
  const report = sampleReport({ is_simulation: true });
  assert.equal(pdfTitle(report), 'Trip Report — F-550 #2 · Route 4 (SIM)');
  const rows = pdfStopRows(report);
  assert.equal(rows.length, 3);
  assert.deepEqual(rows[2].slice(4, 6), ['Nothing out', '—']);
  assert.deepEqual(rows[1].slice(4, 6), ['Collected', '1½ cans (30 gal)']);
});
