// Run sessions: continuing a stored run, closing forgotten ones, the cloud
// row and which tab records. Times are local clock times, so the day rules
// hold in any time zone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  addPickupToSession,
  applySessionClaim,
  buildSessionRow,
  claimFromBroadcast,
  claimFromStorage,
  expireStaleSession,
  isSessionIdle,
  newRunSession,
  parseStoredSession,
  SESSION_KEY,
  sessionClaimMessage,
  startRunSession,
} from '../../web/shared/run-session.js';

const local = (day, h, m = 0) => new Date(2026, 0, day, h, m).getTime();
const iso = (ms) => new Date(ms).toISOString();
const run = (over = {}) => ({
  ...newRunSession({ id: 'run-1', driverId: 'd1', truckId: 't1', routeNumber: 5, isSimulation: false, sessionType: 'normal', plannedStops: 12, nowMs: local(15, 8) }),
  ...over,
});
const go = (stored, nowMs, over = {}) =>
  startRunSession({ stored, driverId: 'd1', truckId: 't1', routeNumber: 5, isSimulation: false, sessionType: 'normal', plannedStops: 12, nowMs, newId: () => 'run-2', ...over });

test('GO after a reload continues the stored run on the same day within 6 h', () => {
  const started = go(run(), local(15, 13, 59));
  assert.deepEqual([started.session.id, started.resumed, started.abandoned], ['run-1', true, null]);
  assert.equal(started.session.last_activity_at, iso(local(15, 13, 59)));
  assert.equal(go(run(), local(15, 10), { driverId: 'someone-else' }).resumed, true, 'the driver is not compared');
  assert.equal(go(run({ session_type: undefined }), local(15, 10)).resumed, true, 'no type means a normal run');
});

test('GO starts a new run and abandons the stored one when it does not fit', () => {
  const cases = [
    ['six hours later', run(), local(15, 14), {}],
    ['the next day', run(), local(16, 7), {}],
    ['another truck', run(), local(15, 9), { truckId: 't2' }],
    ['another route', run(), local(15, 9), { routeNumber: 7 }],
    ['a capture run', run(), local(15, 9), { sessionType: 'order_capture' }],
    ['an unreadable start', run({ started_at: 'soon' }), local(15, 9), {}],
  ];
  for (const [what, stored, nowMs, over] of cases) {
    const started = go(stored, nowMs, over);
    assert.equal(started.session.id, 'run-2', what);
    assert.equal(started.resumed, false, what);
    assert.deepEqual([started.abandoned.id, started.abandoned.end_reason, started.abandoned.ended_at], ['run-1', 'abandoned', iso(nowMs)], what);
  }
  const ended = go(run({ ended_at: iso(local(15, 9)), end_reason: 'completed' }), local(15, 10));
  assert.deepEqual([ended.session.id, ended.abandoned], ['run-2', null], 'an ended run is never reopened nor ended again');
  assert.equal(go(null, local(15, 9), { driverId: null, truckId: null }), null, 'no driver and no truck: no run');
});

test('a new run: counters at zero, planned stops, identity from the address', () => {
  const s = go(null, local(15, 9), { routeNumber: null, isSimulation: true, plannedStops: 7 }).session;
  assert.deepEqual(
    [s.id, s.route_number, s.is_simulation, s.total_stops_planned, s.stops_serviced, s.gps_fix_count, s.ended_at, s.started_at],
    ['run-2', null, true, 7, 0, 0, null, iso(local(15, 9))],
  );
});

