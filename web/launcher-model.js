// The launcher's rules, free of the page: what a payload keeps, what each
// step shows, the route cards, resuming from the address, the GPS pill and
// the PIN check plan.

export const PAYLOAD_LISTS = ['drivers', 'trucks', 'driverRoutes', 'driverTrucks', 'routes', 'publishedWaypoints'];

const isSimulator = (row) => row?.is_simulator === true;

// The lists the launcher works with: simulator drivers and trucks dropped.
export function applyPayload(payload) {
  const lists = {};
  for (const name of PAYLOAD_LISTS) lists[name] = Array.isArray(payload?.[name]) ? payload[name] : [];
  lists.drivers = lists.drivers.filter((d) => !isSimulator(d));
  lists.trucks = lists.trucks.filter((t) => !isSimulator(t));
  return lists;
}

// What goes to the device cache: every row as fetched, drivers without
// their password.
export function cachePayload(payload, savedAt) {
  const out = {};
  for (const name of PAYLOAD_LISTS) out[name] = Array.isArray(payload?.[name]) ? payload[name] : [];
  out.drivers = out.drivers.map(({ password, ...rest }) => rest);
  out.savedAt = savedAt;
  return out;
}

// The launcher cache's text → the payload, or null when it is not a JSON
// object (a cache file cut short or written by something else).
export function parseLauncherCache(text) {
  if (typeof text !== 'string' || text === '') return null;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
}

// The older table is read when the error says map_users does not exist.
export function isMissingUsersTable(error) {
  if (!error) return false;
  if (error.code === '42P01') return true;
  const message = String(error.message ?? '').toLowerCase();
  if (!message.includes('map_users')) return false;
  return ['does not exist', 'could not find', 'schema cache', 'undefined table'].some((m) => message.includes(m));
}

const pad = (n) => String(n).padStart(2, '0');

export function offlineBadgeText(savedAt) {
  const when = savedAt ? new Date(savedAt) : null;
  if (!when || Number.isNaN(when.getTime())) return 'Offline (synced previously)';
  const date = `${when.getFullYear()}-${pad(when.getMonth() + 1)}-${pad(when.getDate())}`;
  return `Offline (synced ${date} ${pad(when.getHours())}:${pad(when.getMinutes())})`;
}

export function gridColumns(cardCount) {
  return Math.max(1, Math.min(cardCount, 4));
}

export function initialOf(name) {
  return String(name ?? '').trim().charAt(0).toUpperCase();
}

export function trucksForDriver(driver, trucks, driverTrucks) {
  if (!driver) return [];
  const ids = new Set(driverTrucks.filter((a) => String(a.driver_id) === String(driver.id)).map((a) => String(a.truck_id)));
  return trucks.filter((t) => ids.has(String(t.id)));
}

export function routesForDriver(driver, driverRoutes) {
  if (!driver) return [];
  return driverRoutes
    .filter((r) => String(r.driver_id) === String(driver.id))
    .slice()
    .sort((a, b) => Number(a.position) - Number(b.position));
}

// The published rows of one route in sort order, later rows of an equal
// sort_order dropped.
export function routeWaypoints(routeNumber, publishedWaypoints) {
  const rows = publishedWaypoints
    .filter((w) => Number(w.route_number) === Number(routeNumber))
    .slice()
    .sort((a, b) => Number(a.sort_order) - Number(b.sort_order));
  const seen = new Set();
  return rows.filter((w) => {
    const key = Number(w.sort_order);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export function routeCard(routeNumber, routes, publishedWaypoints) {
  const route = routes.find((r) => Number(r.route_number) === Number(routeNumber));
  const waypoints = routeWaypoints(routeNumber, publishedWaypoints);
  const home = waypoints.find((w) => w.is_home) ?? waypoints[0];
  const caption =
    route?.name ||
    home?.nickname ||
    (home?.address ? String(home.address).split(',')[0] : '') ||
    'Route ' + routeNumber;
  const disabled = waypoints.length === 0 || route?.is_active === false;
  const stops = Math.max(0, waypoints.length - 1);
  return { caption, disabled, meta: disabled ? 'Unavailable' : `${stops} ${stops === 1 ? 'stop' : 'stops'}` };
}

// The driver and truck named in the address, when both are known and the
// driver is assigned that truck.
export function resumeSelection(params, lists) {
  const driverId = params.get('driver');
  const truckId = params.get('truck');
  if (!driverId || !truckId) return null;
  const driver = lists.drivers.find((d) => String(d.id) === driverId);
  const truck = lists.trucks.find((t) => String(t.id) === truckId);
  if (!driver || !truck) return null;
  if (!trucksForDriver(driver, lists.trucks, lists.driverTrucks).includes(truck)) return null;
  return { driver, truck };
}

export function truckGpsSettings(truck) {
  const port = String(truck?.gps_port ?? '').trim();
  const baud = Number(truck?.gps_baud) > 0 ? Number(truck.gps_baud) : 9600;
  return { port: port || null, baud };
}

export function gpsPill(savedPort, receiverActive) {
  if (!savedPort) return { state: 'missing', text: 'GPS · not set', color: '#ef4444' };
  if (receiverActive) return { state: 'connected', text: `GPS · ${savedPort} ✓`, color: '#22c55e' };
  return { state: 'pending', text: `GPS · ${savedPort} …`, color: '#f59e0b' };
}

const BCRYPT = /^\$2[abxy]?\$\d{2}\$[./A-Za-z0-9]{53}$/;

export function isPinHash(stored) {
  return typeof stored === 'string' && BCRYPT.test(stored);
}

// How the pad checks a PIN: a hash is tried after 4, 5 and 6 digits; a
// value stored before hashing is compared once its own length is typed.
export function pinPlan(stored) {
  if (isPinHash(stored)) return { dots: 6, checkAt: [4, 5, 6], lastCheck: 6, hashed: true };
  const length = String(stored ?? '').length;
  return { dots: length, checkAt: [length], lastCheck: length, hashed: false };
}

// A hash the checker cannot read (a $2x$ value, say) is a mismatch, never
// a pad left waiting.
export async function pinMatches(typed, stored, compareHash) {
  if (!isPinHash(stored)) return typed === String(stored);
  try {
    return (await compareHash(typed, stored)) === true;
  } catch (e) {
    console.warn('PIN check failed:', e);
    return false;
  }
}
