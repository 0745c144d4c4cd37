// Rules of the Customers tab apart from the page: search, names, address
// keys, validation and error texts, the recent-pickups panel and the
// cross-route placement suggestion.
import { suggestWaypointInsertion } from '../shared/infer-route-order.js';
import { isWaypointCurrentlyActive } from '../shared/publishing.js';
import { formatExtraCansLabel } from '../shared/driver-events.js';
import { shortCadenceLabel, normalizeWeekdays } from '../shared/scheduling.js';
import { usableCoords } from '../shared/geocoding.js';
import { storedOrder, routeDisplayName } from './routes-model.js';

export const MAX_ADDRESS_LENGTH = 300;
export const MAX_LABEL_LENGTH = 200;
export const PICKUP_EVENTS_READ = 50;
export const PICKUP_ROWS_SHOWN = 20;
const DAY_MS = 24 * 60 * 60 * 1000;
export const ADDRESS_PLACEHOLDER = 'Click to set address';

const lower = (v) => String(v ?? '').toLowerCase();

// Every waypoint's services by waypoint id, from the junction rows.
export function servicesByWaypoint(services, waypointServices) {
  const byId = new Map(services.map((s) => [String(s.id), s]));
  const out = new Map();
  for (const e of waypointServices) {
    const service = byId.get(String(e.service_id));
    if (!service) continue;
    const key = String(e.waypoint_id);
    if (!out.has(key)) out.set(key, []);
    out.get(key).push({ service, entry: e });
  }
  return out;
}

// One lower-cased text per customer, built once per model: searching is then one includes() per keystroke.
export function buildCustomerSearchIndex({ clients, waypoints, services, waypointServices }) {
  const wpsByCustomer = new Map();
  for (const w of waypoints) {
    const key = String(w.customer_id);
    if (!wpsByCustomer.has(key)) wpsByCustomer.set(key, []);
    wpsByCustomer.get(key).push(w);
  }
  const svc = servicesByWaypoint(services, waypointServices);
  return clients.map((c) => {
    const wps = wpsByCustomer.get(String(c.id)) ?? [];
    const parts = [c.name, c.phone, c.email, c.notes];
    for (const w of wps) {
      parts.push(w.label, w.address, w.notes);
      for (const { service } of svc.get(String(w.id)) ?? []) parts.push(service.name);
    }
    return { customer: c, waypointCount: wps.length, text: parts.filter((p) => p !== null && p !== undefined).map(lower).join('\n') };
  });
}

export function searchCustomers(index, query) {
  const q = lower(query).trim();
  return q ? index.filter((row) => row.text.includes(q)) : index.slice();
}

export function contactLine(customer) {
  return String(customer?.phone ?? '').trim() || String(customer?.email ?? '').trim() || 'No contact info';
}

export const waypointCountPill = (n) => `${n} wp`;

export function nextNewClientName(clients) {
  const taken = new Set(clients.map((c) => lower(c.name).trim()));
  for (let n = 1; ; n += 1) if (!taken.has(`new client ${n}`)) return `New Client ${n}`;
}

export function waypointDisplayName(w) {
  return String(w?.label ?? '').trim() || String(w?.address ?? '').trim();
}

const STREET_WORDS = new Map([
  ['street', 'st'], ['avenue', 'ave'], ['road', 'rd'], ['drive', 'dr'], ['lane', 'ln'],
  ['boulevard', 'blvd'], ['court', 'ct'], ['place', 'pl'], ['north', 'n'], ['south', 's'], ['east', 'e'], ['west', 'w'],
]);

// Two spellings of one address give one key: case, accents, punctuation,
// spacing and the common street-word abbreviations do not count.
export function addressKey(address) {
  return String(address ?? '')
    .normalize('NFKD').replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim()
    .split(' ')
    .filter(Boolean)
    .map((word) => STREET_WORDS.get(word) ?? word)
    .join(' ');
}

// Another waypoint of the same customer at the same address, or null.
export function findDuplicateAddress(waypoints, customerId, address, exceptId = null) {
  const key = addressKey(address);
  if (!key) return null;
  return waypoints.find((w) => String(w.customer_id) === String(customerId)
    && String(w.id) !== String(exceptId) && addressKey(w.address) === key) ?? null;
}

export const DUPLICATE_ADDRESS_MESSAGE = 'This customer already has a waypoint at this address.';

export function describeWaypointSaveError(error) {
  if (error?.code === '23505') return DUPLICATE_ADDRESS_MESSAGE;
  if (error?.code === '23503') return 'Save failed: the customer record no longer exists.';
  const message = String(error?.message ?? '').trim();
  return message ? `Save failed: ${message}` : 'Save failed.';
}

// The checks before anything is written; the first failing one's message, or null.
export function validateWaypointInput({ customerSaved, label, address, anyServiceOn }) {
  if (!customerSaved) return 'Save the customer first.';
  const l = String(label ?? '').trim();
  if (!l) return 'Label is required.';
  if (l.length > MAX_LABEL_LENGTH) return `Label is too long (at most ${MAX_LABEL_LENGTH} characters).`;
  const a = String(address ?? '').trim();
  if (!a || a === ADDRESS_PLACEHOLDER) return 'Address is required.';
  if (a.length > MAX_ADDRESS_LENGTH) return `Address is too long (at most ${MAX_ADDRESS_LENGTH} characters).`;
  if (!anyServiceOn) return 'Enable at least one service to save this waypoint.';
  return null;
}

// ---- recent pickups ---------------------------------------------------------

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "Mar 5, 2026" in the viewer's own calendar.
export function formatPickupDate(recordedAt) {
  const d = new Date(recordedAt);
  if (Number.isNaN(d.getTime())) return '';
  return `${MONTHS[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()}`;
}

