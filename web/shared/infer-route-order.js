// Visit order implied by a recorded drive, and the cheapest place to insert
// one more stop. Straight-line (great-circle) distances only: the results rank
// positions, they do not replace road routing.

import { EARTH_RADIUS_M, METERS_PER_MILE, haversineMeters, parseTimeMs } from './reporting.js';
import { hasMapCoords } from './report-map.js';

export const DEFAULT_VISIT_RADIUS_M = 40;
export const DEFAULT_AMBIGUITY_MS = 90000;
export const DEFAULT_DROVE_PAST_M = 120;
export const DEFAULT_DWELL_MS = 20000;
export const DEFAULT_DWELL_SPEED_MPS = 2;

// Metres per degree of latitude on the distance's sphere, shaved a little so
// rounding can never make the bound exceed the true distance.
const METERS_PER_DEG_LOWER_BOUND = ((EARTH_RADIUS_M * Math.PI) / 180) * (1 - 1e-9);

const isHome = (stop) => Boolean(stop?.is_home || stop?.isHome);

function usablePath(fixes) {
  const path = [];
  for (const fix of Array.isArray(fixes) ? fixes : []) {
    if (!hasMapCoords(fix)) continue;
    const ms = parseTimeMs(fix.recorded_at);
    if (Number.isNaN(ms)) continue;
    path.push({ lat: fix.lat, lon: fix.lon, ms, speed: Number.isFinite(fix.speed_mps) ? fix.speed_mps : null });
  }
  return path.sort((a, b) => a.ms - b.ms);
}

// One walk over the whole path for one stop.
function walkStop(stop, path, o) {
  let nearest = Infinity;
  let inside = false;
  let entryCount = 0;
  let fixIndex = -1;
  let dwellStart = 0;
  let longestDwell = 0;
  let dwellReached = false;
  for (let i = 0; i < path.length; i += 1) {
    const p = path[i];
    // The latitude difference alone is a lower bound of the distance: a fix
    // that cannot be inside nor nearer needs no trigonometry.
    const atLeast = Math.abs(p.lat - stop.lat) * METERS_PER_DEG_LOWER_BOUND;
    if (atLeast > o.radiusM && atLeast > nearest) {
      inside = false;
      continue;
    }
    const d = haversineMeters(stop.lat, stop.lon, p.lat, p.lon);
    if (d < nearest) nearest = d;
    if (d > o.radiusM) {
      inside = false;
      continue;
    }
    if (!inside) {
      inside = true;
      entryCount += 1;
      dwellStart = p.ms;
      if (fixIndex < 0) fixIndex = i;
    }
    if (p.speed === null || p.speed <= o.dwellSpeedMps) {
      const dwell = p.ms - dwellStart;
      if (dwell > longestDwell) longestDwell = dwell;
      if (dwell >= o.dwellMs) dwellReached = true;
    } else {
      dwellStart = p.ms; // moving fast: the stay starts again
    }
  }
  return { nearest, entryCount, fixIndex, longestDwell, dwellReached };
}

// An empty form field arrives as Number('') or NaN: it means "the default",
// never "compare against NaN", which would count every stop as visited.
const finiteOr = (value, fallback) => (Number.isFinite(value) ? value : fallback);

