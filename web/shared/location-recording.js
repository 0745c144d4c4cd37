// Positions from the receiver or the web view: which reports are taken,
// the speed and course they give, and the thinned trail recorded for a run.
// Receivers send nonsense now and then (no fix as 0,0, NaN, a negative
// accuracy, a clock that jumps back); none of it may move the truck, stall
// the filter or spoil the run's distance.
import { bearingAlongSnappedRoute, getDistanceMeters } from './route-geometry.js';

export const GPS_ACCURACY_THRESHOLD = 50;
export const GPS_MIN_INTERVAL = 1000;
export const SPEED_FALLBACK_MIN_MS = 200;
export const SPEED_FALLBACK_MAX_MS = 30000;
export const SPEED_FALLBACK_MAX_JUMP_M = 1500;
export const HEADING_SPEED_FLOOR = 0.5;
export const GPS_OK_FRESH_MS = 4000;
export const GPS_OK_ACCURACY = 25;
// Faster than any truck (about 200 mph): a receiver glitch, not a speed.
export const MAX_PLAUSIBLE_SPEED_MPS = 90;
export const NORMAL_LOC_UPLOAD_INTERVAL_MS = 15000;
export const NORMAL_LOC_UPLOAD_DISTANCE_M = 25;
export const CAPTURE_LOC_UPLOAD_INTERVAL_MS = 5000;
export const CAPTURE_LOC_UPLOAD_DISTANCE_M = 10;
export const DISTANCE_STEP_LIMIT_M = 5000;
const MPS_TO_MPH = 2.237;

const num = (v) => typeof v === 'number' && Number.isFinite(v);
const numberAtLeastZero = (v) => (num(v) && v >= 0 ? v : null);

export function plausibleCoordinates(lat, lon) {
  if (!num(lat) || !num(lon)) return false;
  if (Math.abs(lat) > 90 || Math.abs(lon) > 180) return false;
  return !(lat === 0 && lon === 0);
}

export const normalizeHeading = (h) => (num(h) ? ((h % 360) + 360) % 360 : null);
export const plausibleSpeed = (s) => (num(s) && s >= 0 && s <= MAX_PLAUSIBLE_SPEED_MPS ? s : null);

// Position reports ({ lat, lon, accuracy, speed, heading, timestamp }) →
// the accepted fix, or null. `nowMs` is the page's clock at arrival.
export function createPositionFilter({ log = console } = {}) {
  const filter = {
    accepted: 0,
    skipped: 0,
    lastAcceptedAt: null,
    last: null,

    accept(report, nowMs) {
      const lat = report?.lat;
      const lon = report?.lon;
      if (!plausibleCoordinates(lat, lon)) {
        filter.skipped += 1;
        log.warn('GPS skip: coordinates', lat, lon);
        return null;
      }
      const accuracy = numberAtLeastZero(report.accuracy);
      const timestamp = num(report.timestamp) && report.timestamp > 0 ? report.timestamp : nowMs;
      const reportedSpeed = plausibleSpeed(report.speed);
      const speed = reportedSpeed ?? derivedSpeed(filter.last, lat, lon, timestamp);
      if (accuracy !== null && accuracy > GPS_ACCURACY_THRESHOLD) {
        filter.skipped += 1;
        log.warn('GPS skip: accuracy', accuracy, '>', GPS_ACCURACY_THRESHOLD);
        return null;
      }
      // A clock that went back would otherwise hold every report for as long
      // as it jumped: start counting again from here.
      const since = filter.lastAcceptedAt === null ? Infinity : nowMs - filter.lastAcceptedAt;
      if (since >= 0 && since < GPS_MIN_INTERVAL) return null;
      filter.accepted += 1;
      filter.lastAcceptedAt = nowMs;
      const fix = { lat, lon, accuracy, speed, reportedSpeed, heading: normalizeHeading(report.heading), timestamp };
      filter.last = fix;
      return fix;
    },
  };
  return filter;
}

function derivedSpeed(last, lat, lon, timestamp) {
  if (!last) return null;
  const elapsed = timestamp - last.timestamp;
  if (!(elapsed > SPEED_FALLBACK_MIN_MS && elapsed <= SPEED_FALLBACK_MAX_MS)) return null;
  const d = getDistanceMeters(last.lat, last.lon, lat, lon);
  return d <= SPEED_FALLBACK_MAX_JUMP_M ? d / (elapsed / 1000) : null;
}

// The direction the truck points: the receiver's heading when it is
// moving, else the route line's direction during a run, else the last one.
export function courseFor(fix, { routeCoords = null, lastHeading = null } = {}) {
  if (fix.heading !== null && num(fix.reportedSpeed) && fix.reportedSpeed > HEADING_SPEED_FLOOR) return fix.heading;
  if (Array.isArray(routeCoords) && routeCoords.length >= 2) {
    const along = bearingAlongSnappedRoute(fix.lat, fix.lon, routeCoords);
    if (along !== null) return along;
  }
  return lastHeading;
}

