// Sending the device outbox (and the host's location buffer) to the cloud.
// Rows go per table, in queue order, in bounded batches; a failing batch
// holds back only its own table so a table's history is never reordered.
// Every row carries a device-made id, so a batch resent after a lost answer
// is recognised: a row the cloud already has counts as delivered.

export const DRAIN_BATCH_SIZE = 200;
export const UPSERT_ON_ID_TABLES = Object.freeze(['map_route_sessions', 'map_truck_locations']);
// Rows that never change once written: a repeat is skipped, not rewritten.
const WRITE_ONCE_TABLES = new Set(['map_truck_locations', 'map_waypoint_pickup_events']);
const DUPLICATE_KEY = '23505';
const INSUFFICIENT_PRIVILEGE = '42501';

const describe = (error) => error?.message ?? String(error);

export const shouldUpsertTable = (table) => UPSERT_ON_ID_TABLES.includes(table);

// How a table's rows are written: later session rows replace earlier ones;
// write-once rows that are already there are left alone.
export function writeOptionsFor(table) {
  if (WRITE_ONCE_TABLES.has(table)) return { method: 'upsert', options: { onConflict: 'id', ignoreDuplicates: true } };
  if (shouldUpsertTable(table)) return { method: 'upsert', options: { onConflict: 'id' } };
  return { method: 'insert', options: undefined };
}

// One row: written at once when online, else (or when the write fails)
// queued on the device. Answers 'sent', 'queued' or 'lost' (the queue
// write failed too, e.g. a full device store; logged with the table).
// The drain sends queued rows the same way, so a table's write mode lives
// only in `writeOptionsFor`.
export async function flushOrQueue({ supabase, enqueueOutbox, isOffline, table, row, log = console }) {
  if (!isOffline() && supabase) {
    const plan = writeOptionsFor(table);
    let error;
    try {
      ({ error } = await supabase.from(table)[plan.method]([row], plan.options));
    } catch (e) {
      error = { message: e?.message ?? String(e) };
    }
    const kind = classifyWriteError(error);
    if (kind === 'ok' || kind === 'stored') return 'sent';
    log.warn(table, plan.method, 'failed; queued offline:', describe(error));
  }
  try {
    await enqueueOutbox(table, row);
    return 'queued';
  } catch (e) {
    log.error('Queuing a row for', table, 'failed; it is not stored on this device:', e?.name ?? '', e?.message ?? e);
    return 'lost';
  }
}

// Map of table → items in queue order; tables in the order they first appear.
export function groupOutboxByTable(items) {
  const groups = new Map();
  for (const item of items ?? []) {
    if (!groups.has(item.table)) groups.set(item.table, []);
    groups.get(item.table).push(item);
  }
  return groups;
}

// "stored": the cloud has the row (a duplicate key means an earlier send
// arrived). "refused": row-level security will never accept it here, e.g.
// a row queued under another team. A missing grant (signed out) is not a
// refusal: those rows wait for a session.
export function classifyWriteError(error) {
  if (!error) return 'ok';
  if (error.code === DUPLICATE_KEY) return 'stored';
  if (error.code === INSUFFICIENT_PRIVILEGE && /row-level security/i.test(String(error.message ?? ''))) return 'refused';
  return 'failed';
}

// One row per id, the latest in queue order: a run's start and end rows
// queued together would otherwise make the upsert refuse the whole batch
// (a row may not be changed twice in one statement), for ever.
export function latestRowPerId(rows) {
  const at = new Map();
  rows.forEach((row, i) => {
    if (row?.id !== null && row?.id !== undefined) at.set(row.id, i);
  });
  return rows.filter((row, i) => row?.id === null || row?.id === undefined || at.get(row.id) === i);
}

async function write(supabase, table, rows) {
  const { method, options } = writeOptionsFor(table);
  try {
    const { error } = await supabase.from(table)[method](method === 'upsert' ? latestRowPerId(rows) : rows, options);
    return error ?? null;
  } catch (e) {
    return { message: e?.message ?? String(e) };
  }
}


