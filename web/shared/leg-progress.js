// Forward-only progress along the current leg. The solid line's clip and
// the simulated truck both read one distance that only grows while the leg
// stays the same, so a leg that doubles back beside itself (a dead end) can
// never pull the line or the truck onto its return branch.
import {
  extractLegCoords,
  getDistanceMeters,
  headingOf,
  M_PER_DEG,
  mergeLegCoords,
  pointAtDistAlong,
  snapLegForward,
  toLonLat,
} from './route-geometry.js';

export const LEG_BACK_SLACK_M = 12;
export const LEG_FWD_WINDOW_M = 160;
export const LEG_ADVANCE_SKIP_ORIGIN_M = 40;
export const LEG_ADVANCE_MERGE_ROUTE_M = 25;

// One leg per display-list entry is a full answer for the published loop.
export function expectedFullLegCount(displayListLength) {
  return Math.max(1, displayListLength || 0);
}

export function currentLegIndexForRoute({ legCount, displayListLength, routeStarted, cursor }) {
  if (!legCount) return 0;
  if (routeStarted && cursor >= 0) {
    if (legCount !== expectedFullLegCount(displayListLength)) return 0;
    return Math.min(Math.max(cursor, 0), legCount - 1);
  }
  return Math.max(0, cursor);
}

export function findLegMergeTarget(pLat, pLon, coords) {
  return snapLegForward(pLat, pLon, coords, LEG_ADVANCE_SKIP_ORIGIN_M, Infinity);
}

// The line from `at` (a point with segIndex) to the end of the leg.
function lineFrom(first, legLatLng, segIndex) {
  const line = [first, ...legLatLng.slice(segIndex + 1)];
  if (line.length >= 2 && line[0][0] === line[1][0] && line[0][1] === line[1][1]) line.shift();
  return line.length >= 2 ? line : null;
}

export function createLegTracker() {
  const tracker = {
    legProgressM: 0,
    legProgressLegIndex: -1,
    legProgressDirty: true,
    legAdvanceFromStop: false,

    resetLegProgress() {
      tracker.legProgressM = 0;
      tracker.legProgressLegIndex = -1;
      tracker.legProgressDirty = true;
    },

    // coords [lon, lat]
    ensureLegProgressSeed(coords, legIndex, pLat, pLon) {
      if (!tracker.legProgressDirty && legIndex === tracker.legProgressLegIndex) return;
      const seed = snapLegForward(pLat, pLon, coords, 0, Infinity);
      tracker.legProgressM = seed ? seed.distAlongRoute : 0;
      tracker.legProgressLegIndex = legIndex;
      tracker.legProgressDirty = false;
    },

    // legLatLng [lat, lon] → the solid line from the truck on, or null.
    clipLegCoordsFromSnappedPosition(legLatLng, pLat, pLon, { legIndex, autoDriveRunning = false }) {
      if (!Array.isArray(legLatLng) || legLatLng.length < 2) return null;
      const coords = toLonLat(legLatLng);
      if (tracker.legAdvanceFromStop) {
        const merge = findLegMergeTarget(pLat, pLon, coords);
        if (!merge) return null;
        const line = [[pLat, pLon], [merge.lat, merge.lon], ...legLatLng.slice(merge.segIndex + 1)];
        if (line[0][0] === line[1][0] && line[0][1] === line[1][1]) line.shift();
        return line.length >= 2 ? line : null;
      }
      tracker.ensureLegProgressSeed(coords, legIndex, pLat, pLon);
      if (!autoDriveRunning) {
        const p = tracker.legProgressM;
        const fwd = snapLegForward(pLat, pLon, coords, p - LEG_BACK_SLACK_M, p + LEG_FWD_WINDOW_M);
        if (fwd) tracker.legProgressM = Math.max(p, fwd.distAlongRoute);
      }
      const at = pointAtDistAlong(coords, tracker.legProgressM);
      if (!at) return null;
      return lineFrom([at.lat, at.lon], legLatLng, at.segIndex);
    },

    // One auto-drive step from `sim` ({lat, lon}); answers the new position
    // and the heading to show (null when the step has no direction).
    moveAlongRoute(legLatLng, sim, target, advanceMeters, legIndex) {
      if (Array.isArray(legLatLng) && legLatLng.length >= 2) {
        const coords = toLonLat(legLatLng);
        tracker.ensureLegProgressSeed(coords, legIndex, sim.lat, sim.lon);
        if (tracker.legAdvanceFromStop) {
          const merge = findLegMergeTarget(sim.lat, sim.lon, coords);
          if (merge && getDistanceMeters(sim.lat, sim.lon, merge.lat, merge.lon) <= LEG_ADVANCE_MERGE_ROUTE_M) {
            tracker.legAdvanceFromStop = false;
            tracker.legProgressM = Math.max(tracker.legProgressM, merge.distAlongRoute);
          } else if (merge) {
            return moveStraightToward(sim, merge, advanceMeters);
          }
        }
        tracker.legProgressM += advanceMeters;
        const at = pointAtDistAlong(coords, tracker.legProgressM);
        const a = coords[at.segIndex];
        const b = coords[Math.min(at.segIndex + 1, coords.length - 1)];
        const dLon = b[0] - a[0];
        const dLat = b[1] - a[1];
        const moves = Math.abs(dLon) > 1e-12 || Math.abs(dLat) > 1e-12;
        return { lat: at.lat, lon: at.lon, heading: moves ? headingOf(dLat, dLon, at.lat) : null };
      }
      return target ? moveStraightToward(sim, target, advanceMeters) : { lat: sim.lat, lon: sim.lon, heading: null };
    },
  };
  return tracker;
}