export const speedText = (mps) => (num(mps) && mps > 0 ? `${Math.round(mps * MPS_TO_MPH)} mph` : '-- mph');
export const headingText = (deg) => (num(deg) ? `${Math.round(deg)}°` : '--°');

export function gpsStatusLabel(lastFixMs, accuracy, nowMs) {
  const fresh = num(lastFixMs) && nowMs - lastFixMs < GPS_OK_FRESH_MS;
  return fresh && num(accuracy) && accuracy <= GPS_OK_ACCURACY ? 'GPS OK' : 'GPS Weak';
}

export function locationSamplingThresholds({ capture = false } = {}) {
  return capture
    ? { intervalMs: CAPTURE_LOC_UPLOAD_INTERVAL_MS, distanceM: CAPTURE_LOC_UPLOAD_DISTANCE_M }
    : { intervalMs: NORMAL_LOC_UPLOAD_INTERVAL_MS, distanceM: NORMAL_LOC_UPLOAD_DISTANCE_M };
}

// Thinning: record when enough time has passed or the truck moved far
// enough since the anchor ({ timeMs, lat, lon } of the last recorded fix).
export function shouldRecordPosition(anchor, position, nowMs, { capture = false } = {}) {
  if (!num(position?.lat) || !num(position?.lon)) return false;
  const { intervalMs, distanceM } = locationSamplingThresholds({ capture });
  const elapsed = nowMs - (anchor?.timeMs ?? -Infinity);
  // A clock that went back counts as time enough, or a parked truck would
  // go unrecorded for as long as the jump.
  if (elapsed < 0 || elapsed >= intervalMs) return true;
  if (!num(anchor?.lat) || !num(anchor?.lon)) return true;
  return getDistanceMeters(anchor.lat, anchor.lon, position.lat, position.lon) >= distanceM;
}

// One recorded fix on the run: the counters and the new anchor. A step of
// 5 km or more is a receiver jump, not driving.
export function recordFixOnSession(session, anchor, position, nowMs) {
  let distance = session.distance_meters ?? 0;
  if (num(anchor?.lat) && num(anchor?.lon)) {
    const step = getDistanceMeters(anchor.lat, anchor.lon, position.lat, position.lon);
    if (Number.isFinite(step) && step < DISTANCE_STEP_LIMIT_M) distance += step;
  }
  return {
    session: { ...session, gps_fix_count: (session.gps_fix_count ?? 0) + 1, distance_meters: distance, last_activity_at: new Date(nowMs).toISOString() },
    anchor: { timeMs: nowMs, lat: position.lat, lon: position.lon },
  };
}

export function buildLocationRow({ id, coords, identity = {}, sessionId = null, recordedAt = new Date().toISOString() }) {
  const at = num(coords.timestamp) && coords.timestamp > 0 ? new Date(coords.timestamp).toISOString() : recordedAt;
  return {
    id,
    driver_id: identity.driver_id ?? null,
    truck_id: identity.truck_id ?? null,
    route_number: Number.isInteger(identity.route_number) ? identity.route_number : null,
    lat: coords.lat,
    lon: coords.lon,
    accuracy_m: numberAtLeastZero(coords.accuracy),
    speed_mps: plausibleSpeed(coords.speed),
    heading_deg: normalizeHeading(coords.heading),
    recorded_at: at,
    session_id: sessionId ?? null,
  };
}

// The run's recorder. The page hands it its device store and write path;
// `state` holds the open session, the anchor, the identity and whether this
// tab leads the recording.
export function createRunRecorder({ newId, appendGpsLog, saveSession, writeRow, log = console }) {
  const recorder = {
    state: { session: null, anchor: null, identity: { driver_id: null, truck_id: null, route_number: null }, leader: true },

    // Thinned: only while a run is active and the fix is due.
    maybeRecord(position, nowMs, { active, capture = false }) {
      if (!active || !shouldRecordPosition(recorder.state.anchor, position, nowMs, { capture })) return null;
      return recorder.record(position, nowMs);
    },

    async record(position, nowMs) {
      const { session, identity, leader } = recorder.state;
      if (!session || session.ended_at || !leader || !(identity.driver_id || identity.truck_id)) return null;
      if (!Number.isFinite(position?.lat) || !Number.isFinite(position?.lon)) return null;
      // Totals and anchor move before any waiting, so overlapping
      // recordings chain their steps instead of measuring from one anchor.
      const step = recordFixOnSession(session, recorder.state.anchor, position, nowMs);
      recorder.state.session = step.session;
      recorder.state.anchor = step.anchor;
      saveSession(step.session);
      const row = buildLocationRow({ id: newId(), coords: position, identity, sessionId: session.id, recordedAt: new Date(nowMs).toISOString() });
      try {
        await appendGpsLog(session.id, row);
      } catch (e) {
        log.warn('appendGpsLog failed (continuing to upload path):', e);
      }
      await writeRow('map_truck_locations', row);
      return row;
    },
  };
  return recorder;
}
