// A new route from the truck's position through the host's offline engine,
// and the planned answer kept aside while such a route is shown. The host
// call is passed in, so this runs the same in the page and under test.
import { formatWaypointLabel } from './driver-stops.js';
import { M_PER_MI } from './directions.js';

// The engine answers in the route shape, or with the flat members.
export function localRouteAnswer(result) {
  if (!result || typeof result !== 'object') return null;
  if (result.route) return result.route;
  return { distance: result.distance_m, duration: result.duration_s, geometry: result.geometry, legs: result.legs ?? [] };
}

export function reroutedInfoText(answer, target) {
  const mi = ((Number(answer?.distance) || 0) / M_PER_MI).toFixed(1);
  return `Rerouted — ${mi} mi to ${formatWaypointLabel(target) || 'next stop'}`;
}

// inHost() → running inside the desktop host; invoke(command, args) → Promise.
export function createLocalRerouter({ inHost, invoke }) {
  let inFlight = false;
  let active = false;
  let planned = null;

  async function ask({ lat, lon, bearing, routeNumber, displayList, cursor }) {
    if (!inHost() || routeNumber === null || routeNumber === undefined) return { kind: 'fallback' };
    try {
      if ((await invoke('has_routing_graph', { routeNumber })) !== true) return { kind: 'fallback' };
      const list = Array.isArray(displayList) ? displayList : [];
      const target = list[Math.min(cursor, list.length - 1)];
      if (!target) return { kind: 'fallback' };
      const result = await invoke('compute_local_route', {
        routeNumber,
        fromLat: lat,
        fromLon: lon,
        toLat: target.lat,
        toLon: target.lon,
        fromBearingDeg: bearing,
      });
      const answer = localRouteAnswer(result);
      // Start and target on one graph node: nothing to show.
      if (!(answer?.geometry?.coordinates?.length >= 2)) return { kind: 'unchanged' };
      return { kind: 'rerouted', answer, target };
    } catch (error) {
      return { kind: 'fallback', error };
    }
  }

  return {
    get rerouting() {
      return inFlight;
    },
    get active() {
      return active;
    },

    // → { kind: 'busy' | 'unchanged' } (leave everything as it is),
    //   { kind: 'rerouted', routeData, infoText } (show routeData, reset the
    //   leg progress), or { kind: 'fallback', error? } (clear, then the
    //   ordinary route update unless that update asked for this attempt).
    async attempt({ lat, lon, fromBearingDeg = null, headingDeg = null, routeNumber, displayList, cursor, routeData }) {
      if (inFlight) return { kind: 'busy' };
      inFlight = true;
      // Taken now: a heading that changes while the engine works must not count.
      const bearing = Number.isFinite(fromBearingDeg) ? fromBearingDeg : Number.isFinite(headingDeg) ? headingDeg : null;
      try {
        const outcome = await ask({ lat, lon, bearing, routeNumber, displayList, cursor });
        if (outcome.kind !== 'rerouted') return outcome;
        if (!active) planned = routeData ?? null;
        active = true;
        return {
          kind: 'rerouted',
          bearing,
          routeData: { ...outcome.answer, _liveRemainingCount: 1 },
          infoText: reroutedInfoText(outcome.answer, outcome.target),
        };
      } finally {
        inFlight = false;
      }
    },

    // End a local reroute: → the answer to show (the planned one when kept,
    // else `current`) and whether the leg progress must start over.
    clear(current) {
      const restore = active && planned !== null;
      const routeData = restore ? planned : current;
      active = false;
      planned = null;
      return { routeData, restored: restore };
    },
  };
}
