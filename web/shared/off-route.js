// Off-route and wrong-way checks during a run. Each accepted position with
// its time yields one decision: nothing, a reroute from here, or the
// ordinary route update. The page runs the decision; the cool-downs live
// here so that a burst of positions cannot flood the routers.
import { bearingAlongSnappedRoute, snapToRoute } from './route-geometry.js';

export const OFF_ROUTE_THRESHOLD = 80;
export const REROUTE_COOLDOWN = 10000;
export const LIVE_ROUTE_REFRESH_INTERVAL = 30000;
export const WRONG_WAY_DELTA_DEG = 120;
export const WRONG_WAY_HOLD_TICKS = 5;
export const WRONG_WAY_COOLDOWN = 30000;
export const WRONG_WAY_MIN_SPEED_MPS = 1.5;
// Farther from the line the heading says nothing about the line's direction.
export const WRONG_WAY_NEAR_LINE_M = 60;

export const NOTHING = Object.freeze({ kind: 'none' });
export const ROUTE_UPDATE = Object.freeze({ kind: 'update' });

// Degrees between two headings, 0 … 180.
export function angularDelta(a, b) {
  const d = Math.abs(a - b) % 360;
  return d > 180 ? 360 - d : d;
}

export function createOffRouteMonitor() {
  const state = {
    lastRerouteTime: 0,
    lastLiveRouteRefresh: 0,
    wrongWayConsecutive: 0,
    lastWrongWayRerouteAt: 0,
  };
  const stamp = (now) => {
    state.lastRerouteTime = now;
    state.lastLiveRouteRefresh = now;
  };
  const reroute = (headingDeg, message) => ({ kind: 'reroute', fromBearingDeg: Number.isFinite(headingDeg) ? headingDeg : null, message });

  // routeData: the current route answer (OSRM route shape). rerouting: a
  // local reroute attempt is in flight; that position is skipped entirely.
  function check({ lat, lon, nowMs, routeData, headingDeg = null, speedMps = null, localRerouteActive = false, rerouting = false }) {
    if (rerouting) return NOTHING;
    const coords = routeData?.geometry?.coordinates;
    // No line to measure against (a one-point answer included): retry the
    // update now and then rather than stay on a route nobody can follow.
    if (!Array.isArray(coords) || coords.length < 2) {
      if (nowMs - state.lastRerouteTime <= REROUTE_COOLDOWN) return NOTHING;
      stamp(nowMs);
      return ROUTE_UPDATE;
    }
    const snap = snapToRoute(lat, lon, coords);
    if (!snap) return NOTHING;

    // Before the distance check: a truck on the line driving against it.
    const moving = (speedMps ?? 0) > WRONG_WAY_MIN_SPEED_MPS;
    if (Number.isFinite(headingDeg) && moving && snap.distFromRoute < WRONG_WAY_NEAR_LINE_M) {
      const routeBearing = bearingAlongSnappedRoute(lat, lon, coords);
      if (routeBearing !== null) {
        const delta = angularDelta(headingDeg, routeBearing);
        state.wrongWayConsecutive = delta > WRONG_WAY_DELTA_DEG ? state.wrongWayConsecutive + 1 : 0;
        if (state.wrongWayConsecutive >= WRONG_WAY_HOLD_TICKS && nowMs - state.lastWrongWayRerouteAt > WRONG_WAY_COOLDOWN) {
          state.lastWrongWayRerouteAt = nowMs;
          stamp(nowMs);
          state.wrongWayConsecutive = 0;
          return reroute(headingDeg, `Wrong-way detected (delta=${delta.toFixed(0)} deg) - rerouting from heading ${headingDeg.toFixed(0)}`);
        }
      }
    } else {
      state.wrongWayConsecutive = 0;
    }

    if (snap.distFromRoute > OFF_ROUTE_THRESHOLD) {
      if (nowMs - state.lastRerouteTime <= REROUTE_COOLDOWN) return NOTHING;
      stamp(nowMs);
      const reason = localRerouteActive ? 'Off local reroute' : 'Off route';
      return reroute(headingDeg, `${reason} by ${snap.distFromRoute.toFixed(0)}m - re-routing from current position`);
    }
    if (nowMs - state.lastLiveRouteRefresh <= LIVE_ROUTE_REFRESH_INTERVAL) return NOTHING;
    stamp(nowMs);
    return ROUTE_UPDATE;
  }

  return {
    check,
    get wrongWayCount() {
      return state.wrongWayConsecutive;
    },
  };
}
