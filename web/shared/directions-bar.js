// What the directions bar shows for a position on the current leg: the next
// maneuver and the way to it, the one after, the arrival estimate and the
// next stop. null from directionsView → show the idle bar.
import { distAlongCoordsFrom, getDistanceMeters, snapToRoute } from './route-geometry.js';
import { formatWaypointLabel, targetArrayIndex } from './driver-stops.js';
import { formatDistance, formatEta, formatManeuver } from './directions.js';

// Below this the preview drops its distance: the two maneuvers are one.
const THEN_DISTANCE_MIN_M = 10;

const isManeuver = (step) => Boolean(step?.maneuver) && step.maneuver.type !== 'arrive';
const lowerFirst = (s) => s.charAt(0).toLowerCase() + s.slice(1);

export function idleDirectionsView(stopRecords) {
  const records = Array.isArray(stopRecords) ? stopRecords : [];
  return {
    icon: '↑',
    text: 'Ready',
    distanceText: '',
    then: '',
    eta: '',
    nextStop: records.length ? `Next: ${formatWaypointLabel(records[0]) || 'Home'} • --` : 'Next: --',
  };
}

// leg: one leg of the route answer. stopRecords and cursor name the next
// stop; speedMps (or the leg's own pace) gives the estimate. stepIndex is
// the step of the next maneuver, for the spoken turns.
export function directionsView({ leg, lat, lon, speedMps = null, stopRecords = [], cursor = -1 }) {
  const steps = Array.isArray(leg?.steps) ? leg.steps : [];
  if (steps.length === 0 || !Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  const coords = [];
  const starts = steps.map((step) => {
    const at = coords.length;
    for (const c of step?.geometry?.coordinates ?? []) coords.push(c);
    return at;
  });
  const snap = snapToRoute(lat, lon, coords);
  if (!snap) return null;
  // Metres from a vertex to the end of the leg; differences give spans.
  const toEnd = (i) => distAlongCoordsFrom(coords, i, 0);
  const fromSnap = distAlongCoordsFrom(coords, snap.segIndex, snap.t);

  let cur = 0;
  starts.forEach((s, i) => {
    if (s <= snap.segIndex) cur = i;
  });
  const last = steps.length - 1;
  let next = steps.findIndex((step, i) => i > cur && isManeuver(step));
  if (next < 0) next = steps[last]?.maneuver?.type === 'arrive' ? last : Math.min(cur + 1, last);
  const nextStep = steps[next];

  const location = nextStep?.maneuver?.location;
  const distance = snap.segIndex >= starts[next] && Array.isArray(location)
    ? getDistanceMeters(lat, lon, location[1], location[0])
    : Math.max(0, fromSnap - toEnd(Math.max(starts[next], snap.segIndex + 1)));

  const { icon, text } = formatManeuver(
    nextStep?.maneuver?.type || 'continue',
    nextStep?.maneuver?.modifier || '',
    nextStep?.name || 'Continue',
    steps[cur]?.name || '',
  );

  let then = '';
  const after = steps.findIndex((step, i) => i > next && isManeuver(step));
  if (after >= 0) {
    const step = steps[after];
    const fmt = formatManeuver(step.maneuver.type, step.maneuver.modifier || '', step.name || '', nextStep?.name || '');
    const d = Math.max(0, toEnd(starts[next]) - toEnd(starts[after]));
    then = `Then ${fmt.icon} ${lowerFirst(fmt.text)}${d > THEN_DISTANCE_MIN_M ? ` in ${formatDistance(d)}` : ''}`;
  }

  let seconds = null;
  if (speedMps > 1) seconds = fromSnap / speedMps;
  else if (Number.isFinite(leg.duration) && leg.distance > 0) seconds = (fromSnap / leg.distance) * leg.duration;

  const records = Array.isArray(stopRecords) ? stopRecords : [];
  let nextStop = '';
  if (records.length) {
    const target = records[targetArrayIndex(records.length, cursor)];
    nextStop = `Next: ${formatWaypointLabel(target) || 'Next stop'} • ${formatDistance(fromSnap)}`;
  }

  return {
    icon,
    text,
    distance,
    distanceText: formatDistance(distance),
    then,
    eta: seconds === null ? '' : `ETA ${formatEta(seconds)}`,
    nextStop,
    stepIndex: next,
  };
}