export function pickupBadge(event) {
  if (event?.pickup_outcome === 'nothing_out') return { text: 'Nothing out', zero: false };
  const gallons = Number(event?.extra_gallons) || 0;
  const cans = Number(event?.extra_cans) || 0;
  if (cans > 0) {
    const label = formatExtraCansLabel(cans);
    return { text: `+${label} ${cans === 1 ? 'can' : 'cans'} (${gallons} gal)`, zero: false };
  }
  return { text: `+${gallons} gal`, zero: gallons === 0 };
}

// Events newest first (as read, at most 50) → the panel's sum and rows.
export function summarizePickups(events, now = new Date()) {
  const list = (Array.isArray(events) ? events : []).slice(0, PICKUP_EVENTS_READ);
  const since = now.getTime() - 30 * DAY_MS;
  let sum = 0;
  for (const e of list) {
    const t = new Date(e.recorded_at).getTime();
    if (Number.isFinite(t) && t >= since && t <= now.getTime()) sum += Number(e.extra_gallons) || 0;
  }
  const rows = list.slice(0, PICKUP_ROWS_SHOWN).map((e) => ({
    date: formatPickupDate(e.recorded_at),
    route: `Rt ${e.route_number ?? '?'}`,
    badge: pickupBadge(e),
    note: String(e.note ?? '').trim(),
  }));
  return { thirtyDayGallons: sum, rows };
}

// ---- a waypoint's routes and schedule line -------------------------------------

// Active stop number of a waypoint in a stored order (null when it is not active today).
export function activeStopNumber(order, waypointId, waypointsById, date = new Date()) {
  let n = 0;
  for (const id of order) {
    const active = isWaypointCurrentlyActive(waypointsById.get(String(id)), date);
    if (active) n += 1;
    if (String(id) === String(waypointId)) return active ? n : null;
  }
  return null;
}

// The routes a waypoint is on, in route-number order, with its stop number.
export function waypointRoutes(waypointId, { routes, routeWaypoints, waypointsById, date = new Date() }) {
  const numbers = new Set(routeWaypoints.filter((rw) => String(rw.waypoint_id) === String(waypointId))
    .map((rw) => Number(rw.route_number)));
  return routes.filter((r) => numbers.has(Number(r.route_number)))
    .sort((a, b) => a.route_number - b.route_number)
    .map((r) => ({
      routeNumber: Number(r.route_number),
      name: routeDisplayName(r),
      weekdays: normalizeWeekdays(r.weekdays),
      stop: activeStopNumber(storedOrder(routeWaypoints, r.route_number), waypointId, waypointsById, date),
    }));
}

export function scheduleLine(primaryFrequency, memberships) {
  const cadence = shortCadenceLabel(primaryFrequency);
  if (!memberships.length) return `${cadence} · not on a route yet`;
  const parts = memberships.map((m) => `${m.name}${m.stop ? ` · stop ${m.stop}` : ''} (${m.weekdays.length ? m.weekdays.join(', ') : 'no weekdays'})`);
  return `${cadence} · ${parts.join(' · ')}`;
}

// The Garbage entry, else the first entry in catalog order; null when the waypoint has none.
export function primaryEntry(entries) {
  if (!entries?.length) return null;
  return (entries.find((x) => lower(x.service.name) === 'garbage') ?? entries[0]).entry;
}

// ---- cross-route placement ----------------------------------------------------

// The route where a waypoint not yet on any route adds the least distance:
// { routeNumber, beforeId, addedMeters, addedMiles, order } or null.
export function bestRouteForWaypoint(waypoint, { routes, routeWaypoints, waypointsById, home }) {
  if (!waypoint || !usableCoords(waypoint.lat, waypoint.lon)) return null;
  const id = String(waypoint.id);
  if (routeWaypoints.some((rw) => String(rw.waypoint_id) === id)) return null;
  const coords = new Map();
  const pointOf = (w) => ({ lat: Number(w.lat), lon: Number(w.lon) });
  coords.set(id, pointOf(waypoint));
  const start = usableCoords(home?.lat, home?.lon) ? pointOf(home) : undefined;
  let best = null;
  for (const route of [...routes].sort((a, b) => a.route_number - b.route_number)) {
    const order = storedOrder(routeWaypoints, route.route_number);
    if (!order.length) continue;
    for (const stopId of order) {
      const w = waypointsById.get(stopId);
      if (w && usableCoords(w.lat, w.lon)) coords.set(stopId, pointOf(w));
    }
    const fit = suggestWaypointInsertion(order, id, coords, { startCoords: start });
    if (!fit) continue;
    if (!best || fit.addedMeters < best.addedMeters) {
      best = { routeNumber: Number(route.route_number), beforeId: fit.beforeId, addedMeters: fit.addedMeters, addedMiles: fit.addedMiles, order };
    }
  }
  return best;
}

// The stored order with the waypoint placed before `beforeId` (appended when that stop is gone).
export function orderWithPlacement(order, waypointId, beforeId) {
  const rest = order.map(String).filter((x) => x !== String(waypointId));
  const at = beforeId === null || beforeId === undefined ? -1 : rest.indexOf(String(beforeId));
  if (at < 0) return [...rest, String(waypointId)];
  return [...rest.slice(0, at), String(waypointId), ...rest.slice(at)];
}

// The stop number a placement would give: the active number when active, else the plain position.
export function placementStopNumber(order, waypointId, waypointsById, date = new Date()) {
  return activeStopNumber(order, waypointId, waypointsById, date) ?? order.map(String).indexOf(String(waypointId)) + 1;
}
