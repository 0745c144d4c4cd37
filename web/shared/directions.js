// Wording of the directions bar: the maneuver line, distances in feet and
// miles, and the arrival estimate. Road names come from route answers and
// are returned as plain text for the page to set with textContent.

export const FEET_PER_M = 3.28084;
export const M_PER_MI = 1609.34;
const FEET_BELOW_M = 160;

// Substring tests in this order: "slight left" must not read as a plain left.
const TURN_WORDING = [
  ['sharp left', '↰', 'Sharp left onto'],
  ['sharp right', '↱', 'Sharp right onto'],
  ['slight left', '↖', 'Slight left onto'],
  ['slight right', '↗', 'Slight right onto'],
  ['left', '↰', 'Turn left onto'],
  ['right', '↱', 'Turn right onto'],
  ['uturn', '↩', 'U-turn onto'],
];

export function formatManeuver(type, modifier, roadName, currentRoad) {
  const mod = String(modifier ?? '');
  const road = String(roadName ?? '');
  const name = road || 'the road';
  const has = (word) => mod.includes(word);
  switch (type) {
    case 'arrive':
      return { icon: '📍', text: `Arrive at ${name}` };
    case 'depart':
      return { icon: '🚀', text: `Head on ${name}` };
    case 'turn':
    case 'end of road': {
      const hit = TURN_WORDING.find(([word]) => has(word));
      return hit ? { icon: hit[1], text: `${hit[2]} ${name}` } : { icon: '→', text: `Turn onto ${name}` };
    }
    case 'merge':
      return { icon: '⇄', text: `Merge onto ${name}` };
    case 'on ramp':
    case 'off ramp':
    case 'ramp':
      return has('left') ? { icon: '↰', text: `Take ramp left onto ${name}` } : { icon: '↗', text: `Take ramp onto ${name}` };
    case 'fork': {
      const dir = has('left') ? 'left' : has('right') ? 'right' : '';
      return { icon: '⇉', text: `Fork ${dir} onto ${name}` };
    }
    case 'roundabout':
    case 'rotary':
      return { icon: '↻', text: `Roundabout onto ${name}` };
    case 'continue':
    case 'new name': {
      const onto = road !== '' && road !== String(currentRoad ?? '');
      return { icon: '↑', text: `${onto ? 'Continue onto' : 'Continue on'} ${name}` };
    }
    case 'notification':
      return { icon: 'ℹ️', text: name };
    default:
      if (has('left')) return { icon: '↰', text: `Left onto ${name}` };
      if (has('right')) return { icon: '↱', text: `Right onto ${name}` };
      return { icon: '→', text: name };
  }
}

// A distance that could not be worked out reads "--" rather than "NaN mi".
export function formatDistance(meters) {
  if (!Number.isFinite(meters)) return '--';
  const feet = `${Math.round(meters * FEET_PER_M)} ft`;
  if (meters < FEET_BELOW_M) return feet;
  const mi = meters / M_PER_MI;
  if (mi < 0.1) return feet;
  if (mi < 10) return `${mi.toFixed(1)} mi`;
  return `${Math.round(mi)} mi`;
}

export function formatEta(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '';
  const minutes = Math.round(Math.round(seconds) / 60);
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}
