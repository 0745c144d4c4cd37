// Distances, snapping and walking along route lines for the driver app.
// Route answers carry [lon, lat]; leg lists built here are [lat, lon].
// Short distances use a flat frame around one latitude, which is what the
// guidance needs at street scale.

const EARTH_RADIUS_M = 6371000;
export const M_PER_DEG = 111000;
const rad = (deg) => (deg * Math.PI) / 180;
const mPerDegLon = (lat) => M_PER_DEG * Math.cos(rad(lat));

export function getDistanceMeters(lat1, lon1, lat2, lon2) {
  const dLat = rad(lat2 - lat1);
  const dLon = rad(lon2 - lon1);
  const a = Math.sin(dLat / 2) ** 2 + Math.cos(rad(lat1)) * Math.cos(rad(lat2)) * Math.sin(dLon / 2) ** 2;
  return EARTH_RADIUS_M * 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
}

export function projectPointOnSegment(pLat, pLon, aLat, aLon, bLat, bLon) {
  const mLon = mPerDegLon(aLat);
  const bx = (bLon - aLon) * mLon;
  const by = (bLat - aLat) * M_PER_DEG;
  const px = (pLon - aLon) * mLon;
  const py = (pLat - aLat) * M_PER_DEG;
  const len2 = bx * bx + by * by;
  const t = len2 === 0 ? 0 : Math.min(1, Math.max(0, (px * bx + py * by) / len2));
  const qx = t * bx;
  const qy = t * by;
  return {
    lat: aLat + qy / M_PER_DEG,
    lon: aLon + (mLon === 0 ? 0 : qx / mLon),
    t,
    distance: Math.hypot(px - qx, py - qy),
    segmentLength: Math.sqrt(len2),
  };
}

function segmentLengths(coords) {
  const lengths = new Array(Math.max(0, coords.length - 1));
  for (let i = 0; i + 1 < coords.length; i += 1) {
    lengths[i] = getDistanceMeters(coords[i][1], coords[i][0], coords[i + 1][1], coords[i + 1][0]);
  }
  return lengths;
}

// coords [lon, lat]; the first segment with the strictly smallest distance wins.
export function snapToRoute(pLat, pLon, coords) {
  if (!Array.isArray(coords) || coords.length < 2) return null;
  const lengths = segmentLengths(coords);
  let best = null;
  let before = 0;
  let total = 0;
  for (let i = 0; i < lengths.length; i += 1) {
    const [aLon, aLat] = coords[i];
    const [bLon, bLat] = coords[i + 1];
    const p = projectPointOnSegment(pLat, pLon, aLat, aLon, bLat, bLon);
    if (!best || p.distance < best.distFromRoute) {
      best = { lat: p.lat, lon: p.lon, segIndex: i, t: p.t, distFromRoute: p.distance, distAlongRoute: before + p.t * lengths[i] };
    }
    before += lengths[i];
    total += lengths[i];
  }
  best.totalRouteLength = total;
  return best;
}

const TINY = 1e-8;

export function bearingAlongSnappedRoute(pLat, pLon, coords) {
  if (!Array.isArray(coords) || coords.length < 2) return null;
  const snap = snapToRoute(pLat, pLon, coords);
  const aim = Math.min(snap.segIndex + 1, coords.length - 1);
  let dLon = coords[aim][0] - snap.lon;
  let dLat = coords[aim][1] - snap.lat;
  if (Math.abs(dLon) < TINY && Math.abs(dLat) < TINY && aim + 1 < coords.length) {
    dLon = coords[aim + 1][0] - coords[aim][0];
    dLat = coords[aim + 1][1] - coords[aim][1];
  }
  if (Math.abs(dLon) < TINY && Math.abs(dLat) < TINY) return null;
  return headingOf(dLat, dLon, pLat);
}

