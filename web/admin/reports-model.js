// Rules of the Reports tab apart from the page: which runs are listed, the
// list row and report record, the trail's status text, the exports' cells,
// CSV text and file names. Pure.
import {
  MILES_PER_METER, withLiveSessionMetrics, deriveSessionStatus, formatStopsServiced, plannedCustomerStops,
  gpsPathMaxLegM, splitPathWithJumps, parseTimeMs,
} from '../shared/reporting.js';
import { labelRouteStops, hasMapCoords } from '../shared/report-map.js';
import { formatExtraCansLabel, PICKUP_OUTCOME_NOTHING_OUT } from '../shared/driver-events.js';

export const MAX_LISTED_RUNS = 500;
export const LIVE_WINDOW_MIN = 10;
export const STALE_IDLE_HOURS = 5;
export const MAX_TRAIL_FIXES = 20000;
export const MAX_LIVE_FIX_ROWS = 5000;
export const REPLAY_MIN_MS = 12000;
export const REPLAY_MAX_MS = 45000;
export const DASH = '—';

const present = (v) => v !== null && v !== undefined && v !== '';
const trimmed = (v) => (typeof v === 'string' ? v.trim() : present(v) ? String(v) : '');

export function truckDisplayName(truck, truckId) {
  const name = trimmed(truck?.name);
  if (name) return name;
  return present(truckId) ? `Truck ${String(truckId).slice(0, 6)}` : 'Truck';
}

export function personName(user) {
  return trimmed(user?.name) || DASH;
}

export function formatTime(value) {
  const ms = parseTimeMs(value);
  return Number.isNaN(ms) ? DASH : new Date(ms).toLocaleString();
}

export function formatDuration(ms) {
  if (!Number.isFinite(ms) || ms < 0) return DASH;
  const minutes = Math.round(ms / 60000);
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
}

// Only ended runs have a duration.
export function runDurationMs(session) {
  const start = parseTimeMs(session?.started_at);
  const end = parseTimeMs(session?.ended_at);
  return Number.isNaN(start) || Number.isNaN(end) ? NaN : end - start;
}

export function milesOf(session) {
  const m = Number(session?.distance_meters);
  return Number.isFinite(m) ? m * MILES_PER_METER : 0;
}

// "From" and "To" days as the local day's first and last instant.
export function dayRange(fromDay, toDay) {
  const local = (text, end) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? '');
    if (!m) return null;
    const d = end ? new Date(+m[1], +m[2] - 1, +m[3], 23, 59, 59, 999) : new Date(+m[1], +m[2] - 1, +m[3]);
    return d.toISOString();
  };
  return { from: local(fromDay, false), to: local(toDay, true) };
}

// Capture-order drives record a stop order; they are never pickup runs.
export function listableRuns(rows) {
  return (rows ?? []).filter((r) => r.session_type !== 'order_capture');
}

// Rows newest first: the first one seen per run is its newest fix.
export function newestFixByRun(rows) {
  const newest = new Map();
  for (const row of rows ?? []) {
    const key = String(row.session_id);
    if (!newest.has(key)) newest.set(key, row.recorded_at);
  }
  return newest;
}

// Truck filter choices: every truck by name, then the simulator truck.
export function truckFilterOptions(trucks, simulatorTruck) {
  const options = [...(trucks ?? [])]
    .map((t) => ({ value: String(t.id), label: truckDisplayName(t, t.id) }))
    .sort((a, b) => a.label.localeCompare(b.label));
  if (simulatorTruck) {
    options.push({ value: String(simulatorTruck.id), label: `${trimmed(simulatorTruck.name) || 'Simulator'} (sim)` });
  }
  return options;
}

// Lookups of the admin model the tab needs: trucks and drivers including the
// simulator pair, and a route's current stops in order.
export function reportLookups(state) {
  const trucks = new Map([...state.trucks, state.simulatorTruck].filter(Boolean).map((t) => [String(t.id), t]));
  const users = new Map([...state.drivers, state.simulatorDriver].filter(Boolean).map((u) => [String(u.id), u]));
  const waypoints = new Map(state.waypoints.map((w) => [String(w.id), w]));
  const customers = new Map(state.clients.map((c) => [String(c.id), c]));
  const stopsByRoute = new Map();
  for (const rw of state.routeWaypoints) {
    const wp = waypoints.get(String(rw.waypoint_id));
    if (!wp) continue;
    const key = Number(rw.route_number);
    if (!stopsByRoute.has(key)) stopsByRoute.set(key, []);
    stopsByRoute.get(key).push({ order: Number(rw.sort_order) || 0, wp });
  }
  const home = state.home && Number.isFinite(state.home.lat) && Number.isFinite(state.home.lon)
    ? { ...state.home, id: state.home.id ?? 'home', label: state.home.name, is_home: true } : null;
  return {
    truck: (id) => trucks.get(String(id)) ?? null,
    user: (id) => users.get(String(id)) ?? null,
    waypoint: (id) => waypoints.get(String(id)) ?? null,
    customer: (id) => customers.get(String(id)) ?? null,
    routeStops(routeNumber) {
      if (!present(routeNumber)) return [];
      const stops = (stopsByRoute.get(Number(routeNumber)) ?? []).sort((a, b) => a.order - b.order).map((s) => s.wp);
      return home && stops.length ? [home, ...stops] : stops;
    },
  };
}

