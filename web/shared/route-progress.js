// Saved run progress (the cursor and the serviced stops) and the choice of
// the next target: a reload mid-route picks up where the driver was.
import { getDistanceMeters } from './route-geometry.js';

export const PROGRESS_KEY = 'quenbrook_route_progress';
export const PROGRESS_MAX_AGE_MS = 12 * 60 * 60 * 1000;

export function buildProgressPayload({ routeNumber, currentStopIndex, routeStarted, servicedStopIds, savedAt = new Date().toISOString() }) {
  return {
    schemaVersion: 3,
    routeNumber,
    currentStopIndex,
    routeStarted: Boolean(routeStarted),
    servicedStopIds: [...(servicedStopIds ?? [])].map(String),
    savedAt,
  };
}

export function parseProgressPayload(data, routeNumber) {
  if (!data || typeof data !== 'object' || data.routeNumber !== routeNumber) return null;
  if (data.schemaVersion !== 2 && data.schemaVersion !== 3) return null;
  if (!Number.isInteger(data.currentStopIndex) || data.currentStopIndex < 0) return null;
  const serviced = data.schemaVersion === 3 && Array.isArray(data.servicedStopIds) ? data.servicedStopIds.map(String) : [];
  return { routeNumber, currentStopIndex: data.currentStopIndex, routeStarted: data.routeStarted === true, servicedStopIds: serviced, savedAt: data.savedAt ?? null };
}

export function shouldResumeProgress(parsed, displayList, { nowMs = Date.now(), maxAgeMs = PROGRESS_MAX_AGE_MS } = {}) {
  if (!parsed) return false;
  const saved = Date.parse(parsed.savedAt);
  if (!Number.isFinite(saved) || nowMs - saved > maxAgeMs) return false;
  const serviced = new Set(parsed.servicedStopIds);
  return displayList.some((s) => !s.isReturnHome && !serviced.has(String(s.id)));
}

// The nearest unserviced customer stop (earlier entry on a tie), else the
// return home, else just past the end.
export function nextNavIndexAfterService({ lat, lon, displayList, servicedIds, justServiced = null, distanceFn = getDistanceMeters }) {
  const serviced = new Set([...(servicedIds ?? [])].map(String));
  if (justServiced !== null && justServiced !== undefined) serviced.add(String(justServiced));
  let best = -1;
  let bestD = Infinity;
  if (Number.isFinite(lat) && Number.isFinite(lon) && typeof distanceFn === 'function') {
    displayList.forEach((s, i) => {
      if (s.isReturnHome || serviced.has(String(s.id)) || !Number.isFinite(s.lat) || !Number.isFinite(s.lon)) return;
      const d = distanceFn(lat, lon, s.lat, s.lon);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    });
  }
  if (best >= 0) return { index: best, reason: 'nearest', stop: displayList[best] };
  const home = displayList.findIndex((s) => s.isReturnHome);
  if (home >= 0) return { index: home, reason: 'return_home', stop: displayList[home] };
  return { index: displayList.length, reason: 'done', stop: null };
}

// What a saved payload restores at load: the serviced set and the cursor,
// moved on from a stop that is already serviced. null → start fresh (and
// the caller deletes what was saved).
export function restoreProgress(parsed, displayList, { position = null, nowMs = Date.now() } = {}) {
  if (!shouldResumeProgress(parsed, displayList, { nowMs })) return null;
  const serviced = new Set(parsed.servicedStopIds);
  const last = Math.max(0, displayList.length - 1);
  let cursor = Math.min(parsed.currentStopIndex, last);
  const at = displayList[cursor];
  if (at && !at.isReturnHome && serviced.has(String(at.id))) {
    const from = position ?? [at.lat, at.lon];
    cursor = Math.min(nextNavIndexAfterService({ lat: from[0], lon: from[1], displayList, servicedIds: serviced }).index, last);
  }
  return { servicedStopIds: serviced, currentStopIndex: cursor };
}
