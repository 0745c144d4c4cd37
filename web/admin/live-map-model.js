// Rules of the Live tab apart from the map: which trucks are live, their
// speed (reported or estimated from two fixes), age, badge and pop-up text,
// and the legend. Pure.
import { haversineMeters, colorForTruck, parseTimeMs } from '../shared/reporting.js';

export const LIVE_ACTIVE_WINDOW_MIN = 10;
export const LIVE_REFRESH_MS = 10000;
export const MPS_TO_MPH = 2.237;
export const ESTIMATE_MIN_S = 0.5;
export const ESTIMATE_MAX_S = 120;
export const ESTIMATE_MAX_M = 5000;
export const LIVE_DEFAULT_VIEW = Object.freeze({ lat: 42.0, lon: -75.0, zoom: 7 });

const present = (v) => v !== null && v !== undefined && v !== '';

// A truck whose newest run has ended is not live.
export function endedTruckIds(runs) {
  const seen = new Set();
  const ended = new Set();
  const newestFirst = [...(runs ?? [])].sort((a, b) => parseTimeMs(b.started_at) - parseTimeMs(a.started_at));
  for (const run of newestFirst) {
    const id = String(run.truck_id);
    if (seen.has(id)) continue;
    seen.add(id);
    if (present(run.ended_at)) ended.add(id);
  }
  return ended;
}

// { mps, estimated } or null. `previous` is { lat, lon, ms, speed } of
// this truck's last fix; the same fix seen again keeps its speed.
export function liveSpeed(row, previous, ms) {
  const reported = row.speed_mps;
  if (typeof reported === 'number' && Number.isFinite(reported) && reported >= 0) return { mps: reported, estimated: false };
  if (!previous) return null;
  if (previous.ms === ms) return previous.speed;
  const seconds = (ms - previous.ms) / 1000;
  if (!(seconds >= ESTIMATE_MIN_S && seconds <= ESTIMATE_MAX_S)) return null;
  const metres = haversineMeters(previous.lat, previous.lon, row.lat, row.lon);
  if (!(metres < ESTIMATE_MAX_M)) return null;
  return { mps: metres / seconds, estimated: true };
}

export function speedText(speed) {
  if (!speed) return '— mph';
  return `${Math.round(speed.mps * MPS_TO_MPH)} mph${speed.estimated ? ' ~' : ''}`;
}

export function ageMinutes(recordedAt, nowMs) {
  const ms = parseTimeMs(recordedAt);
  if (Number.isNaN(ms)) return 0;
  return Math.max(0, Math.floor((nowMs - ms) / 60000));
}

export function badgeLetters(name) {
  const text = String(name ?? '').trim();
  return text ? Array.from(text).slice(0, 2).join('').toUpperCase() : 'T';
}

// One refresh: the rows of the latest-position view → the trucks to draw,
// and the previous fixes to keep for the next refresh (only drawn trucks).
export function planLiveRefresh(rows, { endedIds = new Set(), previous = new Map(), nowMs, truckName, driverName }) {
  const entries = [];
  const nextPrevious = new Map();
  for (const row of rows ?? []) {
    if (!present(row.truck_id) || !Number.isFinite(row.lat) || !Number.isFinite(row.lon)) continue;
    const id = String(row.truck_id);
    if (endedIds.has(id) || nextPrevious.has(id)) continue;
    const ms = parseTimeMs(row.recorded_at);
    const speed = liveSpeed(row, previous.get(id), ms);
    nextPrevious.set(id, { lat: row.lat, lon: row.lon, ms, speed });
    const name = truckName(row.truck_id);
    entries.push({
      truckId: id,
      lat: row.lat,
      lon: row.lon,
      color: colorForTruck(row.truck_id),
      name: name || 'Truck',
      letters: badgeLetters(name),
      driver: driverName(row.driver_id) || '—',
      speed: speedText(speed),
      estimated: Boolean(speed?.estimated),
      ageMin: ageMinutes(row.recorded_at, nowMs),
      routeLine: `Route ${row.route_number ?? '—'} • ${ageMinutes(row.recorded_at, nowMs)}m ago`,
    });
  }
  return { entries, previous: nextPrevious };
}

export function liveStatusText(entries) {
  return entries.length ? `${entries.length} truck(s) active` : 'No trucks active';
}

export function legendText(entry) {
  return `${entry.name} · ${entry.speed} · ${entry.ageMin}m`;
}

export const EMPTY_LEGEND = `No trucks are currently active (no GPS in the last ${LIVE_ACTIVE_WINDOW_MIN} min).`;
