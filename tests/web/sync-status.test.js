// Status items and readiness, the progress fill of sync labels, and the
// sync debug record's limits and text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildSyncStatus, configHeader, isPartialTileRun, progressFill, syncedAgoText } from '../../web/shared/sync-status.js';
import { createSyncDebugRecord, syncDebugText } from '../../web/shared/sync-debug-record.js';

const ALL = { hasWaypoints: true, hasOsrm: true, hasMeta: true, syncedAt: 5 };

test('map tiles are ready from ceil(80 %) of the box; 79 % is not', () => {
  const cases = [
    [{ cached: 79, total: 100 }, false, '79/100'],
    [{ cached: 80, total: 100 }, true, '80/100'],
    [{ cached: 80, total: 101 }, false, '80/101'],
    [{ cached: 81, total: 101 }, true, '81/101'],
    [{ cached: 0, total: 0 }, false, '—'],
  ];
  for (const [tileStatus, ok, detail] of cases) {
    const status = buildSyncStatus({ offline: ALL, tileStatus, inHost: false });
    const tiles = status.items.find((i) => i.key === 'tiles');
    assert.deepEqual([tiles.ok, tiles.detail, status.allReady], [ok, detail, ok], JSON.stringify(tileStatus));
    assert.deepEqual(status.missing, ok ? [] : ['Map tiles']);
  }
});

test('every required item decides readiness; the road graph never does', () => {
  const tileStatus = { cached: 10, total: 10 };
  const missing = (offline, extra = {}) => buildSyncStatus({ offline, tileStatus, inHost: true, hasGraph: false, ...extra }).missing;
  assert.deepEqual(missing({ ...ALL, hasWaypoints: false }), ['Waypoints']);
  assert.deepEqual(missing({ ...ALL, hasOsrm: false, hasMeta: false }), ['Directions', 'Route meta']);
  assert.deepEqual(missing(null), ['Waypoints', 'Directions', 'Route meta']);
  const noGraph = buildSyncStatus({ offline: ALL, tileStatus, inHost: true, hasGraph: false });
  assert.equal(noGraph.allReady, true);
  assert.equal(configHeader(noGraph), '● CONFIG READY');
  assert.deepEqual(noGraph.items.map((i) => [i.key, i.label, i.ok]), [
    ['waypoints', 'Waypoints', true],
    ['directions', 'Directions', true],
    ['meta', 'Route meta', true],
    ['tiles', 'Map tiles', true],
    ['reroute', 'Reroute directions', false],
  ]);
  assert.equal(noGraph.syncedAt, 5);
  assert.equal(configHeader(buildSyncStatus({ offline: null, tileStatus, inHost: false })), '○ NEEDS SYNC');
  assert.equal(configHeader(null), '○ CONFIG UNAVAILABLE');
});

test('the partial rule is more than a tenth failed', () => {
  assert.equal(isPartialTileRun({ done: 899, failed: 101, total: 1000 }), true);
  assert.equal(isPartialTileRun({ done: 900, failed: 100, total: 1000 }), false);
  assert.equal(isPartialTileRun({ done: 0, failed: 0, total: 0 }), false);
});

test('progress fill of sync labels', () => {
  const cases = [
    ['Caching tiles 250/1000', 25],
    ['Caching photos 3 / 4', 75],
    ['Caching tiles 7/0', 0],
    ['Caching tiles 12/5', 100],
    ['Synced', 100],
    ['Synced (partial)', 100],
    ['SYNCED', 100],
    ['Saving to device…', 25],
    ['Fetching waypoints…', 25],
    ['Computing route…', 8],
    ['Resolving tile server…', 8],
    ['Building reroute directions…', 8],
    ['OSRM slow, retrying (attempt 2)…', 0],
    [undefined, 0],
  ];
  for (const [label, pct] of cases) assert.equal(progressFill(label), pct, String(label));
});

test('time since the last sync, rounded to minutes', () => {
  assert.equal(syncedAgoText(null, 1e6), 'Never synced');
  assert.equal(syncedAgoText(0, 89_999), 'Synced 1m ago');
  assert.equal(syncedAgoText(0, 90_000), 'Synced 2m ago');
});

test('the debug record keeps 10 attempts and 200 events, and its text shows the last attempt', () => {
  let t = Date.UTC(2026, 0, 15, 10, 0, 0);
  const debug = createSyncDebugRecord(() => (t += 5));
  const env = { product: 'Quenbrook', version: '4.176', location: 'quenbrook://localhost/x', online: false, serviceWorker: 'unsupported', inHost: true, userAgent: 'UA' };
  assert.match(syncDebugText(debug.record, env), /\(no sync attempts this session\)\n\n== RECENT EVENTS ==\n\(empty\)$/);
  for (let i = 0; i < 12; i += 1) {
    const a = debug.start({ routeNumber: i });
    for (let k = 0; k < 20; k += 1) a.progress(`Caching tiles ${k}/20`);
    if (i === 11) a.error(new Error('boom'));
    else a.result({ ok: false, reason: 'Only cached 1/2 tiles', partial: true });
  }
  assert.equal(debug.record.attempts.length, 10);
  assert.equal(debug.record.attempts[0].start.routeNumber, 2);
  assert.equal(debug.record.events.length, 200);
  assert.equal(debug.record.attempts[8].events.at(-1).kind, 'failure');
  assert.deepEqual(debug.record.attempts[8].events.at(-1).data, { reason: 'Only cached 1/2 tiles', tileResult: null, rerouteResult: null, partial: true });
  const text = syncDebugText(debug.record, env);
  assert.match(text, /== LAST SYNC ATTEMPT ==\nroute: 11\n/);
  assert.match(text, /error stack: Error: boom/);
  assert.equal(text.split('== RECENT EVENTS ==\n')[1].split('\n').length, 50);
  const inFlight = debug.start({ routeNumber: 3 });
  inFlight.progress('Computing route…');
  assert.match(syncDebugText(debug.record, env), /finished: in-flight\nduration: in-flight/);
  debug.clear();
  assert.equal(debug.record.attempts.length + debug.record.events.length, 0);
});