// Degrees clockwise from north of a small step, in the flat frame at `lat`.
export function headingOf(dLat, dLon, lat) {
  const deg = (Math.atan2(dLon * mPerDegLon(lat), dLat * M_PER_DEG) * 180) / Math.PI;
  return (deg + 360) % 360;
}

export function distAlongCoordsFrom(coords, segIndex, t) {
  if (!Array.isArray(coords) || coords.length < 2) return 0;
  const lengths = segmentLengths(coords);
  let d = (1 - t) * (lengths[segIndex] ?? 0);
  for (let i = segIndex + 1; i < lengths.length; i += 1) d += lengths[i];
  return d;
}

// coords [lon, lat]; the point `distM` metres from the start (clamped to the line).
export function pointAtDistAlong(coords, distM) {
  if (!Array.isArray(coords) || coords.length < 2) return null;
  if (!(distM > 0)) return { lat: coords[0][1], lon: coords[0][0], segIndex: 0, t: 0 };
  let sum = 0;
  const last = coords.length - 2;
  for (let i = 0; i <= last; i += 1) {
    const [aLon, aLat] = coords[i];
    const [bLon, bLat] = coords[i + 1];
    const len = getDistanceMeters(aLat, aLon, bLat, bLon);
    if (sum + len >= distM || i === last) {
      const t = len <= 1e-9 ? 0 : Math.min(1, Math.max(0, (distM - sum) / len));
      return { lat: aLat + (bLat - aLat) * t, lon: aLon + (bLon - aLon) * t, segIndex: i, t };
    }
    sum += len;
  }
  return null;
}

export const LEG_SEED_TIE_M = 30;

// The earliest good projection between minDist and maxDist metres along the
// line: among window candidates within 30 m of the window's closest, the
// smallest distance along wins. No candidate in the window → the overall nearest.
export function snapLegForward(pLat, pLon, coords, minDist, maxDist) {
  if (!Array.isArray(coords) || coords.length < 2) return null;
  let before = 0;
  let nearest = null;
  const windowed = [];
  let windowBest = Infinity;
  for (let i = 0; i + 1 < coords.length; i += 1) {
    const [aLon, aLat] = coords[i];
    const [bLon, bLat] = coords[i + 1];
    const p = projectPointOnSegment(pLat, pLon, aLat, aLon, bLat, bLon);
    const len = getDistanceMeters(aLat, aLon, bLat, bLon);
    const cand = { lat: p.lat, lon: p.lon, segIndex: i, t: p.t, distFromRoute: p.distance, distAlongRoute: before + p.t * len };
    if (!nearest || cand.distFromRoute < nearest.distFromRoute) nearest = cand;
    if (cand.distAlongRoute >= minDist && cand.distAlongRoute <= maxDist) {
      windowed.push(cand);
      if (cand.distFromRoute < windowBest) windowBest = cand.distFromRoute;
    }
    before += len;
  }
  if (windowed.length === 0) return nearest;
  let pick = null;
  for (const cand of windowed) {
    if (cand.distFromRoute > windowBest + LEG_SEED_TIE_M) continue;
    if (!pick || cand.distAlongRoute < pick.distAlongRoute) pick = cand;
  }
  return pick;
}

// One [lat, lon] list per leg: every step's geometry concatenated.
export function extractLegCoords(legs) {
  if (!Array.isArray(legs)) return [];
  return legs.map((leg) => {
    const out = [];
    for (const step of leg?.steps ?? []) {
      for (const c of step?.geometry?.coordinates ?? []) out.push([c[1], c[0]]);
    }
    return out;
  });
}

const samePoint = (a, b) => a && b && a[0] === b[0] && a[1] === b[1];

export function mergeLegCoords(lists) {
  const out = [];
  for (const list of lists) {
    list.forEach((point, i) => {
      if (i === 0 && samePoint(point, out[out.length - 1])) return;
      out.push(point);
    });
  }
  return out;
}

export const toLonLat = (latLngs) => latLngs.map(([lat, lon]) => [lon, lat]);