export function listRow(session, lookups, { lastFixAt, nowMs = Date.now() } = {}) {
  const duration = session.ended_at ? formatDuration(runDurationMs(session)) : '';
  return {
    id: String(session.id),
    started: formatTime(session.started_at),
    driver: personName(lookups.user(session.driver_id)),
    truck: truckDisplayName(lookups.truck(session.truck_id), session.truck_id),
    isSimulation: Boolean(session.is_simulation),
    route: present(session.route_number) ? String(session.route_number) : DASH,
    duration,
    miles: milesOf(session).toFixed(1),
    stops: formatStopsServiced(session, lookups.routeStops(session.route_number)),
    extraGallons: String(Number(session.total_extra_gallons) || 0),
    status: deriveSessionStatus(session, { lastFixAt, activeWindowMin: LIVE_WINDOW_MIN, nowMs }),
  };
}

const numberOr0 = (v) => (Number.isFinite(Number(v)) && present(v) ? Number(v) : 0);

export function buildReport(session, { pickups = [], fixes = [], lookups, lastFixAt, nowMs = Date.now() }) {
  const run = withLiveSessionMetrics(session, { pickups, gpsFixes: fixes });
  const routeStops = lookups.routeStops(session.route_number);
  const labels = new Map(labelRouteStops(routeStops).map((s) => [String(s.waypointId), s.label]));
  const byTime = [...pickups].sort((a, b) => parseTimeMs(a.recorded_at) - parseTimeMs(b.recorded_at));
  const stops = byTime.map((p) => {
    const wp = present(p.waypoint_id) ? lookups.waypoint(p.waypoint_id) : null;
    const customer = present(p.customer_id) ? lookups.customer(p.customer_id) : null;
    return {
      waypointId: present(p.waypoint_id) ? String(p.waypoint_id) : null,
      stopLabel: (present(p.waypoint_id) && labels.get(String(p.waypoint_id))) || DASH,
      recordedAt: p.recorded_at,
      customerName: trimmed(customer?.name) || DASH,
      address: trimmed(wp?.address) || trimmed(customer?.address) || DASH,
      extraGallons: numberOr0(p.extra_gallons),
      extraCans: numberOr0(p.extra_cans),
      outcome: p.pickup_outcome || 'collected',
      note: trimmed(p.note),
      waypointNotes: trimmed(wp?.notes),
    };
  });
  const lastFix = fixes.length ? fixes[fixes.length - 1].recorded_at : null;
  return {
    run,
    truckName: truckDisplayName(lookups.truck(session.truck_id), session.truck_id),
    driverName: personName(lookups.user(session.driver_id)),
    status: deriveSessionStatus(run, { lastFixAt: lastFixAt ?? lastFix, activeWindowMin: LIVE_WINDOW_MIN, nowMs }),
    fixes,
    routeStops,
    mapStops: routeStops.filter(hasMapCoords),
    lastFixAt: lastFix,
    stops,
  };
}

export const nothingOutCount = (report) => report.stops.filter((s) => s.outcome === PICKUP_OUTCOME_NOTHING_OUT).length;

export function outcomeText(stop) {
  return stop.outcome === PICKUP_OUTCOME_NOTHING_OUT ? 'Nothing out' : 'Collected';
}

export function extrasText(stop) {
  if (stop.outcome === PICKUP_OUTCOME_NOTHING_OUT) return DASH;
  if (stop.extraCans > 0) {
    return `${formatExtraCansLabel(stop.extraCans)} ${stop.extraCans > 1 ? 'cans' : 'can'} (${stop.extraGallons} gal)`;
  }
  return String(stop.extraGallons);
}

// The nine metrics, in the order the detail and the PDF show them.
export function reportMetrics(report) {
  const { run } = report;
  const ended = Boolean(run.ended_at);
  return [
    ['Started', formatTime(run.started_at)],
    ['Ended', ended ? formatTime(run.ended_at) : DASH],
    ['Duration', ended ? formatDuration(runDurationMs(run)) : DASH],
    ['Mileage', `${milesOf(run).toFixed(2)} mi`],
    ['GPS fixes', String(run.gps_fix_count ?? 0)],
    ['Stops serviced', formatStopsServiced(run, report.routeStops)],
    ['Stops skipped', String(run.stops_skipped ?? 0)],
    ['Extra gallons', String(Number(run.total_extra_gallons) || 0)],
    ['Nothing out', String(nothingOutCount(report))],
  ];
}

