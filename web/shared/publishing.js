// The driver-facing snapshot of a route: a home row with sort_order 0 and
// one row per currently active stop, rebuilt whole from the planning
// tables. The driver app reads only these rows, so every write that changes
// what a driver sees ends by publishing again.

export const PUBLISHED_TABLE = 'map_published_waypoints';
export const ROUTES_TABLE = 'map_routes';

const finite = (v) => v !== null && v !== undefined && v !== '' && Number.isFinite(Number(v));
const monthOf = (date) => (date instanceof Date ? date : new Date(date)).getMonth() + 1;

// A season runs from start to end month inclusive; start > end wraps the new year.
export function isInSeason(startMonth, endMonth, date = new Date()) {
  if (!finite(startMonth) || !finite(endMonth)) return true;
  const start = Number(startMonth);
  const end = Number(endMonth);
  const month = monthOf(date);
  return start <= end ? month >= start && month <= end : month >= start || month <= end;
}

export function isWaypointCurrentlyActive(waypoint, date = new Date()) {
  if (!waypoint || waypoint.needs_geocode || waypoint.is_inactive) return false;
  return isInSeason(waypoint.seasonal_start_month, waypoint.seasonal_end_month, date);
}

// Numbers 1… for the currently active stops in order; null for the rest.
export function computeActiveStopNumbers(waypointIds, waypointsById, date = new Date()) {
  const numbers = new Map();
  let next = 1;
  for (const id of waypointIds) {
    const key = String(id);
    numbers.set(key, isWaypointCurrentlyActive(waypointsById.get(key), date) ? next++ : null);
  }
  return numbers;
}

export function homeIsUsable(home) {
  return !!home && String(home.address ?? '').trim() !== '' && finite(home.lat) && finite(home.lon)
    && !(Number(home.lat) === 0 && Number(home.lon) === 0);
}

const text = (v) => (v === null || v === undefined ? '' : String(v));

function homeRow(routeNumber, home) {
  return {
    route_number: routeNumber,
    waypoint_id: null,
    customer_id: null,
    sort_order: 0,
    nickname: text(home.name).trim() || 'Home',
    is_home: true,
    address: text(home.address),
    lat: Number(home.lat),
    lon: Number(home.lon),
    notes: text(home.notes),
    customer_name: '',
    service_names: [],
    service_colors: [],
    frequency: null,
    cart_count: null,
    gallons_per_cart: null,
    cadence_anchor_date: null,
    photo_url: '',
    photo_provider: '',
    photo_ref: '',
    photo_attribution: '',
    photo_captured_at: null,
    photo_status: 'pending',
    street_view_status: 'unknown',
    street_view_pano_id: '',
  };
}

function stopRow(routeNumber, order, waypoint, customer, services, entries) {
  const assigned = services.filter((s) => entries.has(String(s.id)));
  const garbage = assigned.find((s) => text(s.name).toLowerCase() === 'garbage');
  const g = garbage ? entries.get(String(garbage.id)) : null;
  return {
    route_number: routeNumber,
    waypoint_id: waypoint.id,
    customer_id: waypoint.customer_id ?? null,
    sort_order: order,
    nickname: text(waypoint.label),
    is_home: false,
    address: text(waypoint.address),
    lat: waypoint.lat,
    lon: waypoint.lon,
    notes: text(waypoint.notes),
    customer_name: customer ? text(customer.name) : '',
    service_names: assigned.map((s) => {
      const e = entries.get(String(s.id));
      return `${s.name || 'Service'} ${e.cart_count}x${e.gallons_per_cart}gal ${e.frequency}`;
    }),
    service_colors: assigned.map((s) => s.color),
    frequency: g?.frequency ?? null,
    cart_count: g?.cart_count ?? null,
    gallons_per_cart: g?.gallons_per_cart ?? null,
    cadence_anchor_date: g?.cadence_anchor_date ?? null,
    photo_url: text(waypoint.photo_url),
    photo_provider: text(waypoint.photo_provider),
    photo_ref: text(waypoint.photo_ref),
    photo_attribution: text(waypoint.photo_attribution),
    photo_captured_at: waypoint.photo_captured_at ?? null,
    photo_status: waypoint.photo_status || 'pending',
    street_view_status: waypoint.street_view_status || 'unknown',
    street_view_pano_id: text(waypoint.street_view_pano_id),
  };
}

