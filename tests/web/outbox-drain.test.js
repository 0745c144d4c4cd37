// The outbox drain against a recording client: what is sent, in which
// order and batches, what is deleted from the queue and what stays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  classifyWriteError,
  createOutboxDrainer,
  drainLocationBuffer,
  drainOutbox,
  flushOrQueue,
  groupOutboxByTable,
  latestRowPerId,
  parseLocationBuffer,
  shouldUpsertTable,
  writeOptionsFor,
} from '../../web/shared/outbox-drain.js';

const RLS = { code: '42501', message: 'new row violates row-level security policy for table "map_waypoint_pickup_events"' };
const NO_GRANT = { code: '42501', message: 'permission denied for table map_truck_locations' };
const DUP = { code: '23505', message: 'duplicate key value violates unique constraint "map_truck_locations_pkey"' };
const DOWN = { code: '', message: 'TypeError: Failed to fetch' };

// answer(table, rows, callIndex) → an error, null, or throws.
function recordingClient(answer = () => null) {
  const calls = [];
  return {
    calls,
    from(table) {
      const send = (method) => async (rows, options) => {
        calls.push({ table, method, options, ids: rows.map((r) => r.id) });
        const error = answer(table, rows, calls.length - 1);
        return { data: null, error };
      };
      return { insert: send('insert'), upsert: send('upsert') };
    },
  };
}

function memoryOutbox(items) {
  let queue = items.map((item, i) => ({ seq: i + 1, queuedAt: 0, ...item }));
  return {
    getOutboxItems: async () => queue.slice(),
    deleteOutboxItems: async (seqs) => {
      const gone = new Set(seqs);
      queue = queue.filter((i) => !gone.has(i.seq));
    },
    ids: (table) => queue.filter((i) => !table || i.table === table).map((i) => i.row.id),
  };
}

const quietLog = () => {
  const lines = [];
  return { lines, warn: (...a) => lines.push(['warn', ...a].join(' ')), info: (...a) => lines.push(['info', ...a].join(' ')) };
};
const rows = (table, prefix, n) => Array.from({ length: n }, (_, i) => ({ table, row: { id: `${prefix}${i}` } }));
const interleave = (...lists) => {
  const out = [];
  for (let i = 0; i < Math.max(...lists.map((l) => l.length)); i += 1) for (const l of lists) if (l[i]) out.push(l[i]);
  return out;
};

test('write modes: sessions replace, fixes and pickups are written once', () => {
  assert.deepEqual(writeOptionsFor('map_route_sessions'), { method: 'upsert', options: { onConflict: 'id' } });
  assert.deepEqual(writeOptionsFor('map_truck_locations'), { method: 'upsert', options: { onConflict: 'id', ignoreDuplicates: true } });
  assert.deepEqual(writeOptionsFor('map_waypoint_pickup_events'), { method: 'upsert', options: { onConflict: 'id', ignoreDuplicates: true } });
  assert.deepEqual(writeOptionsFor('map_trip_log'), { method: 'insert', options: undefined });
  assert.deepEqual(['map_route_sessions', 'map_truck_locations', 'map_waypoint_pickup_events'].map(shouldUpsertTable), [true, true, false]);
  const groups = groupOutboxByTable([{ table: 'b', seq: 1 }, { table: 'a', seq: 2 }, { table: 'b', seq: 3 }]);
  assert.deepEqual([...groups].map(([t, items]) => [t, items.map((i) => i.seq)]), [['b', [1, 3]], ['a', [2]]]);
});

test('error kinds', () => {
  const cases = [[null, 'ok'], [DUP, 'stored'], [RLS, 'refused'], [NO_GRANT, 'failed'], [DOWN, 'failed'], [{ code: '22P02', message: 'invalid input syntax for type uuid' }, 'failed']];
  for (const [error, expected] of cases) assert.equal(classifyWriteError(error), expected, JSON.stringify(error));
});

