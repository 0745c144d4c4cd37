// Arrival at a stop: the circle around every stop (its radius adapts to how
// dense the stops are and how far the stop sits from the road, scaled by the
// driver's bias) and the scan that decides which stop the truck reached.
// A stop fires only while the truck is inside its circle and not moving
// away, so a drive-by on the far side of a stop never opens its popup.
import { getDistanceMeters, snapToRoute } from './route-geometry.js';
import { formatWaypointLabel, hasCoords } from './driver-stops.js';

export const ARRIVAL_RADIUS_MIN_M = 25;
export const ARRIVAL_RADIUS_MAX_M = 300;
export const ARRIVAL_RADIUS_DEFAULT_M = 100;
export const ARRIVAL_RADIUS_NEIGHBOR_BASE = 25;
export const ARRIVAL_RADIUS_NEIGHBOR_COEF = 0.35;
export const ARRIVAL_RADIUS_SNAP_GAP_IGNORE_M = 10;
export const ARRIVAL_RADIUS_SNAP_COEF = 1.6;
export const ARRIVAL_RADIUS_BIAS_MIN = 0.5;
export const ARRIVAL_RADIUS_BIAS_MAX = 2.0;
export const ARRIVAL_RADIUS_BIAS_DEFAULT = 1.0;
export const ARRIVAL_SHRINK_SLACK_M = 5;
export const ARRIVAL_NEIGHBOR_COUNT = 3;
export const ARRIVAL_BIAS_KEY = 'quenbrook_arrival_radius_bias';
export const RETURN_HOME_KEY = '__return_home__';

const BIAS_MIN_CHANGE = 0.005;
const BIAS_SHOWN_EPSILON = 0.01;
const CIRCLE_SEGMENTS = 64;
const M_PER_DEG_LAT = 110540;
const M_PER_DEG_LON_EQUATOR = 111320;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const present = (v) => v !== null && v !== undefined && v !== '';

export function stopIdentity(stop) {
  if (!stop) return null;
  for (const v of [stop.id, stop.waypointId, stop.waypoint_id]) if (present(v)) return String(v);
  return null;
}

export const isCustomerStop = (stop) => Boolean(stop) && !stop.isHome && !stop.isReturnHome;

const servicedSet = (servicedIds) => (servicedIds instanceof Set ? servicedIds : new Set([...(servicedIds ?? [])].map(String)));

export function isStopServiced(stop, servicedIds) {
  const id = stopIdentity(stop);
  return id !== null && servicedSet(servicedIds).has(id);
}

export function listUnservicedStops(displayList, servicedIds) {
  const serviced = servicedSet(servicedIds);
  return (displayList ?? []).filter((s) => isCustomerStop(s) && !serviced.has(stopIdentity(s)));
}

// Median of the distances to the k nearest sibling stops; null without any.
// Stops without coordinates are left out: measured from 0,0 they would
// pull the median thousands of kilometres wide.
export function neighborMedianDistance(stop, waypoints, distanceFn = getDistanceMeters) {
  if (!hasCoords(stop)) return null;
  const siblings = waypoints.filter((w) => !w.isHome && w.id !== stop.id && hasCoords(w));
  const distances = siblings
    .map((w) => distanceFn(stop.lat, stop.lon, w.lat, w.lon))
    .filter((d) => Number.isFinite(d) && d !== 0)
    .sort((a, b) => a - b)
    .slice(0, Math.min(ARRIVAL_NEIGHBOR_COUNT, siblings.length));
  if (distances.length === 0) return null;
  const mid = Math.floor(distances.length / 2);
  return distances.length % 2 ? distances[mid] : (distances[mid - 1] + distances[mid]) / 2;
}

const lineOf = (answer) => {
  const coords = answer?.geometry?.coordinates;
  return Array.isArray(coords) && coords.length >= 2 ? coords : null;
};

// The line the road-snap distance is measured against: the live answer,
// else the tab's cached one. [lon, lat] pairs, or null.
export const arrivalGeometry = (routeData, cachedAnswer) => lineOf(routeData) ?? lineOf(cachedAnswer);

