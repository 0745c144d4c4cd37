// The run session on the page: the local mirror, starting or resuming at
// GO, ending, closing forgotten runs (here and on the server) and deciding
// which tab records.
import {
  SESSION_CHANNEL,
  SESSION_IDLE_CHECK_MS,
  SESSION_KEY,
  SERVER_IDLE_HOURS,
  addPickupToSession,
  applySessionClaim,
  autoCloseSession,
  buildSessionRow,
  claimFromBroadcast,
  claimFromStorage,
  expireStaleSession,
  finishSession,
  isSessionIdle,
  parseStoredSession,
  sessionClaimMessage,
  startRunSession,
} from '../../../shared/run-session.js';
import { computeStopsSkipped } from '../../../shared/any-order.js';
import { makeDeviceId } from '../../../shared/device-id.js';
import { IS_CAPTURE, IS_SIMULATION, params } from './state.js';
import { recorder, setSessionMirror, writeRow } from './recording.js';

const TAB_ID = makeDeviceId();
let db = null;
let channel = null;
const isOffline = () => navigator.onLine === false;
const current = () => recorder.state.session;

export function loadLocalSession() {
  try {
    return parseStoredSession(localStorage.getItem(SESSION_KEY));
  } catch {
    return null;
  }
}

export function saveLocalSession(session) {
  try {
    if (session) localStorage.setItem(SESSION_KEY, JSON.stringify(session));
    else localStorage.removeItem(SESSION_KEY);
  } catch {
    // the run goes on from memory
  }
}
setSessionMirror(saveLocalSession);

const persistSessionRow = (session) =>
  writeRow('map_route_sessions', buildSessionRow(session)).catch((e) => console.warn('Writing the run failed:', e));

function setCurrent(session) {
  recorder.state.session = session;
  window.__quenbrookSessionId = session?.id ?? null;
}

function forgetCurrent() {
  saveLocalSession(null);
  setCurrent(null);
}

function applyClaim(claim) {
  const change = applySessionClaim({ tabId: TAB_ID, currentSessionId: current()?.id ?? null }, claim);
  if (!change) return;
  recorder.state.leader = change.leader;
  if (change.dropSession) setCurrent(null);
}

function wireTabs() {
  if (typeof BroadcastChannel === 'function') {
    channel = new BroadcastChannel(SESSION_CHANNEL);
    channel.onmessage = (event) => applyClaim(claimFromBroadcast(event.data));
  }
  window.addEventListener('storage', (event) => applyClaim(claimFromStorage(event.key, event.newValue)));
}

function expireStoredSession() {
  const stored = loadLocalSession();
  const outcome = expireStaleSession(stored, Date.now());
  if (!outcome || outcome.action === 'keep') return;
  persistSessionRow(outcome.closed);
  forgetCurrent();
  const { crossedDay, tooOld, wentIdle } = outcome;
  console.info('Expired stale persisted route session', { crossedDay, tooOld, wentIdle });
}

function watchIdle() {
  setInterval(() => {
    const session = current();
    if (!isSessionIdle(session, Date.now())) return;
    persistSessionRow(autoCloseSession(session, Date.now()));
    forgetCurrent();
    console.info('Auto-closed idle route session');
  }, SESSION_IDLE_CHECK_MS);
}

async function closeStaleOnServer() {
  if (!db || isOffline()) return;
  try {
    const { error } = await db.rpc('map_close_stale_route_sessions', { p_idle_hours: SERVER_IDLE_HOURS });
    if (error) throw error;
  } catch (e) {
    console.warn('map_close_stale_route_sessions failed (non-fatal):', e?.message ?? e);
  }
}

export function initSessionLifecycle(client) {
  db = client;
  wireTabs();
  expireStoredSession();
  watchIdle();
  closeStaleOnServer();
}

// Other open rows of this driver or truck end when a run starts here.
async function closeOtherOpenServerSessions(keepId) {
  if (!db || !keepId || !(params.driverId || params.truckId) || isOffline()) return;
  try {
    let query = db.from('map_route_sessions').select('id').is('ended_at', null);
    if (params.driverId) query = query.eq('driver_id', params.driverId);
    if (params.truckId) query = query.eq('truck_id', params.truckId);
    const { data, error } = await query;
    if (error) throw error;
    const endedAt = new Date().toISOString();
    const others = (data ?? []).map((r) => r.id).filter((id) => id !== keepId);
    const results = await Promise.all(
      others.map((id) => db.from('map_route_sessions').update({ ended_at: endedAt, end_reason: 'abandoned' }).eq('id', id).is('ended_at', null)),
    );
    const failed = results.find((r) => r.error);
    if (failed) throw failed.error;
  } catch (e) {
    console.warn('closeOtherOpenServerSessions failed:', e?.message ?? e);
  }
}

// GO: continue the stored run or start a new one. Answers the session, or
// null when the run is not recorded (no driver and no truck).
export function startSession({ sessionType = IS_CAPTURE ? 'order_capture' : 'normal', plannedStops = null } = {}) {
  const nowMs = Date.now();
  const started = startRunSession({
    stored: current() ?? loadLocalSession(),
    driverId: params.driverId,
    truckId: params.truckId,
    routeNumber: params.routeNumber,
    isSimulation: IS_SIMULATION,
    sessionType,
    plannedStops,
    nowMs,
    newId: () => makeDeviceId(),
  });
  if (!started) return null;
  if (started.abandoned) persistSessionRow(started.abandoned);
  if (!started.resumed) recorder.state.anchor = null;
  recorder.state.identity = { driver_id: params.driverId, truck_id: params.truckId, route_number: params.routeNumber };
  recorder.state.leader = true;
  setCurrent(started.session);
  saveLocalSession(started.session);
  persistSessionRow(started.session);
  channel?.postMessage(sessionClaimMessage(TAB_ID, started.session.id));
  closeOtherOpenServerSessions(started.session.id);
  return started;
}

export function endSession(reason = 'completed') {
  const session = current();
  if (!session) return;
  persistSessionRow(finishSession(session, reason, Date.now()));
  forgetCurrent();
}

export function addPickupToCurrent(row) {
  const session = current();
  if (!session) return;
  recorder.state.session = addPickupToSession(session, row);
  saveLocalSession(recorder.state.session);
}

export function setSkippedOnCurrent() {
  const session = current();
  if (!session) return;
  recorder.state.session = { ...session, stops_skipped: computeStopsSkipped(session.total_stops_planned, session.stops_serviced) };
  saveLocalSession(recorder.state.session);
}

export const currentSessionId = () => current()?.id ?? null;