function groupEntries(waypointServices) {
  const byWaypoint = new Map();
  for (const entry of waypointServices) {
    const key = String(entry.waypoint_id);
    if (!byWaypoint.has(key)) byWaypoint.set(key, new Map());
    byWaypoint.get(key).set(String(entry.service_id), entry);
  }
  return byWaypoint;
}

// The rows one route publishes on `date`, or [] when drivers must not see it:
// an inactive route, a home without address and coordinates, or no stop active.
// `model` holds routes, home, waypoints, clients, services (catalog order),
// waypointServices and routeWaypoints, as the admin console's state does.
export function buildPublishedRows(routeNumber, model, date = new Date()) {
  const number = Number(routeNumber);
  const route = (model.routes ?? []).find((r) => Number(r.route_number) === number);
  if (!route || route.is_active === false || !homeIsUsable(model.home)) return [];
  const waypointsById = new Map((model.waypoints ?? []).map((w) => [String(w.id), w]));
  const customersById = new Map((model.clients ?? []).map((c) => [String(c.id), c]));
  const entriesByWaypoint = groupEntries(model.waypointServices ?? []);
  const services = model.services ?? [];
  const stops = (model.routeWaypoints ?? [])
    .filter((rw) => Number(rw.route_number) === number)
    .sort((a, b) => (a.sort_order ?? 0) - (b.sort_order ?? 0))
    .map((rw) => waypointsById.get(String(rw.waypoint_id)))
    .filter((w) => isWaypointCurrentlyActive(w, date));
  if (stops.length === 0) return [];
  return [
    homeRow(number, model.home),
    ...stops.map((w, i) => stopRow(number, i + 1, w, customersById.get(String(w.customer_id)),
      services, entriesByWaypoint.get(String(w.id)) ?? new Map())),
  ];
}

// Older databases lack some columns; a write naming one is repeated once without it.
export function mentionsMissingColumn(error, column) {
  const message = String(error?.message ?? '');
  return message.includes(column) || /schema cache|column/i.test(message);
}

async function insertRows(client, rows) {
  let { error } = await client.from(PUBLISHED_TABLE).insert(rows);
  if (error && mentionsMissingColumn(error, 'cadence_anchor_date')) {
    ({ error } = await client.from(PUBLISHED_TABLE).insert(rows.map(({ cadence_anchor_date, ...rest }) => rest)));
  }
  return error;
}

// Publishes one route. Resolves to { rows, error }: rows is how many rows the
// snapshot now holds. The stored route answer is cleared first, so every
// device offers its sync again and the precompute is rebuilt.
export async function syncPublishedRoute(client, routeNumber, model, { date = new Date(), clearRouteOffline } = {}) {
  const number = Number(routeNumber);
  const removed = await client.from(PUBLISHED_TABLE).delete().eq('route_number', number);
  if (removed.error) return { rows: 0, error: removed.error };
  try {
    await clearRouteOffline?.(number);
  } catch (e) {
    console.warn('publish: clearing the device copy failed', e);
  }
  const cleared = await client.from(ROUTES_TABLE)
    .update({ osrm_response: null, polyline_coords: null, tile_bbox: null })
    .eq('route_number', number);
  if (cleared.error) return { rows: 0, error: cleared.error };
  const rows = buildPublishedRows(number, model, date);
  if (rows.length === 0) return { rows: 0, error: null };
  const error = await insertRows(client, rows);
  return error ? { rows: 0, error } : { rows: rows.length, error: null };
}

// Every route, one after the other in route-number order; stops at the first failure.
export async function syncAllPublishedRoutes(client, model, options = {}) {
  const numbers = (model.routes ?? []).map((r) => Number(r.route_number)).sort((a, b) => a - b);
  for (const number of numbers) {
    const { error } = await syncPublishedRoute(client, number, model, options);
    if (error) return { error, routeNumber: number };
  }
  return { error: null };
}