test('per table, batches of 200 in queue order, tables in order of first appearance', async () => {
  const outbox = memoryOutbox(interleave(rows('map_truck_locations', 'f', 450), rows('map_waypoint_pickup_events', 'p', 3)));
  const client = recordingClient();
  const log = quietLog();
  const result = await drainOutbox({ supabase: client, ...outbox, log });
  assert.deepEqual(result, { flushed: 453, remaining: 0, dropped: 0 });
  assert.deepEqual(client.calls.map((c) => [c.table, c.ids.length]), [
    ['map_truck_locations', 200],
    ['map_truck_locations', 200],
    ['map_truck_locations', 50],
    ['map_waypoint_pickup_events', 3],
  ]);
  assert.deepEqual(client.calls.flatMap((c) => (c.table === 'map_truck_locations' ? c.ids : [])), rows('x', 'f', 450).map((r) => r.row.id));
  assert.deepEqual(outbox.ids(), []);
  assert.ok(log.lines.includes('info Flushed 453 queued row(s) from outbox.'));
});

test('a failed batch stops only its table; its later rows stay queued in order', async () => {
  const outbox = memoryOutbox([...rows('map_waypoint_pickup_events', 'p', 5), ...rows('map_truck_locations', 'f', 5), { table: 'map_route_sessions', row: { id: 's' } }]);
  // The pickups' second batch fails; fixes and the session still go.
  const client = recordingClient((table, batch) => (table === 'map_waypoint_pickup_events' && batch[0].id === 'p2' ? DOWN : null));
  const log = quietLog();
  const result = await drainOutbox({ supabase: client, ...outbox, batchSize: 2, log });
  assert.deepEqual(result, { flushed: 8, remaining: 3, dropped: 0 });
  assert.deepEqual(outbox.ids(), ['p2', 'p3', 'p4']);
  assert.equal(client.calls.filter((c) => c.table === 'map_waypoint_pickup_events').length, 2, 'no batch after the failed one');
  assert.ok(log.lines.some((l) => l.startsWith('warn drainOutbox: map_waypoint_pickup_events batch failed (will retry): TypeError: Failed to fetch')));

  // The next round sends the held rows, first the failed batch again.
  const retry = recordingClient();
  assert.deepEqual(await drainOutbox({ supabase: retry, ...outbox, batchSize: 2, log }), { flushed: 3, remaining: 0, dropped: 0 });
  assert.deepEqual(retry.calls.map((c) => c.ids), [['p2', 'p3'], ['p4']]);
});

test('a run started and ended offline: its rows go as one, the end, and both leave the queue', async () => {
  const start = { id: 's', ended_at: null };
  const end = { id: 's', ended_at: '2026-01-15T12:00:00.000Z' };
  const outbox = memoryOutbox([
    { table: 'map_route_sessions', row: start },
    ...rows('map_truck_locations', 'f', 2),
    { table: 'map_route_sessions', row: end },
  ]);
  // As the database answers an upsert that names one row twice.
  const sent = [];
  const client = recordingClient((table, batch) => {
    if (new Set(batch.map((r) => r.id)).size < batch.length) return { code: '21000', message: 'ON CONFLICT DO UPDATE command cannot affect row a second time' };
    if (table === 'map_route_sessions') sent.push(...batch);
    return null;
  });
  assert.deepEqual(await drainOutbox({ supabase: client, ...outbox, log: quietLog() }), { flushed: 4, remaining: 0, dropped: 0 });
  assert.deepEqual(sent, [end]);
  assert.deepEqual(latestRowPerId([{ id: 1, v: 'a' }, { v: 'no id' }, { id: 2 }, { id: 1, v: 'b' }]), [{ v: 'no id' }, { id: 2 }, { id: 1, v: 'b' }]);
});