export function roadSnapDistance(stop, coords) {
  if (!coords || !Number.isFinite(stop.lat) || !Number.isFinite(stop.lon)) return null;
  try {
    const d = snapToRoute(stop.lat, stop.lon, coords)?.distFromRoute;
    return Number.isFinite(d) ? d : null;
  } catch {
    return null;
  }
}

export function baseArrivalRadius(neighborMedian, roadSnap) {
  const density =
    Number.isFinite(neighborMedian) && neighborMedian > 0
      ? ARRIVAL_RADIUS_NEIGHBOR_BASE + ARRIVAL_RADIUS_NEIGHBOR_COEF * neighborMedian
      : ARRIVAL_RADIUS_DEFAULT_M;
  const snap = Number.isFinite(roadSnap) && roadSnap > ARRIVAL_RADIUS_SNAP_GAP_IGNORE_M ? ARRIVAL_RADIUS_SNAP_COEF * roadSnap : 0;
  return clamp(density + snap, ARRIVAL_RADIUS_MIN_M, ARRIVAL_RADIUS_MAX_M);
}

// One context per stop record, home included, keyed by the record's id.
export function computeArrivalContexts(waypoints, coords, distanceFn = getDistanceMeters) {
  const contexts = new Map();
  for (const stop of waypoints ?? []) {
    const neighbor = neighborMedianDistance(stop, waypoints, distanceFn);
    const snap = roadSnapDistance(stop, coords);
    contexts.set(String(stop.id), { neighborMedianDistance: neighbor, roadSnapDistance: snap, baseRadius: baseArrivalRadius(neighbor, snap) });
  }
  return contexts;
}

export function clampArrivalBias(value) {
  const n = typeof value === 'number' ? value : Number.parseFloat(value);
  return Number.isFinite(n) ? clamp(n, ARRIVAL_RADIUS_BIAS_MIN, ARRIVAL_RADIUS_BIAS_MAX) : ARRIVAL_RADIUS_BIAS_DEFAULT;
}

// The stored text of the bias (null when nothing is saved) → the bias.
export const readArrivalBias = (stored) => (present(stored) ? clampArrivalBias(stored) : ARRIVAL_RADIUS_BIAS_DEFAULT);

// The bias after a request to change it, or null when the change is too
// small to be worth saving and repainting.
export function nextArrivalBias(current, requested) {
  const next = clampArrivalBias(requested);
  return Math.abs(next - current) < BIAS_MIN_CHANGE ? null : next;
}

export function arrivalRadiusMeters(stop, contexts, bias) {
  const base = (stop && contexts?.get(String(stop.id))?.baseRadius) ?? ARRIVAL_RADIUS_DEFAULT_M;
  return clamp(base * bias, ARRIVAL_RADIUS_MIN_M, ARRIVAL_RADIUS_MAX_M);
}

export function currentTargetRadii({ displayList, cursor, contexts, bias }) {
  if (!Array.isArray(displayList) || displayList.length === 0 || !(cursor >= 0) || cursor >= displayList.length) return null;
  const stop = displayList[cursor];
  const ctx = contexts?.get(String(stop.id)) ?? null;
  return { stop, ctx, baseRadius: ctx?.baseRadius ?? ARRIVAL_RADIUS_DEFAULT_M, staticRadius: arrivalRadiusMeters(stop, contexts, bias) };
}

// The circle drawn around the target: a closed ring of [lon, lat].
export function arrivalCircleRing(lat, lon, radiusM) {
  const ring = [];
  const lonScale = M_PER_DEG_LON_EQUATOR * Math.cos((lat * Math.PI) / 180);
  for (let i = 0; i <= CIRCLE_SEGMENTS; i += 1) {
    const theta = ((i % CIRCLE_SEGMENTS) / CIRCLE_SEGMENTS) * 2 * Math.PI;
    ring.push([lon + (radiusM * Math.cos(theta)) / lonScale, lat + (radiusM * Math.sin(theta)) / M_PER_DEG_LAT]);
  }
  return ring;
}