// One batch → { settled, dropped, error }: items the cloud has (or will
// never take) and the error that stopped the rest. A batch refused as a
// whole for a duplicate or a refusal is resent row by row, so one such row
// neither loses nor blocks its neighbours.
async function sendBatch(supabase, table, batch, log) {
  const error = await write(supabase, table, batch.map((i) => i.row));
  const kind = classifyWriteError(error);
  if (kind === 'ok' || (kind === 'stored' && batch.length === 1)) return { settled: batch, dropped: [], error: null };
  if (kind === 'failed') return { settled: [], dropped: [], error };
  if (batch.length === 1) {
    log.warn('drainOutbox:', table, 'row refused by row-level security, dropped:', describe(error), JSON.stringify(batch[0].row));
    return { settled: [], dropped: batch, error: null };
  }
  const settled = [];
  const dropped = [];
  for (const item of batch) {
    const one = await sendBatch(supabase, table, [item], log);
    settled.push(...one.settled);
    dropped.push(...one.dropped);
    if (one.error) return { settled, dropped, error: one.error };
  }
  return { settled, dropped, error: null };
}

async function drainTable(supabase, table, items, { batchSize, deleteOutboxItems, log }) {
  let flushed = 0;
  let dropped = 0;
  for (let i = 0; i < items.length; i += batchSize) {
    const result = await sendBatch(supabase, table, items.slice(i, i + batchSize), log);
    const done = [...result.settled, ...result.dropped];
    if (done.length) await deleteOutboxItems(done.map((item) => item.seq));
    flushed += result.settled.length;
    dropped += result.dropped.length;
    if (result.error) {
      log.warn('drainOutbox:', table, 'batch failed (will retry):', describe(result.error));
      break;
    }
  }
  return { flushed, dropped };
}

export async function drainOutbox({ supabase, getOutboxItems, deleteOutboxItems, batchSize = DRAIN_BATCH_SIZE, log = console } = {}) {
  if (!supabase || typeof getOutboxItems !== 'function' || typeof deleteOutboxItems !== 'function') {
    throw new Error('drainOutbox requires supabase, getOutboxItems, and deleteOutboxItems');
  }
  const items = (await getOutboxItems()) ?? [];
  if (items.length === 0) return { flushed: 0, remaining: 0, dropped: 0 };
  let flushed = 0;
  let dropped = 0;
  for (const [table, tableItems] of groupOutboxByTable(items)) {
    const result = await drainTable(supabase, table, tableItems, { batchSize, deleteOutboxItems, log });
    flushed += result.flushed;
    dropped += result.dropped;
  }
  if (flushed > 0) log.info('Flushed', flushed, 'queued row(s) from outbox.');
  return { flushed, remaining: items.length - flushed - dropped, dropped };
}

// The page's drain: one at a time, nothing while offline, and a failure
// reported as nothing sent (the rows stay queued for the next trigger).
export function createOutboxDrainer({ drain, isOffline, countQueued, log = console }) {
  let running = false;
  return async function drainNow() {
    if (running || isOffline()) return { flushed: 0, remaining: await countQueued() };
    running = true;
    try {
      return await drain();
    } catch (e) {
      log.warn('drainOutbox failed (will retry):', e);
      return { flushed: 0, remaining: await countQueued() };
    } finally {
      running = false;
    }
  };
}

// The host's buffer file: one location row per line; lines that do not
// parse are skipped.
export function parseLocationBuffer(text) {
  const rows = [];
  let skipped = 0;
  for (const line of String(text ?? '').split('\n')) {
    const trimmed = line.trim();
    if (!trimmed) continue;
    try {
      const row = JSON.parse(trimmed);
      if (row && typeof row === 'object' && !Array.isArray(row)) rows.push(row);
      else skipped += 1;
    } catch {
      skipped += 1;
    }
  }
  return { rows, skipped };
}

// Empties the host's location buffer into the cloud. The buffer is cleared
// only when every row is delivered; rows already stored count as delivered,
// so an answer lost once never keeps the buffer for ever.
export async function drainLocationBuffer({ supabase, readBuffer, clearBuffer, batchSize = DRAIN_BATCH_SIZE, log = console }) {
  const text = await readBuffer();
  if (!text || !String(text).trim()) return { inserted: 0, kept: false };
  const { rows, skipped } = parseLocationBuffer(text);
  if (skipped) log.warn('drainLocationBuffer: skipped', skipped, 'unreadable line(s).');
  const table = 'map_truck_locations';
  let inserted = 0;
  for (let i = 0; i < rows.length; i += batchSize) {
    const batch = rows.slice(i, i + batchSize).map((row, k) => ({ seq: i + k, row }));
    const result = await sendBatch(supabase, table, batch, log);
    inserted += result.settled.length;
    if (result.error) {
      log.warn('drainLocationBuffer failed (will retry next online event):', describe(result.error));
      return { inserted, kept: true };
    }
  }
  await clearBuffer();
  if (inserted > 0) log.info('Drained', inserted, 'buffered location row(s).');
  return { inserted, kept: false };
}
