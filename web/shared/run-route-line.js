// The route line during a run, where the stored loop no longer fits: the
// live request from the truck through the remaining entries, the info
// texts, and the line drawn without any router.
import { getDistanceMeters, snapToRoute } from './route-geometry.js';
import { ROUTE_SERVICE_QUERY, routeInfoLine } from './driver-route.js';
import { formatWaypointLabel, hasCoords } from './driver-stops.js';

export const OFFLINE_SNAP_MAX_M = 200;
const BEARING_RANGE_DEG = 30;
const M_PER_MI = 1609.34;

const toLatLng = ([lon, lat]) => [lat, lon];

// position [lat, lon] → the route service address from the truck through
// every remaining entry. With a heading, the first leg may not start
// against the direction of travel; the other points are free.
export function liveRouteUrl(base, position, remaining, heading = null) {
  const stops = remaining.filter(hasCoords);
  const coords = [`${position[1]},${position[0]}`, ...stops.map((s) => `${s.lon},${s.lat}`)].join(';');
  let url = `${String(base).replace(/\/+$/, '')}/route/v1/driving/${coords}?${ROUTE_SERVICE_QUERY}`;
  if (Number.isFinite(heading)) {
    const deg = ((Math.round(heading) % 360) + 360) % 360;
    url += `&bearings=${encodeURIComponent([`${deg},${BEARING_RANGE_DEG}`, ...stops.map(() => '')].join(';'))}`;
  }
  return url;
}

export const remainingRouteInfo = (answer) => `${routeInfoLine(answer)} remaining`;
export const reroutedRouteInfo = (answer) => `Rerouted — ${routeInfoLine(answer)}`;

// Lines ([lat, lon] lists) to the target without a router: along the tab's
// cached line when the truck is on it, else straight (with its info text).
// null without a target position.
export function offlineFallbackLines({ position, target, cachedCoords }) {
  if (!hasCoords(target) || !Number.isFinite(position?.[0]) || !Number.isFinite(position?.[1])) return null;
  if (Array.isArray(cachedCoords) && cachedCoords.length >= 2) {
    const from = snapToRoute(position[0], position[1], cachedCoords);
    if (from.distFromRoute < OFFLINE_SNAP_MAX_M) {
      const goal = snapToRoute(target.lat, target.lon, cachedCoords);
      const seg = goal.segIndex >= from.segIndex ? goal.segIndex : cachedCoords.length - 2;
      const current = [[from.lat, from.lon], ...cachedCoords.slice(from.segIndex + 1, seg + 2).map(toLatLng)];
      const remainder = cachedCoords.slice(seg + 1).map(toLatLng);
      if (current.length >= 2) return { alongCached: true, current, remainder: remainder.length >= 2 ? remainder : [], info: null };
    }
  }
  const miles = (getDistanceMeters(position[0], position[1], target.lat, target.lon) / M_PER_MI).toFixed(1);
  const label = formatWaypointLabel(target) || 'next stop';
  return { alongCached: false, current: [[position[0], position[1]], [target.lat, target.lon]], remainder: [], info: `Offline — ${miles} mi to ${label} (straight line)` };
}