const biasShown = (bias) => Math.abs(bias - 1) > BIAS_SHOWN_EPSILON;

// The readout in the directions bar and the numbers of the radius sheet.
export function arrivalRadiusTexts(info, bias) {
  const biasText = `${bias.toFixed(2)}×`;
  const common = { hasBias: biasShown(bias), biasLabel: `Bias ${biasText}`, sliderValue: Math.round(bias * 100), resetDisabled: !biasShown(bias) };
  if (!info) return { ...common, readout: 'Arrive --', headline: '-- m', target: 'no active stop', breakdown: `Bias ${biasText}` };
  const finalRound = Math.round(info.staticRadius);
  const parts = [];
  if (Number.isFinite(info.ctx?.neighborMedianDistance)) parts.push(`density ${Math.round(info.ctx.neighborMedianDistance)}m`);
  if (info.ctx?.roadSnapDistance > ARRIVAL_RADIUS_SNAP_GAP_IGNORE_M) parts.push(`off-road ${Math.round(info.ctx.roadSnapDistance)}m`);
  const label = formatWaypointLabel(info.stop);
  return {
    ...common,
    readout: `Arrive ${finalRound}m`,
    headline: `${finalRound} m`,
    target: label ? `to ${label}` : 'to next stop',
    breakdown: `Auto ${Math.round(info.baseRadius)}m × ${biasText} = ${finalRound}m${parts.length ? ` (${parts.join(', ')})` : ''}`,
  };
}

// Inside the circle and not moving away since the last check. The memory
// takes the new distance whether or not the stop fires.
function approachTest(key, d, r, prevById, slack) {
  const p = prevById.get(key);
  prevById.set(key, d);
  return d <= r && (p === undefined || d <= p + slack);
}

const usable = (lat, lon, radiusFn, distanceFn) =>
  Number.isFinite(lat) && Number.isFinite(lon) && typeof radiusFn === 'function' && typeof distanceFn === 'function';

// The nearest unserviced customer stop whose circle the truck is entering,
// or null. On equal distance the earlier entry wins.
export function findArrivedCustomerStop({ lat, lon, displayList, servicedIds, radiusFn, distanceFn, prevById = new Map(), shrinkSlackM = ARRIVAL_SHRINK_SLACK_M }) {
  if (!usable(lat, lon, radiusFn, distanceFn)) return null;
  const serviced = servicedSet(servicedIds);
  let best = null;
  (displayList ?? []).forEach((stop, index) => {
    const id = stopIdentity(stop);
    if (!isCustomerStop(stop) || id === null || serviced.has(id) || !Number.isFinite(stop.lat) || !Number.isFinite(stop.lon)) return;
    const d = distanceFn(lat, lon, stop.lat, stop.lon);
    if (approachTest(id, d, radiusFn(stop), prevById, shrinkSlackM) && (!best || d < best.distanceM)) {
      best = { stop, index, distanceM: d, id };
    }
  });
  return best;
}

// The return home counts only once every customer stop is serviced.
export function findArrivedReturnHome({ lat, lon, displayList, servicedIds, radiusFn, distanceFn, prevById = new Map(), shrinkSlackM = ARRIVAL_SHRINK_SLACK_M }) {
  if (!usable(lat, lon, radiusFn, distanceFn)) return null;
  if (listUnservicedStops(displayList, servicedIds).length > 0) return null;
  const index = (displayList ?? []).findIndex((s) => s.isReturnHome);
  const home = displayList?.[index];
  if (!home || !Number.isFinite(home.lat) || !Number.isFinite(home.lon)) return null;
  const d = distanceFn(lat, lon, home.lat, home.lon);
  return approachTest(RETURN_HOME_KEY, d, radiusFn(home), prevById, shrinkSlackM) ? { stop: home, index, distanceM: d, id: RETURN_HOME_KEY } : null;
}
