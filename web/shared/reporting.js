// Run reports: the status of a run, its metrics recomputed from the GPS trail
// and pickup rows, planned stops, cutting a trail at impossible jumps, and
// the per-truck colour. Pure; the map geometry is in report-map.js and the
// PDF support in report-pdf.js.

export const EARTH_RADIUS_M = 6371000;
export const MAX_LEG_M_REAL = 8000;
// Simulated runs teleport over shorter distances than a GPS glitch.
export const MAX_LEG_M_SIMULATION = 1500;
export const DEFAULT_ACTIVE_WINDOW_MIN = 10;
export const METERS_PER_DEG_LAT = 111320;
export const METERS_PER_MILE = 1609.344;
export const MILES_PER_METER = 1 / METERS_PER_MILE;
export const TRUCK_COLORS = Object.freeze([
  '#ef4444', '#3b82f6', '#22c55e', '#a855f7', '#f59e0b', '#06b6d4', '#ec4899', '#84cc16',
]);
export const NO_TRUCK_COLOR = '#64748b';

const RAD = Math.PI / 180;

export function haversineMeters(lat1, lon1, lat2, lon2) {
  const dLat = (lat2 - lat1) * RAD;
  const dLon = (lon2 - lon1) * RAD;
  const a = Math.sin(dLat / 2) ** 2 + Math.cos(lat1 * RAD) * Math.cos(lat2 * RAD) * Math.sin(dLon / 2) ** 2;
  // Rounding can push the root just past 1 for antipodal points.
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(a)));
}

// A time stamp as milliseconds: numbers are milliseconds already, texts and
// dates are parsed. NaN when there is no usable time.
export function parseTimeMs(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN;
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'string' && value !== '') return Date.parse(value);
  return NaN;
}

export function isOpenRouteSession(session) {
  return Boolean(session) && !session.ended_at;
}

export function minutesSince(time, now = Date.now()) {
  const t = parseTimeMs(time);
  const n = parseTimeMs(now);
  if (Number.isNaN(t) || Number.isNaN(n)) return Infinity;
  return (n - t) / 60000;
}

export function gpsPathMaxLegM(session) {
  return session?.is_simulation ? MAX_LEG_M_SIMULATION : MAX_LEG_M_REAL;
}

const hasNumericCoords = (fix) => Number.isFinite(fix?.lat) && Number.isFinite(fix?.lon);

export function pathDistanceMeters(fixes, { maxLegM = MAX_LEG_M_REAL } = {}) {
  if (!Array.isArray(fixes)) return 0;
  let total = 0;
  for (let i = 1; i < fixes.length; i += 1) {
    const a = fixes[i - 1];
    const b = fixes[i];
    if (!hasNumericCoords(a) || !hasNumericCoords(b)) continue;
    const leg = haversineMeters(a.lat, a.lon, b.lat, b.lon);
    if (leg <= maxLegM) total += leg;
  }
  return Math.round(total);
}

export function totalExtraGallonsFromPickups(pickups) {
  if (!Array.isArray(pickups)) return 0;
  let sum = 0;
  for (const p of pickups) if (Number.isFinite(p?.extra_gallons)) sum += p.extra_gallons;
  return sum;
}

export function deriveSessionMetricsFromGps(session, fixes) {
  if (!Array.isArray(fixes) || fixes.length === 0) return null;
  return {
    distance_meters: pathDistanceMeters(fixes, { maxLegM: gpsPathMaxLegM(session) }),
    gps_fix_count: fixes.length,
  };
}

// The row's aggregates are written only when the driver completes the route,
// and its stored distance can be inflated by racing uploads: prefer the trail.
export function withLiveSessionMetrics(session, { pickups = [], gpsFixes = [] } = {}) {
  if (!session) return session;
  const gps = deriveSessionMetricsFromGps(session, gpsFixes);
  const live = { ...session, ...(gps ?? {}) };
  if (isOpenRouteSession(session)) {
    const rows = Array.isArray(pickups) ? pickups : [];
    live.stops_serviced = rows.length;
    live.total_extra_gallons = totalExtraGallonsFromPickups(rows);
  }
  return live;
}

