// Any-order service: the configured order is only advice. These rules pick
// the next target, say which entries the route line still has to visit,
// whether the driver left the planned order, and whether a route answer in
// hand still fits the run.
import { nextNavIndexAfterService } from './route-progress.js';
import { isCustomerStop, stopIdentity } from './arrival.js';

export { nextNavIndexAfterService };

const servicedSet = (servicedIds) => new Set([...(servicedIds ?? [])].map(String));

// position [lat, lon] → { stop, distanceM, id } of the strictly nearest
// unserviced customer stop, or null.
export function pickNearestUnserviced(position, displayList, servicedIds, distanceFn) {
  const [lat, lon] = Array.isArray(position) ? position : [];
  const pick = nextNavIndexAfterService({ lat, lon, displayList, servicedIds, distanceFn });
  if (pick.reason !== 'nearest') return null;
  return { stop: pick.stop, distanceM: distanceFn(lat, lon, pick.stop.lat, pick.stop.lon), id: stopIdentity(pick.stop) };
}

export function indexOfStop(displayList, stopOrId) {
  const id = stopOrId !== null && typeof stopOrId === 'object' ? stopIdentity(stopOrId) : stopOrId;
  if (id === null || id === undefined) return -1;
  return (displayList ?? []).findIndex((s) => stopIdentity(s) === String(id));
}

export const indexOfReturnHome = (displayList) => (displayList ?? []).findIndex((s) => s.isReturnHome);

// Without a position: the first entry after the cursor that is not a
// serviced customer stop (the return home included), else the list length.
export function stepForwardIndex(displayList, cursor, servicedIds) {
  const serviced = servicedSet(servicedIds);
  let i = Math.max(0, cursor + 1);
  while (i < displayList.length && isCustomerStop(displayList[i]) && serviced.has(stopIdentity(displayList[i]))) i += 1;
  return i;
}

// The entries the route line visits from here: the target, then the other
// open stops in configured order, then the home. Serviced stops stay out so
// an out-of-order visit never drags the line back through them.
export function remainingStopsForNav(displayList, cursor, servicedIds) {
  if (!Array.isArray(displayList) || displayList.length === 0) return [];
  const at = Math.min(Math.max(0, cursor), displayList.length - 1);
  const target = displayList[at];
  if (target.isReturnHome) return [target];
  const serviced = servicedSet(servicedIds);
  const open = displayList.filter((s, i) => i !== at && isCustomerStop(s) && !serviced.has(stopIdentity(s)));
  const home = displayList.find((s) => s.isReturnHome);
  return [target, ...open, ...(home ? [home] : [])];
}

export function isOffConfiguredOrder(displayList, cursor, servicedIds) {
  const serviced = servicedSet(servicedIds);
  const first = (displayList ?? []).findIndex((s) => isCustomerStop(s) && !serviced.has(stopIdentity(s)));
  if (first >= 0) return first !== cursor;
  return cursor !== indexOfReturnHome(displayList);
}

// The published loop fits while it is untagged by a live request; a live
// answer fits only the same target with the same number of entries left.
export function isReusableRouteResponse(answer, { expectedFullLegCount, remainingCount, targetId }) {
  if (!answer || !Array.isArray(answer.legs) || answer.legs.length === 0 || !answer.geometry) return false;
  const liveTarget = answer._liveTargetId;
  const isLive = liveTarget !== null && liveTarget !== undefined && liveTarget !== '';
  if (!isLive) return answer.legs.length === expectedFullLegCount;
  return answer._liveRemainingCount === remainingCount && targetId !== null && targetId !== undefined && String(liveTarget) === String(targetId);
}

const countOrNull = (v) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.round(v) : null);

// Planned stops without a pickup at the end of the run; never negative.
export function computeStopsSkipped(planned, serviced) {
  const p = countOrNull(planned);
  if (p === null) return 0;
  const s = countOrNull(serviced);
  return s === null ? p : Math.max(0, p - s);
}
