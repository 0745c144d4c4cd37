// The device store: IndexedDB "quenbrook-offline". Each route's data for
// offline driving lives in `routes`; `outbox` and `gps_log` hold writes and
// fixes waiting for the cloud. Every operation opens the database, runs one
// transaction and closes it, so pages and tabs never hold it open.

export const DB_NAME = 'quenbrook-offline';
export const DB_VERSION = 3;

function openDb(indexedDb = globalThis.indexedDB) {
  return new Promise((resolve, reject) => {
    if (!indexedDb) {
      reject(new Error('This browser has no device store (IndexedDB).'));
      return;
    }
    const request = indexedDb.open(DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains('routes')) db.createObjectStore('routes', { keyPath: 'routeNumber' });
      if (!db.objectStoreNames.contains('outbox')) db.createObjectStore('outbox', { keyPath: 'seq', autoIncrement: true });
      if (!db.objectStoreNames.contains('gps_log')) {
        db.createObjectStore('gps_log', { keyPath: 'fixId' }).createIndex('sessionId', 'sessionId', { unique: false });
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('The device store is held by an older version of this page.'));
  });
}

async function run(storeName, mode, work) {
  const db = await openDb();
  try {
    return await new Promise((resolve, reject) => {
      const tx = db.transaction(storeName, mode);
      let result;
      const request = work(tx.objectStore(storeName));
      if (request) request.onsuccess = () => (result = request.result);
      tx.oncomplete = () => resolve(result);
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error ?? new Error('device store transaction aborted'));
    });
  } finally {
    db.close();
  }
}

// The outbox: rows waiting for the cloud, drained first in, first out.
// A queued row belongs to the run in its `id` (session rows) or its
// `session_id` (every other table).
export const outboxSessionOf = (item) => (item?.table === 'map_route_sessions' ? item?.row?.id : item?.row?.session_id) ?? null;

export function enqueueOutbox(table, row) {
  return run('outbox', 'readwrite', (store) => store.add({ table, row, queuedAt: Date.now() }));
}

export async function getOutboxItems() {
  return (await run('outbox', 'readonly', (store) => store.getAll())) ?? [];
}

// One transaction: either every item goes or none does.
export function deleteOutboxItems(seqs) {
  if (!seqs?.length) return Promise.resolve();
  return run('outbox', 'readwrite', (store) => {
    for (const seq of seqs) store.delete(seq);
  });
}

export async function outboxCount() {
  return (await run('outbox', 'readonly', (store) => store.count())) ?? 0;
}

export async function outboxCountForSession(id) {
  if (!id) return 0;
  return (await getOutboxItems()).filter((item) => outboxSessionOf(item) === id).length;
}

export async function outboxCountExceptSession(id) {
  return (await getOutboxItems()).filter((item) => !id || outboxSessionOf(item) !== id).length;
}

export async function discardOutboxExceptSession(id) {
  const seqs = (await getOutboxItems()).filter((item) => outboxSessionOf(item) !== id).map((item) => item.seq);
  await deleteOutboxItems(seqs);
  return seqs.length;
}

// The GPS log: every recorded fix, kept on the device for good. Written
// before any network attempt, so a fix the cloud never got is still here.
export function appendGpsLog(sessionId, row) {
  if (!row || row.id === null || row.id === undefined || row.id === '') {
    return Promise.reject(new Error('appendGpsLog requires a row with a client id'));
  }
  const entry = { fixId: String(row.id), sessionId: sessionId ?? null, recordedAt: row.recorded_at ?? null, row };
  return run('gps_log', 'readwrite', (store) => store.put(entry));
}

export async function gpsLogCount(sessionId) {
  if (!sessionId) return 0;
  return (await run('gps_log', 'readonly', (store) => store.index('sessionId').count(sessionId))) ?? 0;
}

export function saveRouteOffline(routeNumber, { waypoints = null, meta = null, osrmResponse = null } = {}) {
  const record = { routeNumber: Number(routeNumber), waypoints, meta, osrmResponse, syncedAt: Date.now() };
  return run('routes', 'readwrite', (store) => store.put(record));
}

export async function loadRouteOffline(routeNumber) {
  return (await run('routes', 'readonly', (store) => store.get(Number(routeNumber)))) ?? null;
}

export function clearRouteOffline(routeNumber) {
  return run('routes', 'readwrite', (store) => store.delete(Number(routeNumber)));
}

export async function getOfflineStatus(routeNumber) {
  const record = await loadRouteOffline(routeNumber);
  return {
    hasWaypoints: Array.isArray(record?.waypoints) && record.waypoints.length > 0,
    hasOsrm: Boolean(record?.osrmResponse),
    hasMeta: Boolean(record?.meta),
    syncedAt: record?.syncedAt ?? null,
  };
}