test('a thrown write is a failed batch, not a failed drain', async () => {
  const outbox = memoryOutbox([...rows('map_truck_locations', 'f', 2), ...rows('map_route_sessions', 's', 1)]);
  const client = recordingClient((table) => {
    if (table === 'map_truck_locations') throw new Error('socket hang up');
    return null;
  });
  assert.deepEqual(await drainOutbox({ supabase: client, ...outbox, log: quietLog() }), { flushed: 1, remaining: 2, dropped: 0 });
  assert.deepEqual(outbox.ids(), ['f0', 'f1']);
});

test('already stored rows count as delivered, without losing their batch neighbours', async () => {
  const stored = new Set(['f1']);
  // The cloud refuses a whole batch that holds a stored row.
  const client = recordingClient((table, batch) => (batch.some((r) => stored.has(r.id)) ? DUP : (batch.forEach((r) => stored.add(r.id)), null)));
  const outbox = memoryOutbox(rows('map_trip_log', 'f', 3));
  assert.deepEqual(await drainOutbox({ supabase: client, ...outbox, log: quietLog() }), { flushed: 3, remaining: 0, dropped: 0 });
  assert.deepEqual([...stored].sort(), ['f0', 'f1', 'f2'], 'the neighbours were written one by one');
  assert.deepEqual(client.calls.map((c) => c.ids), [['f0', 'f1', 'f2'], ['f0'], ['f1'], ['f2']]);
});

test('a row refused by row-level security is dropped with a log line; a missing grant keeps the queue', async () => {
  const refused = new Set(['p1']);
  const client = recordingClient((table, batch) => (batch.some((r) => refused.has(r.id)) ? RLS : null));
  const outbox = memoryOutbox([...rows('map_waypoint_pickup_events', 'p', 3), ...rows('map_truck_locations', 'f', 1)]);
  const log = quietLog();
  assert.deepEqual(await drainOutbox({ supabase: client, ...outbox, log }), { flushed: 3, remaining: 0, dropped: 1 });
  assert.ok(log.lines.some((l) => l.includes('map_waypoint_pickup_events row refused by row-level security, dropped') && l.includes('"p1"')));

  // Signed out: every write lacks the grant. Nothing is dropped.
  const signedOut = memoryOutbox(rows('map_truck_locations', 'f', 3));
  const result = await drainOutbox({ supabase: recordingClient(() => NO_GRANT), ...signedOut, log: quietLog() });
  assert.deepEqual(result, { flushed: 0, remaining: 3, dropped: 0 });
  assert.deepEqual(signedOut.ids(), ['f0', 'f1', 'f2']);
});

test('row by row after a duplicate, a real failure still holds the rest in order', async () => {
  const client = recordingClient((table, batch) => {
    if (batch.length > 1) return DUP;
    return batch[0].id === 'f1' ? DUP : batch[0].id === 'f2' ? DOWN : null;
  });
  const outbox = memoryOutbox(rows('map_truck_locations', 'f', 5));
  assert.deepEqual(await drainOutbox({ supabase: client, ...outbox, batchSize: 4, log: quietLog() }), { flushed: 2, remaining: 3, dropped: 0 });
  assert.deepEqual(outbox.ids(), ['f2', 'f3', 'f4']);
});

test('missing arguments and an empty queue', async () => {
  await assert.rejects(drainOutbox({ getOutboxItems: async () => [] }), { message: 'drainOutbox requires supabase, getOutboxItems, and deleteOutboxItems' });
  const client = recordingClient();
  assert.deepEqual(await drainOutbox({ supabase: client, ...memoryOutbox([]) }), { flushed: 0, remaining: 0, dropped: 0 });
  assert.equal(client.calls.length, 0);
});

test('the page drain: one at a time, nothing offline, a failure keeps the count', async () => {
  let release;
  let offline = false;
  let calls = 0;
  const log = quietLog();
  const drainNow = createOutboxDrainer({
    drain: () => {
      calls += 1;
      if (calls === 2) return Promise.reject(new Error('store closed'));
      return new Promise((resolve) => (release = () => resolve({ flushed: 4, remaining: 0 })));
    },
    isOffline: () => offline,
    countQueued: async () => 4,
    log,
  });
  const first = drainNow();
  assert.deepEqual(await drainNow(), { flushed: 0, remaining: 4 }, 'a second drain while one runs');
  release();
  assert.deepEqual(await first, { flushed: 4, remaining: 0 });
  assert.deepEqual(await drainNow(), { flushed: 0, remaining: 4 });
  assert.ok(log.lines.some((l) => l.startsWith('warn drainOutbox failed (will retry):')));
  offline = true;
  assert.deepEqual(await drainNow(), { flushed: 0, remaining: 4 });
  assert.equal(calls, 2);
});