export function reportTitle(report) {
  const route = present(report.run.route_number) ? String(report.run.route_number) : DASH;
  return `${report.truckName} · Route ${route}`;
}

// The trail as drawn: kept segments, hidden jumps and the status line.
export function trailView(report) {
  const stopCount = report.mapStops.length;
  const fixes = report.fixes ?? [];
  if (fixes.length === 0 && stopCount === 0) return { show: false, segments: [], text: 'No GPS path recorded for this run.' };
  const { segments, jumpCount } = splitPathWithJumps(fixes, gpsPathMaxLegM(report.run));
  const drawn = segments.filter((s) => s.length >= 2);
  if (drawn.length === 0 && stopCount === 0) return { show: false, segments: [], text: 'Not enough GPS points to draw a path.' };
  const parts = [];
  if (drawn.length) {
    const fixCount = drawn.reduce((n, s) => n + s.length, 0);
    parts.push(`${fixCount} GPS fix(es)`);
    if (jumpCount > 0) parts.push(`${jumpCount} teleport jump(s) hidden`);
  }
  if (stopCount) parts.push(`${stopCount} route stop(s) on map`);
  return { show: true, segments: drawn, jumpCount, text: parts.join(' · ') };
}

// One minute of driving per second of replay, held between 12 and 45 s.
export function replayWallMs(durationMs) {
  return Math.min(REPLAY_MAX_MS, Math.max(REPLAY_MIN_MS, (Number(durationMs) || 0) / 60));
}

// ---- exports ---------------------------------------------------------------

export function csvValue(value) {
  if (!present(value)) return '';
  const text = String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function sessionCsv(report) {
  const { run } = report;
  const duration = runDurationMs(run);
  const planned = plannedCustomerStops(run, report.routeStops);
  const summary = [
    ['Truck', report.truckName],
    ['Driver', report.driverName],
    ['Route', run.route_number],
    ['Simulation', run.is_simulation ? 'yes' : 'no'],
    ['Status', report.status.label],
    ['Started', run.started_at],
    ['Ended', run.ended_at],
    ['Duration (min)', run.ended_at && Number.isFinite(duration) ? Math.round(duration / 60000) : ''],
    ['Mileage (mi)', milesOf(run).toFixed(2)],
    ['GPS fixes', run.gps_fix_count ?? 0],
    ['Stops serviced', run.stops_serviced ?? 0],
    ['Stops planned', planned ?? ''],
    ['Stops skipped', run.stops_skipped ?? 0],
    ['Extra gallons', Number(run.total_extra_gallons) || 0],
    ['Nothing out', nothingOutCount(report)],
  ];
  const header = ['Stop', 'Time', 'Customer', 'Address', 'Outcome', 'Extra cans', 'Extra gallons', 'Stop notes', 'Driver note'];
  const stopLines = report.stops.map((s) => [
    s.stopLabel, s.recordedAt, s.customerName, s.address, s.outcome, s.extraCans, s.extraGallons, s.waypointNotes, s.note,
  ]);
  const lines = [...summary, [], header, ...stopLines].map((cells) => cells.map(csvValue).join(','));
  return lines.join('\n') + '\n';
}

export function slugPart(text) {
  return String(text ?? '').toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '-');
}

export function reportFileName(report, ext) {
  const started = typeof report.run.started_at === 'string' && report.run.started_at
    ? report.run.started_at.slice(0, 10) : 'run';
  const truck = slugPart(report.truckName) || 'truck';
  const route = present(report.run.route_number) ? report.run.route_number : 'x';
  return `trip-${started}-${truck}-rt${route}.${ext}`;
}

export const PDF_METRIC_HEADS = ['Started', 'Ended', 'Duration', 'Mileage', 'GPS fixes', 'Stops', 'Skipped', 'Extra gal', 'Nothing out'];
export const PDF_METRIC_WIDTHS = [15, 15, 9, 10, 9, 12, 9, 10, 11];
export const PDF_STOP_HEADS = ['Stop', 'Time', 'Customer', 'Address', 'Outcome', 'Extras', 'Stop notes', 'Driver note'];

export function pdfTitle(report) {
  return `Trip Report — ${reportTitle(report)}${report.run.is_simulation ? ' (SIM)' : ''}`;
}

export function pdfStopRows(report) {
  return report.stops.map((s) => [
    s.stopLabel, formatTime(s.recordedAt), s.customerName, s.address, outcomeText(s), extrasText(s), s.waypointNotes, s.note,
  ]);
}