export function moveStraightToward(sim, target, meters) {
  const mLon = M_PER_DEG * Math.cos((sim.lat * Math.PI) / 180);
  const angle = Math.atan2((target.lon - sim.lon) * mLon, (target.lat - sim.lat) * M_PER_DEG);
  const step = Math.min(meters, getDistanceMeters(sim.lat, sim.lon, target.lat, target.lon));
  return {
    lat: sim.lat + (step * Math.cos(angle)) / M_PER_DEG,
    lon: sim.lon + (step * Math.sin(angle)) / mLon,
    heading: ((angle * 180) / Math.PI + 360) % 360,
  };
}

// Leg lists and remainders are worked out once per answer: positions
// arrive every second and the answer rarely changes.
const legListsCache = new WeakMap();
function legLists(legs) {
  let entry = legListsCache.get(legs);
  if (!entry) {
    entry = { lists: extractLegCoords(legs), remainders: new Map() };
    legListsCache.set(legs, entry);
  }
  return entry;
}

function remainderFrom(entry, legIndex) {
  let remainder = entry.remainders.get(legIndex);
  if (!remainder) {
    remainder = mergeLegCoords(entry.lists.slice(legIndex + 1).filter((l) => l.length > 1));
    if (remainder.length < 2) remainder = [];
    entry.remainders.set(legIndex, remainder);
  }
  return remainder;
}

// What the two route sources show: the current leg (clipped at the truck
// while a run has a position) and the later legs merged. null → leave the
// lines as they are (an answer without legs).
export function routeSegments({ routeData, tracker, displayListLength, routeStarted, cursor, position, autoDriveRunning = false }) {
  const legs = routeData?.legs;
  if (!Array.isArray(legs) || legs.length === 0) return null;
  const legIndex = currentLegIndexForRoute({ legCount: legs.length, displayListLength, routeStarted, cursor });
  const entry = legLists(legs);
  let current = entry.lists[legIndex] ?? [];
  const remainder = remainderFrom(entry, legIndex);
  if (routeStarted && position && cursor >= 0 && current.length >= 2) {
    const clipped = tracker.clipLegCoordsFromSnappedPosition(current, position[0], position[1], { legIndex, autoDriveRunning });
    if (clipped && clipped.length >= 2) current = clipped;
  }
  // The same remainder array comes back while the leg stays the same, so a
  // caller can skip redrawing it.
  return { legIndex, current: current.length >= 2 ? current : [], remainder };
}
