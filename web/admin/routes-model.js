// Rules of the route list and the route editor, apart from the page.
import { normalizeWeekdays } from '../shared/scheduling.js';
import { computeActiveStopNumbers, isWaypointCurrentlyActive } from '../shared/publishing.js';

export const ROUTE_LINE_COLOR = '#3b82f6';
export const HOME_COLOR = '#1d4ed8';
export const NO_SERVICE_COLOR = '#8f8b83';

const DAY_PATTERNS = [
  ['Mon', /\bmondays?\b|\bmon\b/],
  ['Tue', /\btuesdays?\b|\btues?\b/],
  ['Wed', /\bwednesdays?\b|\bwed\b/],
  ['Thu', /\bthursdays?\b|\bthu(?:rs?)?\b/],
  ['Fri', /\bfridays?\b|\bfri\b/],
  ['Sat', /\bsaturdays?\b|\bsat\b/],
  ['Sun', /\bsundays?\b|\bsun\b/],
];

export function inferWeekdaysFromRouteName(name) {
  const lower = String(name ?? '').toLowerCase();
  return normalizeWeekdays(DAY_PATTERNS.filter(([, re]) => re.test(lower)).map(([code]) => code));
}

// A stored value wins, even an empty one; only a route that never had a
// value (null or missing column) takes the days its name suggests.
export function initialDraftWeekdays(route) {
  if (Array.isArray(route?.weekdays)) return normalizeWeekdays(route.weekdays);
  return inferWeekdaysFromRouteName(route?.name);
}

export function nextRouteNumber(routes) {
  let highest = 0;
  for (const r of routes ?? []) highest = Math.max(highest, Number(r.route_number) || 0);
  return highest + 1;
}

export function routeDisplayName(route) {
  const name = String(route?.name ?? '').trim();
  return name || `Route ${route?.route_number}`;
}

export function storedOrder(routeWaypoints, routeNumber) {
  return routeWaypoints
    .filter((rw) => Number(rw.route_number) === Number(routeNumber))
    .sort((a, b) => (a.sort_order ?? 0) - (b.sort_order ?? 0))
    .map((rw) => String(rw.waypoint_id));
}

export function formatVisibleWaypointCount(active, total, { one = 'stop', many = 'stops', none = 'No stops' } = {}) {
  if (total === 0) return none;
  const hidden = total - active;
  return `${active} ${active === 1 ? one : many}${hidden > 0 ? ` (+${hidden} hidden)` : ''}`;
}

// Subtitle parts of one route row; `alert` marks the parts shown in the alert style.
export function routeSubtitleParts(route, { waypointIds, waypointsById, driverRoutes, drivers, driverTrucks, trucks, date = new Date() }) {
  const stops = waypointIds.map((id) => waypointsById.get(String(id))).filter(Boolean);
  const active = stops.filter((w) => isWaypointCurrentlyActive(w, date)).length;
  const parts = [{ text: formatVisibleWaypointCount(active, stops.length) }];
  const days = normalizeWeekdays(route.weekdays ?? []);
  parts.push(days.length ? { text: days.join('·') } : { text: 'no weekdays', alert: true });
  const needGeocode = stops.filter((w) => w.needs_geocode).length;
  if (needGeocode > 0) parts.push({ text: `${needGeocode} need geocode`, alert: true });
  const driverIds = driverRoutes
    .filter((dr) => Number(dr.route_number) === Number(route.route_number))
    .sort((a, b) => (a.position ?? 0) - (b.position ?? 0))
    .map((dr) => String(dr.driver_id));
  const names = [];
  for (const id of new Set(driverIds)) {
    const driver = drivers.find((d) => String(d.id) === id);
    if (!driver) continue;
    const truckNames = driverTrucks
      .filter((dt) => String(dt.driver_id) === id)
      .map((dt) => trucks.find((t) => String(t.id) === String(dt.truck_id))?.name)
      .filter(Boolean);
    names.push(truckNames.length ? `${driver.name} (${truckNames.join(', ')})` : driver.name);
  }
  if (names.length) parts.push({ text: names.join(', ') });
  return parts;
}