test('a forgotten run at start-up: kept, auto-closed at its last activity, or abandoned', () => {
  const cases = [
    ['fresh', run({ last_activity_at: iso(local(15, 11)) }), local(15, 12), 'keep', null, null],
    ['idle since 14:00, found at 20:00', run({ started_at: iso(local(15, 13)), last_activity_at: iso(local(15, 14)) }), local(15, 20), 'auto_close', 'auto_closed', local(15, 14)],
    ['started 23:50, found 00:10', run({ started_at: iso(local(15, 23, 50)), last_activity_at: iso(local(15, 23, 55)) }), local(16, 0, 10), 'auto_close', 'auto_closed', local(15, 23, 55)],
    ['busy but 6 h old', run({ started_at: iso(local(15, 6)), last_activity_at: iso(local(15, 11, 59)) }), local(15, 12), 'abandon', 'abandoned', local(15, 12)],
    ['no activity time: its start counts', run({ started_at: iso(local(15, 6)), last_activity_at: undefined }), local(15, 11, 30), 'auto_close', 'auto_closed', local(15, 6)],
  ];
  for (const [what, stored, nowMs, action, reason, endedAt] of cases) {
    const verdict = expireStaleSession(stored, nowMs);
    assert.equal(verdict.action, action, what);
    assert.equal(verdict.closed?.end_reason ?? null, reason, what);
    assert.equal(verdict.closed?.ended_at ?? null, endedAt === null ? null : iso(endedAt), what);
  }
  const garbled = expireStaleSession(run({ started_at: 'x', last_activity_at: 'y' }), local(15, 9));
  assert.deepEqual([garbled.action, garbled.wentIdle, garbled.closed.ended_at], ['auto_close', true, iso(local(15, 9))], 'unreadable times: idle, ended now rather than 1970');
  assert.equal(expireStaleSession(run({ ended_at: iso(local(15, 9)) }), local(16, 9)), null);
  assert.equal(expireStaleSession(null, local(16, 9)), null);
});

test('the idle watchdog: five hours without a fix', () => {
  const s = run({ last_activity_at: iso(local(15, 9)) });
  assert.equal(isSessionIdle(s, local(15, 13, 59)), false);
  assert.equal(isSessionIdle(s, local(15, 14)), true);
  assert.equal(isSessionIdle({ ...s, ended_at: iso(local(15, 10)) }, local(15, 20)), false);
});

test('the cloud row: no device-only fields, defaults, distance in whole metres', () => {
  const row = buildSessionRow(addPickupToSession(run({ distance_meters: 1234.6, session_type: undefined, notes: undefined }), { extra_gallons: 23 }));
  assert.equal('last_activity_at' in row, false);
  assert.deepEqual(
    [row.session_type, row.distance_meters, row.stops_serviced, row.total_extra_gallons, row.notes, row.ended_at],
    ['normal', 1235, 1, 23, '', null],
  );
  assert.equal(buildSessionRow({ id: 'r', started_at: 's', gps_fix_count: NaN }).gps_fix_count, 0);
});

test('the stored copy reads back or is ignored', () => {
  const s = run();
  assert.deepEqual(parseStoredSession(JSON.stringify(s)), s);
  for (const bad of [null, '', '{', '[]', '{"id":""}', '"run-1"']) assert.equal(parseStoredSession(bad), null, String(bad));
});

test('tab coordination: the tab that starts or resumes a run is the only recorder', () => {
  const me = { tabId: 'tab-a', currentSessionId: 'run-1' };
  const cases = [
    ['my own claim echoed', claimFromBroadcast(sessionClaimMessage('tab-a', 'run-1')), me, null],
    ['another tab resumed my run', claimFromBroadcast(sessionClaimMessage('tab-b', 'run-1')), me, { leader: false, dropSession: false }],
    ['another tab started another run', claimFromBroadcast(sessionClaimMessage('tab-b', 'run-2')), me, { leader: false, dropSession: true }],
    ['a claim while I have no run', claimFromBroadcast(sessionClaimMessage('tab-b', 'run-2')), { tabId: 'tab-a', currentSessionId: null }, { leader: false, dropSession: false }],
    ['the recorder saving my run', claimFromStorage(SESSION_KEY, JSON.stringify(run())), me, null],
    ['another run stored', claimFromStorage(SESSION_KEY, JSON.stringify(run({ id: 'run-2' }))), me, { leader: false, dropSession: true }],
    ['unreadable stored value', claimFromStorage(SESSION_KEY, '{oops'), me, null],
    ['the key removed', claimFromStorage(SESSION_KEY, null), me, null],
    ['another key', claimFromStorage('quenbrook_theme', JSON.stringify(run({ id: 'run-2' }))), me, null],
    ['another message', claimFromBroadcast({ type: 'hello', sessionId: 'run-2' }), me, null],
  ];
  for (const [what, claim, tab, expected] of cases) assert.deepEqual(applySessionClaim(tab, claim), expected, what);
});
