// Run sessions: one real run of a route from GO to completion. Made on the
// device with its own id so a run works offline; these rules decide when a
// stored run continues, when a forgotten one is closed and how, what the
// cloud row holds, and which tab records.

export const SESSION_KEY = 'quenbrook_route_session';
export const SESSION_CHANNEL = 'quenbrook-session';
export const SESSION_CLAIM_TYPE = 'session-claimed';
export const SESSION_RESUME_WINDOW_MS = 6 * 60 * 60 * 1000;
export const SESSION_IDLE_TIMEOUT_MS = 5 * 60 * 60 * 1000;
export const SESSION_IDLE_CHECK_MS = 5 * 60 * 1000;
export const SERVER_IDLE_HOURS = 5;

const isoAt = (ms) => new Date(ms).toISOString();
const timeOf = (iso) => {
  const ms = typeof iso === 'string' ? Date.parse(iso) : NaN;
  return Number.isFinite(ms) ? ms : null;
};
const isOpen = (s) => Boolean(s) && !s.ended_at;

export function sameLocalDay(aMs, bMs) {
  const a = new Date(aMs);
  const b = new Date(bMs);
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// The local mirror's text → a session record, or null when unreadable.
export function parseStoredSession(text) {
  if (typeof text !== 'string' || text === '') return null;
  try {
    const s = JSON.parse(text);
    return s && typeof s === 'object' && typeof s.id === 'string' && s.id !== '' ? s : null;
  } catch {
    return null;
  }
}

// No driver and no truck: the run is not recorded at all.
export const hasRunIdentity = ({ driverId, truckId }) => Boolean(driverId || truckId);

export function newRunSession({ id, driverId, truckId, routeNumber, isSimulation, sessionType, plannedStops, nowMs }) {
  const now = isoAt(nowMs);
  return {
    id,
    driver_id: driverId ?? null,
    truck_id: truckId ?? null,
    route_number: Number.isInteger(routeNumber) ? routeNumber : null,
    is_simulation: Boolean(isSimulation),
    session_type: sessionType,
    started_at: now,
    ended_at: null,
    end_reason: null,
    total_stops_planned: Number.isInteger(plannedStops) ? plannedStops : null,
    stops_serviced: 0,
    stops_skipped: 0,
    total_extra_gallons: 0,
    distance_meters: 0,
    gps_fix_count: 0,
    notes: '',
    last_activity_at: now,
  };
}

// GO continues the stored run only for the same truck, route and kind of
// run, on the same day and within six hours of its start.
export function isResumableSession(session, { truckId, routeNumber, sessionType, nowMs }) {
  if (!isOpen(session)) return false;
  const started = timeOf(session.started_at);
  if (started === null) return false;
  return (
    (session.truck_id ?? null) === (truckId ?? null) &&
    session.route_number === routeNumber &&
    (session.session_type ?? 'normal') === sessionType &&
    sameLocalDay(started, nowMs) &&
    nowMs - started < SESSION_RESUME_WINDOW_MS
  );
}

// What GO does with the stored run: continue it, or start a new one and
// end the stored one as abandoned (its final row is `abandoned`, to write).
export function startRunSession({ stored, driverId, truckId, routeNumber, isSimulation, sessionType, plannedStops, nowMs, newId }) {
  if (!hasRunIdentity({ driverId, truckId })) return null;
  if (isResumableSession(stored, { truckId, routeNumber, sessionType, nowMs })) {
    return { session: { ...stored, last_activity_at: isoAt(nowMs) }, resumed: true, abandoned: null };
  }
  const abandoned = isOpen(stored) ? finishSession(stored, 'abandoned', nowMs) : null;
  const session = newRunSession({ id: newId(), driverId, truckId, routeNumber, isSimulation, sessionType, plannedStops, nowMs });
  return { session, resumed: false, abandoned };
}

export function finishSession(session, reason, endedAtMs) {
  return { ...session, ended_at: isoAt(endedAtMs), end_reason: reason };
}

// The last time the run did anything; an unreadable time is the epoch, so
// such a run always counts as idle.
export const lastActivityMs = (session) => timeOf(session.last_activity_at) ?? timeOf(session.started_at) ?? 0;

export const isSessionIdle = (session, nowMs) => isOpen(session) && nowMs - lastActivityMs(session) >= SESSION_IDLE_TIMEOUT_MS;

// Closed at the drive's real end. Without any readable time the end is
// now, never the epoch (a report would show a run that ended before it began).
export function autoCloseSession(session, nowMs) {
  const last = timeOf(session.last_activity_at) ?? timeOf(session.started_at) ?? nowMs;
  return finishSession(session, 'auto_closed', last);
}

// A stored run found at start-up: kept, auto-closed (idle or a new day) or
// abandoned (only too old). null when there is no open run.
export function expireStaleSession(session, nowMs) {
  if (!isOpen(session)) return null;
  const started = timeOf(session.started_at) ?? 0;
  const flags = {
    crossedDay: !sameLocalDay(started, nowMs),
    tooOld: nowMs - started >= SESSION_RESUME_WINDOW_MS,
    wentIdle: nowMs - lastActivityMs(session) >= SESSION_IDLE_TIMEOUT_MS,
  };
  if (flags.wentIdle || flags.crossedDay) return { ...flags, action: 'auto_close', closed: autoCloseSession(session, nowMs) };
  if (flags.tooOld) return { ...flags, action: 'abandon', closed: finishSession(session, 'abandoned', nowMs) };
  return { ...flags, action: 'keep', closed: null };
}

// The cloud row: everything but the device-only activity time.
export function buildSessionRow(session) {
  const count = (v) => (Number.isFinite(v) ? v : 0);
  return {
    id: session.id,
    driver_id: session.driver_id ?? null,
    truck_id: session.truck_id ?? null,
    route_number: session.route_number ?? null,
    is_simulation: Boolean(session.is_simulation),
    session_type: session.session_type ?? 'normal',
    started_at: session.started_at,
    ended_at: session.ended_at ?? null,
    end_reason: session.end_reason ?? null,
    total_stops_planned: session.total_stops_planned ?? null,
    stops_serviced: count(session.stops_serviced),
    stops_skipped: count(session.stops_skipped),
    total_extra_gallons: count(session.total_extra_gallons),
    distance_meters: Math.round(count(session.distance_meters)),
    gps_fix_count: count(session.gps_fix_count),
    notes: session.notes ?? '',
  };
}

export function addPickupToSession(session, pickupRow) {
  const gallons = Number.isFinite(pickupRow?.extra_gallons) ? pickupRow.extra_gallons : 0;
  return { ...session, stops_serviced: (session.stops_serviced ?? 0) + 1, total_extra_gallons: (session.total_extra_gallons ?? 0) + gallons };
}

export const sessionClaimMessage = (tabId, sessionId) => ({ type: SESSION_CLAIM_TYPE, tabId, sessionId });

// A claim seen by this tab → what changes. A broadcast claim from another
// tab means that tab now records: this one stops, and forgets a different
// run. A storage event only says which run is stored: the same run being
// saved by the other tab changes nothing here (the recorder saves on every
// fix, and a non-recording tab saves pickups), another run is a claim.
export function applySessionClaim({ tabId, currentSessionId }, claim) {
  if (!claim || claim.tabId === tabId) return null;
  const sameRun = Boolean(currentSessionId) && claim.sessionId === currentSessionId;
  if (claim.fromStorage && sameRun) return null;
  return { leader: false, dropSession: Boolean(currentSessionId) && !sameRun };
}

export function claimFromBroadcast(data) {
  if (!data || data.type !== SESSION_CLAIM_TYPE || typeof data.sessionId !== 'string') return null;
  return { tabId: data.tabId ?? null, sessionId: data.sessionId, fromStorage: false };
}

export function claimFromStorage(key, newValue) {
  if (key !== SESSION_KEY) return null;
  const session = parseStoredSession(newValue);
  return session ? { tabId: null, sessionId: session.id, fromStorage: true } : null;
}
