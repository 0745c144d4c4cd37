// The position filter, course and readouts, thinning and the run totals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildLocationRow,
  courseFor,
  createRunRecorder,
  createPositionFilter,
  gpsStatusLabel,
  headingText,
  recordFixOnSession,
  shouldRecordPosition,
  speedText,
} from '../../web/shared/location-recording.js';
import { offset } from './support/drive.js';

const ORIGIN = { lat: 48.41, lon: 15.6 };
const T0 = Date.UTC(2026, 0, 15, 9);
const at = (e, n) => offset(ORIGIN, e, n);
const report = (e, n, over = {}) => ({ ...at(e, n), accuracy: 5, speed: null, heading: null, timestamp: T0, ...over });
const quietLog = () => {
  const lines = [];
  return { lines, warn: (...a) => lines.push(a.join(' ')) };
};

test('nonsense coordinates are dropped with a log line and counted', () => {
  const bad = [
    { lat: NaN, lon: 15.6 },
    { lat: 48.4, lon: undefined },
    { lat: 0, lon: 0 },
    { lat: 91, lon: 15 },
    { lat: 48, lon: -181 },
    { lat: '48.4', lon: '15.6' },
    { lat: Infinity, lon: 15.6 },
  ];
  const log = quietLog();
  const filter = createPositionFilter({ log });
  bad.forEach((r, i) => assert.equal(filter.accept({ ...r, accuracy: 5 }, i * 5000), null, JSON.stringify(r)));
  assert.equal(filter.skipped, bad.length);
  assert.ok(log.lines.every((l) => l.startsWith('GPS skip: coordinates')));
  assert.ok(filter.accept({ lat: 0, lon: 15.6 }, 99000), 'the equator alone is a real place');
});

test('accuracy: worse than 50 m is skipped, none or unreadable passes', () => {
  const cases = [
    [50, true],
    [51, false],
    [null, true],
    [NaN, true],
    [-3, true],
  ];
  cases.forEach(([accuracy, taken], i) => {
    const log = quietLog();
    const filter = createPositionFilter({ log });
    const fix = filter.accept(report(0, 0, { accuracy }), i);
    assert.equal(Boolean(fix), taken, String(accuracy));
    if (!taken) assert.deepEqual([filter.skipped, log.lines[0]], [1, 'GPS skip: accuracy 51 > 50']);
    if (taken) assert.equal(fix.accuracy, accuracy === 50 ? 50 : null, 'an unreadable accuracy is none');
  });
});

test('one report a second; a clock that goes back does not stall the filter', () => {
  const filter = createPositionFilter({ log: quietLog() });
  const seq = [
    [10000, true],
    [10600, false],
    [11000, true],
    [11999, false],
    [5000, true],
    [5500, false],
    [6000, true],
  ];
  for (const [now, taken] of seq) assert.equal(Boolean(filter.accept(report(0, 0), now)), taken, `at ${now}`);
  assert.deepEqual([filter.accepted, filter.skipped], [4, 0], 'too-soon reports are not counted as skipped');
});

test('speed: reported when plausible, else derived between 0.2 and 30 s and up to 1500 m', () => {
  const speedAfter = (first, second) => {
    const filter = createPositionFilter({ log: quietLog() });
    filter.accept(report(0, 0, first), 0);
    return filter.accept(report(...second.at, second), 60000).speed;
  };
  const near = (v, expected, what) => assert.ok(Math.abs(v - expected) < 0.05, `${what}: ${v}`);
  near(speedAfter({}, { at: [100, 0], timestamp: T0 + 10000 }), 10, 'derived 100 m in 10 s');
  assert.equal(speedAfter({}, { at: [100, 0], timestamp: T0 + 10000, speed: 3 }), 3, 'reported wins');
  near(speedAfter({}, { at: [100, 0], timestamp: T0 + 10000, speed: -1 }), 10, 'negative reported speed: derived instead');
  near(speedAfter({}, { at: [100, 0], timestamp: T0 + 10000, speed: 400 }), 10, 'absurd reported speed: derived instead');
  const none = [
    [{ at: [1, 0], timestamp: T0 + 200 }, 'too soon'],
    [{ at: [100, 0], timestamp: T0 + 31000 }, 'too late'],
    [{ at: [1600, 0], timestamp: T0 + 20000 }, 'jump'],
    [{ at: [100, 0], timestamp: T0 - 10000 }, 'fix time went back'],
  ];
  for (const [second, what] of none) assert.equal(speedAfter({}, second), null, what);
});