export function inferRouteOrder({ fixes, waypoints, options } = {}) {
  options ??= {};
  const o = {
    radiusM: finiteOr(options.radiusM, DEFAULT_VISIT_RADIUS_M),
    ambiguityMs: finiteOr(options.ambiguityMs, DEFAULT_AMBIGUITY_MS),
    drovePastM: finiteOr(options.drovePastM, DEFAULT_DROVE_PAST_M),
    dwellMs: finiteOr(options.dwellMs, DEFAULT_DWELL_MS),
    dwellSpeedMps: finiteOr(options.dwellSpeedMps, DEFAULT_DWELL_SPEED_MPS),
    requireDwell: options.requireDwell ?? false,
  };
  const stops = (Array.isArray(waypoints) ? waypoints : []).filter((w) =>
    w && w.id !== null && w.id !== undefined && w.id !== '' && !isHome(w) && hasMapCoords(w));
  const path = usablePath(fixes);

  const visits = [];
  const unvisited = [];
  const flags = [];
  const stopById = new Map();
  for (const stop of stops) {
    stopById.set(stop.id, stop);
    const w = walkStop(stop, path, o);
    const visited = w.entryCount > 0 && (!o.requireDwell || w.dwellReached);
    if (visited) {
      const firstVisitMs = path[w.fixIndex].ms;
      visits.push({
        waypointId: stop.id,
        firstVisitAt: new Date(firstVisitMs).toISOString(),
        firstVisitMs,
        fixIndex: w.fixIndex,
        nearestApproachM: Math.round(w.nearest),
        dwellMs: w.longestDwell,
        entryCount: w.entryCount,
      });
      if (w.entryCount > 1) flags.push({ type: 'revisited', waypointId: stop.id, entryCount: w.entryCount });
    } else {
      const nearestApproachM = path.length > 0 ? Math.round(w.nearest) : null;
      unvisited.push({ waypointId: stop.id, nearestApproachM });
      if (nearestApproachM !== null && w.nearest <= o.drovePastM) {
        flags.push({ type: 'drove_past', waypointId: stop.id, nearestApproachM });
      } else {
        flags.push({ type: 'never_visited', waypointId: stop.id });
      }
    }
  }

  visits.sort((a, b) => a.firstVisitMs - b.firstVisitMs); // stable: equal times keep input order
  for (let i = 1; i < visits.length; i += 1) {
    const a = visits[i - 1];
    const b = visits[i];
    const deltaMs = b.firstVisitMs - a.firstVisitMs;
    if (deltaMs > o.ambiguityMs) continue;
    const sa = stopById.get(a.waypointId);
    const sb = stopById.get(b.waypointId);
    if (haversineMeters(sa.lat, sa.lon, sb.lat, sb.lon) <= 2 * o.radiusM) {
      flags.push({ type: 'ambiguous', waypointIds: [a.waypointId, b.waypointId], deltaMs });
    }
  }

  return {
    orderedWaypointIds: [...visits.map((v) => v.waypointId), ...unvisited.map((u) => u.waypointId)],
    visits,
    unvisited,
    flags,
  };
}

export function suggestWaypointInsertion(orderedIds, newId, coordsById, { startCoords } = {}) {
  const coordsOf = (id) => (coordsById instanceof Map ? coordsById.get(id) : coordsById?.[id]);
  const u = coordsOf(newId);
  if (!hasMapCoords(u)) return null;
  const sequence = (Array.isArray(orderedIds) ? orderedIds : [])
    .filter((id) => String(id) !== String(newId) && hasMapCoords(coordsOf(id)));
  if (sequence.length === 0) return null;
  const points = sequence.map(coordsOf);
  const start = hasMapCoords(startCoords) ? startCoords : null;
  const d = (a, b) => haversineMeters(a.lat, a.lon, b.lat, b.lon);
  const n = points.length;

  const costAt = (p) => {
    if (p === n) return d(points[n - 1], u);
    if (p > 0) return d(points[p - 1], u) + d(u, points[p]) - d(points[p - 1], points[p]);
    // First place: a detour from home, or a single new leg without one.
    return start ? d(start, u) + d(u, points[0]) - d(start, points[0]) : d(u, points[0]);
  };
  let bestIndex = 0;
  let bestCost = costAt(0);
  for (let p = 1; p <= n; p += 1) {
    const cost = costAt(p);
    if (cost < bestCost) { // strictly lower: the earlier position wins a tie
      bestCost = cost;
      bestIndex = p;
    }
  }
  const appendMeters = costAt(n);
  return {
    index: bestIndex,
    beforeId: bestIndex < n ? sequence[bestIndex] : null,
    addedMeters: bestCost,
    addedMiles: bestCost / METERS_PER_MILE,
    appendMeters,
    appendMiles: appendMeters / METERS_PER_MILE,
  };
}