test('host buffer: unreadable lines skipped, cleared when all delivered, "already stored" is delivered', async () => {
  const text = '{"id":"a"}\n\n  {"id":"b"}  \n{broken\n[1]\n{"id":"c"}\n';
  assert.deepEqual(parseLocationBuffer(text).rows.map((r) => r.id), ['a', 'b', 'c']);
  assert.equal(parseLocationBuffer(text).skipped, 2);

  const drain = async (answer, bufferText = text) => {
    let cleared = false;
    const client = recordingClient(answer);
    const result = await drainLocationBuffer({ supabase: client, readBuffer: async () => bufferText, clearBuffer: async () => (cleared = true), batchSize: 2, log: quietLog() });
    return { ...result, cleared, calls: client.calls };
  };
  const ok = await drain(() => null);
  assert.deepEqual([ok.inserted, ok.cleared, ok.calls.map((c) => c.ids)], [3, true, [['a', 'b'], ['c']]]);
  assert.equal(ok.calls[0].table, 'map_truck_locations');
  // The first send arrived but its answer was lost: the same rows again.
  const again = await drain((table, batch) => (batch.length > 1 || batch[0].id !== 'c' ? DUP : null));
  assert.deepEqual([again.inserted, again.cleared], [3, true]);
  const down = await drain((table, batch) => (batch[0].id === 'c' ? DOWN : null));
  assert.deepEqual([down.inserted, down.kept, down.cleared], [2, true, false]);
  const blank = await drain(() => null, '  \n');
  assert.deepEqual([blank.calls.length, blank.cleared], [0, false]);
  const junk = await drain(() => null, '{nope\n');
  assert.deepEqual([junk.calls.length, junk.cleared], [0, true]);
});

test('one row: sent online, queued offline or after a failed write, a failed queue write logged', async () => {
  const queued = [];
  const enqueueOutbox = async (table, row) => queued.push([table, row.id]);
  const send = (answer, offline = false, enqueue = enqueueOutbox) => {
    const client = recordingClient(answer);
    const log = { lines: [], warn: (...a) => log.lines.push(a.join(' ')), error: (...a) => log.lines.push(a.join(' ')) };
    return flushOrQueue({ supabase: client, enqueueOutbox: enqueue, isOffline: () => offline, table: 'map_waypoint_pickup_events', row: { id: 'p1' }, log }).then((r) => ({
      result: r,
      calls: client.calls,
      log: log.lines,
    }));
  };
  const online = await send(() => null);
  assert.deepEqual([online.result, online.calls[0].method, online.calls[0].options, queued.length], ['sent', 'upsert', { onConflict: 'id', ignoreDuplicates: true }, 0]);
  assert.equal((await send(() => DUP)).result, 'sent', 'the cloud already has it');
  const offline = await send(() => null, true);
  assert.deepEqual([offline.result, offline.calls.length, queued], ['queued', 0, [['map_waypoint_pickup_events', 'p1']]]);
  const failed = await send(() => DOWN);
  assert.deepEqual([failed.result, failed.log], ['queued', ['map_waypoint_pickup_events upsert failed; queued offline: TypeError: Failed to fetch']]);
  const full = Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' });
  const lost = await send(() => DOWN, false, async () => {
    throw full;
  });
  assert.equal(lost.result, 'lost');
  assert.match(lost.log[1], /^Queuing a row for map_waypoint_pickup_events failed; it is not stored on this device: QuotaExceededError/);
});
