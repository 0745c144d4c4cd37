import { test } from 'node:test';
import assert from 'node:assert/strict';
import { syncProgressView, syncErrorText, syncAreaHtml } from '../../web/admin/route-sync-area.js';
import { createSyncDebug, formatDiagnostics, MAX_ATTEMPTS, MAX_EVENTS } from '../../web/admin/route-sync-debug.js';

test('sync progress labels: a trailing done/total drives the bar', () => {
  const cases = [
    ['Caching tiles 3/12', { percent: 25, text: '25% · Caching tiles', done: false }],
    ['Caching tiles 12/12', { percent: 100, text: '100% · Caching tiles', done: true }],
    ['Caching photos 1/1', { percent: 100, text: 'Caching photos', done: true }],
    ['Caching photos 0/0', { percent: 0, text: 'Caching photos', done: false }],
    ['Caching tiles 2/3', { percent: 67, text: '67% · Caching tiles', done: false }],
    ['Computing route…', { percent: 0, text: 'Computing route…', done: false }],
    ['Route 3/4 of the day', { percent: 0, text: 'Route 3/4 of the day', done: false }],
    [null, { percent: 0, text: '', done: false }],
  ];
  for (const [label, want] of cases) assert.deepEqual(syncProgressView(label), want, String(label));
});

test('sync failures read as one line that points at the diagnostics', () => {
  assert.equal(syncErrorText(new Error('OSRM unreachable: boom')), 'Error: OSRM unreachable: boom (Shift+D for details)');
  assert.equal(syncErrorText({ ok: false, reason: 'No waypoints published' }), 'Error: No waypoints published (Shift+D for details)');
  assert.equal(syncErrorText({ ok: false }), 'Error: unknown (Shift+D for details)');
});

test('the sync area escapes what it shows', () => {
  const html = syncAreaHtml(4, { kind: 'error', percent: 0, text: 'Error: <img src=x onerror=alert(1)>' });
  assert.ok(!html.includes('<img'));
  assert.match(syncAreaHtml(4), /SYNC TO DEVICE/);
  assert.match(syncAreaHtml(4, { kind: 'button', note: '<b>x</b>' }), /&lt;b&gt;x&lt;\/b&gt;.*>SYNC</s);
});

function clock() {
  let t = Date.UTC(2027, 0, 15, 8, 30, 0, 0);
  return () => new Date((t += 5));
}

test('diagnostics keep the last 20 attempts and the last 400 events', () => {
  const debug = createSyncDebug({ now: clock() });
  for (let i = 1; i <= MAX_ATTEMPTS + 1; i += 1) {
    debug.startAttempt({ routeNumber: i });
    debug.finishAttempt({ ok: true });
  }
  assert.equal(debug.attempts.length, MAX_ATTEMPTS);
  assert.equal(debug.attempts[0].routeNumber, 2, 'the 21st attempt dropped the first');
  debug.clear();
  debug.startAttempt({ routeNumber: 7 });
  for (let i = 1; i < MAX_EVENTS; i += 1) debug.push('progress', `step ${i}`);
  assert.equal(debug.log.length, MAX_EVENTS);
  assert.equal(debug.log[0].kind, 'start');
  debug.push('progress', 'step 400');
  assert.equal(debug.log.length, MAX_EVENTS, 'the 401st event dropped the oldest');
  assert.equal(debug.log[0].data, 'step 1');
  assert.equal(debug.log.at(-1).data, 'step 400');
  assert.equal(debug.current.events.length, MAX_EVENTS + 1, "an attempt keeps its own events");
});

test('diagnostics text: environment, the last attempt with its error, recent events', () => {
  const env = { version: '4.176', href: 'quenbrook://localhost/admin/', online: false, serviceWorker: 'unsupported',
    inHost: true, userAgent: 'UA', syncingRoutes: [] };
  const debug = createSyncDebug({ now: clock() });
  assert.match(formatDiagnostics(debug, env), /== LAST SYNC ATTEMPT ==\n\(no sync attempts this session\)\n\n== RECENT EVENTS ==\n\(empty\)$/);
  debug.startAttempt({ routeNumber: 3, online: true, serviceWorker: false, inHost: true });
  debug.push('progress', 'Caching tiles 1/2');
  let text = formatDiagnostics(debug, { ...env, syncingRoutes: [3] });
  assert.match(text, /^== ENVIRONMENT ==\napp: +quenbrook admin v4\.176\n/);
  assert.match(text, /syncing now: +3/);
  assert.match(text, /duration: +in-flight/);
  const boom = new Error('IndexedDB save failed: quota');
  debug.recordError(boom);
  text = formatDiagnostics(debug, env);
  assert.match(text, /route: +3\nstarted: +08:30:00\.005\nfinished: +08:30:00\.025\nduration: +20 ms/);
  assert.ok(text.includes(boom.stack));
  assert.match(text, /08:30:00\.015 progress Caching tiles 1\/2/);
  assert.match(text, /08:30:00\.020 error    IndexedDB save failed: quota/);
  // Every label of a section starts its value in one column.
  const env0 = text.split('\n\n')[0].split('\n').slice(1);
  assert.equal(new Set(env0.map((l) => l.search(/: +\S/) + l.match(/: +/)[0].length)).size, 1);
});

test('a finished attempt records the result and a success or failure event', () => {
  const debug = createSyncDebug({ now: clock() });
  debug.startAttempt({ routeNumber: 1 });
  debug.finishAttempt({ ok: false, reason: 'Only cached 5/10 tiles', partial: true, tileResult: { done: 5, total: 10 } });
  assert.deepEqual(debug.log.at(-1).kind, 'failure');
  assert.deepEqual(debug.log.at(-1).data, { reason: 'Only cached 5/10 tiles', tileResult: { done: 5, total: 10 }, rerouteResult: null, partial: true });
  assert.equal(debug.current, null);
  assert.match(formatDiagnostics(debug, { version: 'x', syncingRoutes: [] }), /"partial": true/);
});