test('course: moving heading, else the route line, else the last heading', () => {
  const line = [[at(0, 0).lon, at(0, 0).lat], [at(0, 500).lon, at(0, 500).lat]];
  const fix = (reportedSpeed, heading) => ({ ...at(0, 100), reportedSpeed, heading });
  assert.equal(courseFor(fix(5, 90), { routeCoords: line, lastHeading: 10 }), 90);
  assert.ok(Math.abs(courseFor(fix(0.4, 90), { routeCoords: line, lastHeading: 10 })) < 0.5, 'slow: the line runs north');
  assert.equal(courseFor(fix(null, 90), { lastHeading: 10 }), 10);
  assert.equal(courseFor(fix(5, null), { lastHeading: null }), null);
});

test('readouts', () => {
  assert.deepEqual([speedText(13.4), speedText(0), speedText(null), headingText(359.6), headingText(null)], ['30 mph', '-- mph', '-- mph', '360°', '--°']);
  const cases = [
    [1000, 10, 4999, 'GPS OK'],
    [1000, 10, 5000, 'GPS Weak'],
    [1000, 26, 1500, 'GPS Weak'],
    [1000, null, 1500, 'GPS Weak'],
    [null, 5, 1500, 'GPS Weak'],
  ];
  for (const [last, acc, now, expected] of cases) assert.equal(gpsStatusLabel(last, acc, now), expected, `${last} ${acc} ${now}`);
});

test('thinning: 15 s or 25 m normally, 5 s or 10 m in capture', () => {
  const anchor = { timeMs: 100000, ...at(0, 0) };
  const cases = [
    [{}, 114999, at(24, 0), false],
    [{}, 115000, at(0, 0), true],
    [{}, 101000, at(25.5, 0), true],
    [{ capture: true }, 104999, at(9, 0), false],
    [{ capture: true }, 105000, at(0, 0), true],
    [{ capture: true }, 101000, at(10.5, 0), true],
    [{}, 50000, at(0, 0), true],
  ];
  for (const [mode, now, pos, expected] of cases) assert.equal(shouldRecordPosition(anchor, pos, now, mode), expected, `${JSON.stringify(mode)} ${now}`);
  assert.equal(shouldRecordPosition(null, at(0, 0), 0), true, 'the first fix of a run');
  assert.equal(shouldRecordPosition({ timeMs: 100000 }, at(0, 0), 101000), true, 'no anchor position: any distance counts');
  assert.equal(shouldRecordPosition(anchor, { lat: NaN, lon: 1 }, 200000), false);
});

test('run totals: fix count, distance without receiver jumps, activity time', () => {
  const start = { gps_fix_count: 0, distance_meters: 0 };
  let { session, anchor } = recordFixOnSession(start, null, at(0, 0), 1000);
  ({ session, anchor } = recordFixOnSession(session, anchor, at(300, 400), 16000));
  ({ session, anchor } = recordFixOnSession(session, anchor, at(6300, 400), 31000));
  assert.equal(session.gps_fix_count, 3);
  assert.ok(Math.abs(session.distance_meters - 500) < 1, String(session.distance_meters));
  assert.equal(session.last_activity_at, new Date(31000).toISOString());
  assert.deepEqual(anchor, { timeMs: 31000, ...at(6300, 400) });
});