// Dropping `fromId` on `toId` puts it at toId's place; the stops between shift toward its old place.
export function reorderIds(ids, fromId, toId) {
  const from = ids.indexOf(String(fromId));
  const to = ids.indexOf(String(toId));
  if (from < 0 || to < 0 || from === to) return null;
  const next = ids.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// For every stop whose active number changed: { from, to }.
export function moveTransforms(beforeIds, afterIds, waypointsById, date = new Date()) {
  const before = computeActiveStopNumbers(beforeIds, waypointsById, date);
  const after = computeActiveStopNumbers(afterIds, waypointsById, date);
  const transforms = {};
  for (const [id, to] of after) {
    const from = before.get(id);
    if (from !== null && to !== null && from !== to) transforms[id] = { from, to };
  }
  return transforms;
}

export function activeStopCount(ids, waypointsById, date = new Date()) {
  return ids.filter((id) => isWaypointCurrentlyActive(waypointsById.get(String(id)), date)).length;
}

export function movePromptText(current, activeCount) {
  return `Move stop ${current} to which position? (1–${activeCount})`;
}

// The answer to the "#" prompt: null when cancelled or unchanged, { error } or { target }.
export function parseMoveAnswer(answer, current, activeCount) {
  if (answer === null || answer === undefined) return null;
  const trimmed = String(answer).trim();
  const n = /^\d+$/.test(trimmed) ? Number(trimmed) : NaN;
  if (!Number.isInteger(n) || n < 1 || n > activeCount) {
    return { error: `Enter a whole number between 1 and ${activeCount}.` };
  }
  return n === current ? null : { target: n };
}

// The waypoint that now holds active number `target`.
export function idAtActiveNumber(ids, waypointsById, target, date = new Date()) {
  for (const [id, n] of computeActiveStopNumbers(ids, waypointsById, date)) if (n === target) return id;
  return null;
}

// Colours come from data and land in style attributes: only plain hex passes.
export function safeColor(value) {
  return /^#[0-9a-f]{3,8}$/i.test(String(value ?? '').trim()) ? String(value).trim() : null;
}

// Hard 135-degree bands, one per service colour.
export function buildMarkerBackground(colors) {
  const list = (colors ?? []).map(safeColor).filter(Boolean);
  if (list.length === 0) return NO_SERVICE_COLOR;
  if (list.length === 1) return list[0];
  const k = list.length;
  const bands = list.map((c, i) => `${c} ${Math.round((100 * i) / k)}% ${Math.round((100 * (i + 1)) / k)}%`);
  return `linear-gradient(135deg, ${bands.join(', ')})`;
}

export function seasonBadge(waypoint) {
  const s = Number(waypoint?.seasonal_start_month);
  const e = Number(waypoint?.seasonal_end_month);
  if (!(s >= 1 && s <= 12 && e >= 1 && e <= 12)) return null;
  return `SEASONAL ${MONTH_NAMES[s - 1]}–${MONTH_NAMES[e - 1]}`;
}

// The hint names the Calendar only where the console has that tab.
export function weekdayHint(days, { calendar = false } = {}) {
  if (days.length) return `Runs ${days.join('·')}.${calendar ? ' Open Calendar to preview stops by day.' : ''}`;
  return calendar
    ? 'No weekdays set — this route will not appear on the Calendar until you pick days.'
    : 'No weekdays set — pick the days this route runs.';
}

// ---- in-place stop edits --------------------------------------------------

const SEASON_DEFAULT = Object.freeze({ start: 4, end: 11 });
const month = (v) => (Number.isInteger(Number(v)) && Number(v) >= 1 && Number(v) <= 12 && v !== null && v !== '' ? Number(v) : null);
export const hasSeason = (w) => month(w?.seasonal_start_month) !== null && month(w?.seasonal_end_month) !== null;

// The waypoint columns one status toggle writes.
export function statusTogglePatch(waypoint, toggle) {
  switch (toggle) {
    case 'inactive': return { is_inactive: !waypoint?.is_inactive };
    case 'geocode': return { needs_geocode: !waypoint?.needs_geocode };
    case 'seasonal': return hasSeason(waypoint)
      ? { seasonal_start_month: null, seasonal_end_month: null }
      : { seasonal_start_month: SEASON_DEFAULT.start, seasonal_end_month: SEASON_DEFAULT.end };
    default: return null;
  }
}

// A month selector writes both months: the other keeps its value, or the default season's.
export function seasonMonthPatch(waypoint, which, value) {
  const m = month(value);
  if (m === null || (which !== 'start' && which !== 'end')) return null;
  const start = which === 'start' ? m : month(waypoint?.seasonal_start_month) ?? SEASON_DEFAULT.start;
  const end = which === 'end' ? m : month(waypoint?.seasonal_end_month) ?? SEASON_DEFAULT.end;
  return { seasonal_start_month: start, seasonal_end_month: end };
}

// What a typed label becomes: { label } to store, { error } to show, or null when nothing changed.
export function labelEdit(typed, stored) {
  if (typed === undefined || typed === null) return null;
  const label = String(typed).trim();
  if (!label) return { error: 'Label is required.' };
  return label === String(stored ?? '').trim() ? null : { label };
}

// The routes whose snapshot holds a waypoint: only they are published again after its edit.
export function routesHoldingWaypoint(routeWaypoints, waypointId) {
  const numbers = new Set();
  for (const rw of routeWaypoints) if (String(rw.waypoint_id) === String(waypointId)) numbers.add(Number(rw.route_number));
  return [...numbers].sort((a, b) => a - b);
}

export const MONTH_NAMES = Object.freeze(['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']);

// The driver app opened on a route by the office: a simulated drive or a capture drive.
export function driverAppUrl({ routeNumber, driverId, truckId, mode, basePath = '../apps/quenbrook/webapp/' }) {
  const q = new URLSearchParams();
  q.set('route', String(routeNumber));
  q.set('driver', String(driverId));
  q.set('truck', String(truckId));
  q.set(mode === 'capture' ? 'capture' : 'sim', '1');
  return basePath + '?' + q.toString();
}

// Who a capture drive is attributed to: the route's first assigned driver and
// that driver's first truck, else the simulator pair; null when neither exists.
export function captureIdentity(routeNumber, { driverRoutes, driverTrucks, users, trucks, simulatorDriver, simulatorTruck }) {
  const link = driverRoutes
    .filter((dr) => Number(dr.route_number) === Number(routeNumber))
    .sort((a, b) => (a.position ?? 0) - (b.position ?? 0))[0];
  const driver = link && users.find((u) => String(u.id) === String(link.driver_id));
  const truckLink = driver && driverTrucks.find((dt) => String(dt.driver_id) === String(driver.id));
  const truck = truckLink && trucks.find((t) => String(t.id) === String(truckLink.truck_id));
  if (driver && truck) return { driverId: driver.id, truckId: truck.id };
  if (simulatorDriver && simulatorTruck) return { driverId: simulatorDriver.id, truckId: simulatorTruck.id };
  return null;
}

export const DEFAULT_MAP_CENTER = Object.freeze([43.79, -75.49]);

const usablePoint = (p) => !!p && Number.isFinite(Number(p.lat)) && Number.isFinite(Number(p.lon))
  && p.lat !== null && p.lon !== null && !(Number(p.lat) === 0 && Number(p.lon) === 0);

// The preview line: home, the visible stops with coordinates, home again;
// fewer than two points draw nothing. Points are [lat, lon].
export function routeLinePoints(home, stops) {
  const points = [];
  if (usablePoint(home)) points.push([Number(home.lat), Number(home.lon)]);
  for (const s of stops) if (usablePoint(s)) points.push([Number(s.lat), Number(s.lon)]);
  if (points.length > 1 && usablePoint(home)) points.push([Number(home.lat), Number(home.lon)]);
  return points.length > 1 ? points : [];
}

// The OSRM route request for [lat, lon] points (OSRM wants lon,lat).
export function osrmRouteUrl(baseUrl, points) {
  const coords = points.map(([lat, lon]) => `${lon},${lat}`).join(';');
  return `${String(baseUrl).replace(/\/+$/, '')}/route/v1/driving/${coords}?overview=full&geometries=geojson&continue_straight=true`;
}
