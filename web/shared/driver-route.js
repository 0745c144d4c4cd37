// Route loading rules of the driver app, free of the page: the address,
// the stored record, the day's stops, the context and info lines, the
// route service request and answer, the weather readout.
import { filterStopsForRunDate, routeHasWeekdays, weekdayCodeForDate } from './scheduling.js';

export function parseRouteParams(search) {
  const q = new URLSearchParams(search);
  const n = parseInt(q.get('route') ?? '', 10);
  return {
    routeNumber: Number.isFinite(n) ? n : 1,
    driverId: q.get('driver') || null,
    truckId: q.get('truck') || null,
    isSimulation: q.get('sim') === '1',
    isCapture: q.get('capture') === '1',
    captureFromDriver: q.get('capsrc') === 'driver',
  };
}

// An older database without the weekdays column answers with one of these.
export function isMissingOptionalColumn(error) {
  if (!error) return false;
  const message = String(error.message ?? '').toLowerCase();
  return ['weekdays', 'schema cache', 'column'].some((word) => message.includes(word));
}

export function storedRouteRecord({ stops, meta, driverName, truckName }) {
  return {
    waypoints: stops,
    meta: {
      name: meta?.name ?? null,
      notes: meta?.notes ?? '',
      polyline_coords: meta?.polyline_coords ?? null,
      tile_bbox: meta?.tile_bbox ?? null,
      weekdays: Array.isArray(meta?.weekdays) ? meta.weekdays : [],
      driverName: driverName ?? null,
      truckName: truckName ?? null,
    },
    osrmResponse: meta?.osrm_response ?? null,
  };
}

// A device copy worth using: an object with at least one stop row.
export function usableOfflineRecord(record) {
  if (!record || typeof record !== 'object' || !Array.isArray(record.waypoints)) return null;
  const stops = record.waypoints.filter((r) => r && typeof r === 'object');
  if (stops.length === 0) return null;
  const meta = record.meta && typeof record.meta === 'object' ? record.meta : {};
  const answer = isRouteAnswer(record.osrmResponse) ? record.osrmResponse : null;
  return { stops, meta: { ...meta, osrm_response: answer }, driverName: meta.driverName ?? null, truckName: meta.truckName ?? null };
}

export function isRouteAnswer(value) {
  return Boolean(value && typeof value === 'object' && value.geometry && Array.isArray(value.geometry.coordinates));
}

// The stops due on the run date; home rows always stay.
export function stopsForDay(rows, weekdays, runDate) {
  const published = rows.filter((r) => r?.is_home !== true).length;
  if (!routeHasWeekdays(weekdays)) return { rows, suffix: '' };
  const copies = rows.map((r, i) => ({ ...r, is_home: r?.is_home === true, cadence_anchor_date: r?.cadence_anchor_date ?? null, rowIndex: i }));
  const kept = new Set(filterStopsForRunDate(copies, weekdays, runDate).map((r) => r.rowIndex));
  const due = rows.filter((_, i) => kept.has(i));
  const dueCount = due.filter((r) => r?.is_home !== true).length;
  const suffix = dueCount < published ? `${dueCount}/${published} stops today (${weekdayCodeForDate(runDate)})` : '';
  return { rows: due, suffix };
}

export const contextLine = (parts) => parts.filter((p) => p).join(' · ');

export function routeInfoLine(answer) {
  const mi = (Number(answer?.distance) || 0) / 1609.34;
  const min = Math.round((Number(answer?.duration) || 0) / 60);
  return `${mi.toFixed(1)} mi • ~${min} min`;
}

export const ROUTE_SERVICE_QUERY = 'overview=full&geometries=geojson&steps=true&annotations=true&continue_straight=true';

// The whole loop: every stop in order, then the home again.
export function routeServiceUrl(base, waypoints) {
  const points = waypoints.filter((w) => Number.isFinite(w.lat) && Number.isFinite(w.lon));
  const home = points.find((w) => w.isHome);
  if (home) points.push(home);
  const coords = points.map((w) => `${w.lon},${w.lat}`).join(';');
  return `${String(base).replace(/\/+$/, '')}/route/v1/driving/${coords}?${ROUTE_SERVICE_QUERY}`;
}

// { route } for a usable answer, else { error } with the text to show.
export function readRouteAnswer(bodyText) {
  let answer;
  try {
    answer = JSON.parse(bodyText);
  } catch {
    return { error: 'Could not calculate route' };
  }
  if (answer?.code !== 'Ok' || !Array.isArray(answer.routes) || !isRouteAnswer(answer.routes[0])) {
    return { error: 'Could not calculate route' };
  }
  return { route: answer.routes[0] };
}

// A route answer made only of a stored line: no legs, no totals.
export const lineOnlyAnswer = (polyline) => ({ distance: 0, duration: 0, geometry: polyline, legs: [] });

function boundsOf(coords) {
  let [west, south] = coords[0];
  let [east, north] = coords[0];
  for (const [lon, lat] of coords) {
    if (lon < west) west = lon;
    if (lon > east) east = lon;
    if (lat < south) south = lat;
    if (lat > north) north = lat;
  }
  return [[west, south], [east, north]];
}

export function routeBounds(answer) {
  const coords = answer?.geometry?.coordinates;
  if (!Array.isArray(coords) || coords.length === 0) return null;
  return boundsOf(coords);
}

// The box around the stops that have coordinates; null unless it has an area
// (a single point cannot be fitted).
export function stopsBounds(waypoints) {
  const coords = (Array.isArray(waypoints) ? waypoints : [])
    .filter((w) => Number.isFinite(w?.lat) && Number.isFinite(w?.lon))
    .map((w) => [w.lon, w.lat]);
  if (coords.length < 2) return null;
  const box = boundsOf(coords);
  return box[0][0] === box[1][0] && box[0][1] === box[1][1] ? null : box;
}

const WEATHER_WORDS = [
  [[0], 'Clear'],
  [[1, 2], 'Partly cloudy'],
  [[3], 'Overcast'],
  [[45, 48], 'Fog'],
  [[51, 53, 55], 'Drizzle'],
  [[61, 63, 65], 'Rain'],
  [[71, 73, 75], 'Snow'],
  [[80, 81, 82], 'Showers'],
  [[95, 96, 99], 'Storm'],
];
export const WEATHER_INTERVAL_MS = 10 * 60 * 1000;

export function weatherUrl(base, lat, lon) {
  const q = new URLSearchParams({ latitude: String(lat), longitude: String(lon), current: 'temperature_2m,weathercode', temperature_unit: 'fahrenheit' });
  const root = String(base).replace(/\/+$/, '').replace(/\/v1\/forecast$/, '');
  return `${root}/v1/forecast?${q}`;
}

// The readout text, or null when the answer has nothing to show.
export function weatherText(answer) {
  const current = answer?.current;
  const temp = Number(current?.temperature_2m);
  if (!current || !Number.isFinite(temp)) return null;
  const code = Number(current.weathercode);
  const word = WEATHER_WORDS.find(([codes]) => codes.includes(code))?.[1] ?? 'Weather';
  return `${Math.round(temp)}°F ${word}`;
}

// Asks at most once per interval, counted from the last attempt.
export function createWeatherThrottle(intervalMs = WEATHER_INTERVAL_MS) {
  let last = -Infinity;
  return (nowMs) => {
    if (nowMs - last < intervalMs) return false;
    last = nowMs;
    return true;
  };
}
