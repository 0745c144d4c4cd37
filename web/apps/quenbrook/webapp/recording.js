// The run's trail and every write of run data: fixes go to the device's GPS
// log first, then to the cloud or the outbox; the outbox (and, inside the
// host, the host's location buffer) drains on start-up, on reconnection
// and on a heartbeat.
import { createRunRecorder } from '../../../shared/location-recording.js';
import { createOutboxDrainer, drainLocationBuffer, drainOutbox, flushOrQueue } from '../../../shared/outbox-drain.js';
import { appendGpsLog, deleteOutboxItems, enqueueOutbox, getOutboxItems, outboxCount } from '../../../shared/offline-store.js';
import { makeDeviceId } from '../../../shared/device-id.js';
import { isDesktopHost } from '../../../shared/gps.js';
import { IS_CAPTURE, state } from './state.js';
import { onAcceptedFix, lastAcceptedFix } from './position.js';

export const FIRST_DRAIN_DELAY_MS = 4000;
export const DRAIN_HEARTBEAT_MS = 20000;

let db = null;
const isOffline = () => navigator.onLine === false;

// The local mirror of the open run; a full or missing storage only costs
// the resume after a reload.
let saveMirror = () => {};
export const setSessionMirror = (fn) => {
  saveMirror = fn;
};

export const recorder = createRunRecorder({
  newId: () => makeDeviceId(),
  appendGpsLog,
  saveSession: (session) => saveMirror(session),
  writeRow,
});

// A run is active while a route runs or a capture recording is on.
let captureRecording = () => false;
export const setCaptureRecording = (fn) => {
  captureRecording = fn;
};
const runActive = () => state.routeStarted || captureRecording();

// Records the fix at once (GO, completion, reconnection), unthinned.
export function recordNow(fix = lastAcceptedFix()) {
  if (!fix) return Promise.resolve(null);
  return recorder.record(fix, Date.now());
}

const drainOnce = createOutboxDrainer({
  drain: () => drainOutbox({ supabase: db, getOutboxItems, deleteOutboxItems }),
  isOffline,
  countQueued: () => outboxCount().catch(() => 0),
});

// A drain asked for while one runs goes again right after it, so a row
// queued meanwhile is not left for the heartbeat.
let draining = null;
let drainAgain = false;
export function drainOutboxNow() {
  if (draining) {
    drainAgain = true;
    return draining;
  }
  draining = (async () => {
    try {
      let result;
      do {
        drainAgain = false;
        result = await drainOnce();
      } while (drainAgain && !isOffline());
      return result;
    } finally {
      draining = null;
    }
  })();
  return draining;
}

// Every run row is queued on the device first and sent by the drain, in
// queue order per table: a page closed during a send loses nothing, and a
// run's start row can never arrive after its end row. Only when the device
// store refuses the row is it written directly (and logged if that fails).
export async function writeRow(table, row) {
  try {
    await enqueueOutbox(table, row);
  } catch (e) {
    console.warn('Queuing a row for', table, 'failed, writing it directly:', e?.name ?? '', e?.message ?? e);
    return flushOrQueue({ supabase: db, enqueueOutbox, isOffline, table, row });
  }
  if (db) drainOutboxNow();
  return 'queued';
}

let bufferDraining = false;
export async function drainHostLocationBuffer() {
  if (!isDesktopHost() || !db || bufferDraining || isOffline()) return null;
  bufferDraining = true;
  try {
    const invoke = (command) => window.hostBridge.core.invoke(command, {});
    return await drainLocationBuffer({ supabase: db, readBuffer: () => invoke('read_location_buffer'), clearBuffer: () => invoke('clear_location_buffer') });
  } catch (e) {
    console.warn('drainLocationBuffer failed (will retry next online event):', e?.message ?? e);
    return null;
  } finally {
    bufferDraining = false;
  }
}

async function drainEverything() {
  await Promise.all([drainOutboxNow(), drainHostLocationBuffer()]);
}

export function initRecording(client) {
  db = client;
  onAcceptedFix((fix) => {
    const pending = recorder.maybeRecord(fix, Date.now(), { active: runActive(), capture: IS_CAPTURE });
    pending?.catch?.((e) => console.warn('Recording a position failed:', e));
  });
  window.__quenbrookDrainOutbox = drainOutboxNow;
  if (!db) return;
  window.addEventListener('online', async () => {
    await drainEverything();
    if (state.userLatLng && state.routeStarted) recordNow().catch((e) => console.warn('Recording a position failed:', e));
  });
  setTimeout(() => {
    if (!isOffline()) drainEverything();
  }, FIRST_DRAIN_DELAY_MS);
  setInterval(() => drainOutboxNow(), DRAIN_HEARTBEAT_MS);
}