const ENDED_STATUS = Object.freeze({
  completed: { label: 'Completed', cls: 'ok' },
  abandoned: { label: 'Abandoned', cls: 'warn' },
  auto_closed: { label: 'Ended (idle)', cls: 'muted' },
  split: { label: 'Recovered', cls: 'ok' },
  backfilled: { label: 'Backfilled', cls: 'muted' },
});

export function deriveSessionStatus(session, { lastFixAt, activeWindowMin = DEFAULT_ACTIVE_WINDOW_MIN, nowMs = Date.now() } = {}) {
  if (!session) return { label: 'Unknown', cls: 'muted' };
  // Recent GPS overrides whatever the row says.
  if (lastFixAt && minutesSince(lastFixAt, nowMs) < activeWindowMin) return { label: 'In progress', cls: 'live' };
  const ended = Object.hasOwn(ENDED_STATUS, session.end_reason) ? ENDED_STATUS[session.end_reason] : null;
  if (ended) return { ...ended };
  if (!session.ended_at) {
    return minutesSince(session.started_at, nowMs) < activeWindowMin
      ? { label: 'In progress', cls: 'live' }
      : { label: 'Abandoned', cls: 'warn' };
  }
  return { label: 'Ended', cls: 'muted' };
}

const isHomeStop = (stop) => Boolean(stop?.is_home || stop?.isHome);

export function plannedCustomerStops(session, routeStops) {
  const stored = session?.total_stops_planned ?? null;
  const routeNumber = session?.route_number;
  if (routeNumber === null || routeNumber === undefined || routeNumber === '') return stored;
  if (!Array.isArray(routeStops) || routeStops.length === 0) return stored;
  const customers = routeStops.filter((stop) => !isHomeStop(stop)).length;
  if (customers > 0) return customers;
  // An older run counted the home entry as a planned stop.
  if (stored !== null && Number(stored) === routeStops.length && routeStops.some(isHomeStop)) {
    return Math.max(0, Number(stored) - 1);
  }
  return stored;
}

export function formatStopsServiced(session, routeStops) {
  const serviced = session?.stops_serviced ?? 0;
  const planned = plannedCustomerStops(session, routeStops);
  return planned === null ? `${serviced}` : `${serviced} / ${planned}`;
}

export function colorForTruck(truckId) {
  if (truckId === null || truckId === undefined || truckId === '') return NO_TRUCK_COLOR;
  const id = String(truckId);
  let h = 0;
  for (let i = 0; i < id.length; i += 1) h = (h * 31 + id.charCodeAt(i)) % 4294967296;
  return TRUCK_COLORS[h % TRUCK_COLORS.length];
}

// Fixes without numeric coordinates are left out: a NaN point would break
// both the jump test and the drawing. `jumpCount` is the number of legs
// longer than the limit: the teleports the drawing hides.
export function splitPathWithJumps(fixes, maxLegM) {
  const kept = [];
  let current = [];
  let prev = null;
  let jumpCount = 0;
  for (const fix of Array.isArray(fixes) ? fixes : []) {
    if (!hasNumericCoords(fix)) continue;
    const point = { lat: fix.lat, lon: fix.lon, recorded_at: fix.recorded_at };
    if (prev && haversineMeters(prev.lat, prev.lon, point.lat, point.lon) > maxLegM) {
      jumpCount += 1;
      if (current.length >= 2) kept.push(current);
      current = [];
    }
    current.push(point);
    prev = point;
  }
  if (current.length >= 2) kept.push(current);
  if (kept.length === 0 && current.length === 1) return { segments: [current], jumpCount };
  return { segments: kept, jumpCount };
}

export function splitPathAtJumps(fixes, maxLegM) {
  return splitPathWithJumps(fixes, maxLegM).segments;
}

export function drawablePathSegments(fixes, { isSimulation = false } = {}) {
  const maxLegM = isSimulation ? MAX_LEG_M_SIMULATION : MAX_LEG_M_REAL;
  return splitPathAtJumps(fixes, maxLegM).filter((segment) => segment.length >= 2);
}