test('location rows: the fix time, cleaned values, the run', () => {
  const identity = { driver_id: 'd1', truck_id: null, route_number: 5 };
  const row = buildLocationRow({ id: 'f1', coords: { ...at(0, 0), accuracy: 4, speed: 12, heading: -90, timestamp: T0 }, identity, sessionId: 'run-1' });
  assert.deepEqual(row, {
    id: 'f1',
    driver_id: 'd1',
    truck_id: null,
    route_number: 5,
    ...at(0, 0),
    accuracy_m: 4,
    speed_mps: 12,
    heading_deg: 270,
    recorded_at: new Date(T0).toISOString(),
    session_id: 'run-1',
  });
  const bare = buildLocationRow({ id: 'f2', coords: { ...at(0, 0), accuracy: -1, speed: 999, heading: NaN }, identity: {}, recordedAt: 'now' });
  assert.deepEqual([bare.accuracy_m, bare.speed_mps, bare.heading_deg, bare.recorded_at, bare.session_id, bare.route_number], [null, null, null, 'now', null, null]);
});

function recorderWith({ appendFails = false } = {}) {
  const events = [];
  let n = 0;
  const recorder = createRunRecorder({
    newId: () => `fix-${(n += 1)}`,
    appendGpsLog: async (sessionId, row) => {
      events.push(['log', sessionId, row.id]);
      if (appendFails) throw new Error('quota');
    },
    saveSession: (s) => events.push(['save', s.gps_fix_count]),
    writeRow: async (table, row) => events.push(['write', table, row.id]),
    log: { warn: (...a) => events.push(['warn', a[0]]) },
  });
  recorder.state.session = { id: 'run-1', gps_fix_count: 0, distance_meters: 0, ended_at: null };
  recorder.state.identity = { driver_id: 'd1', truck_id: null, route_number: 5 };
  return { recorder, events };
}

test('recording: totals saved, the device log before the cloud, thinned', async () => {
  const { recorder, events } = recorderWith();
  const a = recorder.maybeRecord({ ...at(0, 0), timestamp: T0 }, 1000, { active: true });
  const b = recorder.maybeRecord({ ...at(5, 0), timestamp: T0 + 2000 }, 3000, { active: true });
  assert.equal(b, null, '5 m and 2 s later: thinned out');
  const c = recorder.maybeRecord({ ...at(30, 0), timestamp: T0 + 4000 }, 5000, { active: true });
  assert.equal(recorder.maybeRecord({ ...at(90, 0) }, 6000, { active: false }), null, 'no run active');
  const rows = await Promise.all([a, c]);
  assert.deepEqual(rows.map((r) => [r.id, r.session_id]), [['fix-1', 'run-1'], ['fix-2', 'run-1']]);
  assert.deepEqual(events.filter((e) => e[0] !== 'save').map((e) => e.join(' ')), [
    'log run-1 fix-1',
    'log run-1 fix-2',
    'write map_truck_locations fix-1',
    'write map_truck_locations fix-2',
  ]);
  assert.equal(recorder.state.session.gps_fix_count, 2);
  assert.ok(Math.abs(recorder.state.session.distance_meters - 30) < 0.5, 'overlapping recordings chain their steps');
});

test('recording: a failed device log still uploads; nothing without a run, the lead or an identity', async () => {
  const { recorder, events } = recorderWith({ appendFails: true });
  await recorder.record({ ...at(0, 0) }, 1000);
  assert.deepEqual(events.slice(1).map((e) => e.join(' ')), ['log run-1 fix-1', 'warn appendGpsLog failed (continuing to upload path):', 'write map_truck_locations fix-1']);
  const blocked = [
    (s) => (s.leader = false),
    (s) => (s.session = null),
    (s) => (s.session = { ...s.session, ended_at: 'x' }),
    (s) => (s.identity = { driver_id: null, truck_id: null, route_number: 5 }),
  ];
  for (const block of blocked) {
    const other = recorderWith();
    block(other.recorder.state);
    assert.equal(await other.recorder.record({ ...at(0, 0) }, 1000), null);
    assert.deepEqual(other.events, []);
  }
});
