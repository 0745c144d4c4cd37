// Synthetic drives for the visit-order tests and benchmark: positions in
// metres east/north of an origin, turned into time-stamped GPS fixes.

// Metres per degree on the sphere the great-circle distance uses.
const M_PER_DEG = (6371000 * Math.PI) / 180;

export function offset(origin, eastM, northM) {
  return {
    lat: origin.lat + northM / M_PER_DEG,
    lon: origin.lon + eastM / (M_PER_DEG * Math.cos((origin.lat * Math.PI) / 180)),
  };
}

// Fixes every `stepM` metres along the polyline of [east, north] points,
// one second apart, at `speedMps` (null leaves the speed out). Every vertex
// is itself a fix.
export function driveAlong(origin, points, { stepM = 10, startMs = Date.UTC(2024, 4, 6, 8), speedMps = 10 } = {}) {
  const fixes = [];
  let t = startMs;
  const push = ([e, n]) => {
    const fix = { ...offset(origin, e, n), recorded_at: new Date(t).toISOString() };
    if (speedMps !== null) fix.speed_mps = speedMps;
    fixes.push(fix);
    t += 1000;
  };
  push(points[0]);
  for (let i = 1; i < points.length; i += 1) {
    const [e0, n0] = points[i - 1];
    const [e1, n1] = points[i];
    const steps = Math.max(1, Math.ceil(Math.hypot(e1 - e0, n1 - n0) / stepM));
    for (let s = 1; s <= steps; s += 1) push([e0 + ((e1 - e0) * s) / steps, n0 + ((n1 - n0) * s) / steps]);
  }
  return fixes;
}

// A small deterministic generator so that a failing case can be replayed.
export function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function shuffled(list, random) {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}
