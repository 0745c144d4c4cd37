// Rules of the Users and Trucks tabs apart from the page: roles and the
// fields each shows, route slots, list subtitles, validation, how typed
// secrets change the stored ones, and the rows written. Pure.

export const ROLES = Object.freeze([
  { value: 'driver', label: 'Driver' },
  { value: 'office_staff', label: 'Office Staff' },
  { value: 'administrator', label: 'Administrator' },
]);
// Shown instead of a stored secret: never the hash itself.
export const SECRET_MASK = '••••••••';
export const DEFAULT_TRUCK_BAUD = 9600;

const present = (v) => v !== null && v !== undefined && v !== '';
const text = (v) => (present(v) ? String(v).trim() : '');
const byName = (a, b) => text(a.name).localeCompare(text(b.name));

export function roleLabel(role) {
  return ROLES.find((r) => r.value === role)?.label ?? String(role ?? '');
}

export function roleFields(role) {
  const driver = role === 'driver';
  return {
    routes: driver,
    trucks: driver,
    pin: driver,
    admin: role === 'office_staff',
    adminForced: role === 'administrator',
  };
}

export const maskFor = (stored) => (present(stored) ? SECRET_MASK : '');

// One selector per slot from 1 to the highest held position + 1.
export function routeSlots(driverRoutes, driverId) {
  const held = new Map();
  for (const r of driverRoutes ?? []) {
    if (String(r.driver_id) !== String(driverId)) continue;
    const position = Number(r.position);
    if (Number.isInteger(position) && position > 0) held.set(position, Number(r.route_number));
  }
  const last = held.size ? Math.max(...held.keys()) : 0;
  return Array.from({ length: last + 1 }, (_, i) => ({ position: i + 1, routeNumber: held.get(i + 1) ?? null }));
}

export function routeOptionLabel(route) {
  return text(route.name) || `Route ${route.route_number}`;
}

export function truckChoiceLabel(truck) {
  const extra = [text(truck.year), text(truck.make)].filter(Boolean).join(' ');
  return extra ? `${text(truck.name)} (${extra})` : text(truck.name);
}

export function userSubtitle(user, { driverRoutes, driverTrucks, trucks }) {
  const parts = [roleLabel(user.role)];
  if (user.is_admin) parts.push('Admin');
  if (user.role === 'driver') {
    const routes = routeSlots(driverRoutes, user.id).filter((s) => s.routeNumber !== null).map((s) => s.routeNumber);
    if (routes.length) parts.push(`Routes: ${routes.join(', ')}`);
    const linked = new Set((driverTrucks ?? []).filter((l) => String(l.driver_id) === String(user.id)).map((l) => String(l.truck_id)));
    const names = (trucks ?? []).filter((t) => linked.has(String(t.id))).sort(byName).map((t) => text(t.name));
    if (names.length) parts.push(`Trucks: ${names.join(', ')}`);
  }
  return parts.join(' · ');
}

export function sortedByName(list) {
  return [...(list ?? [])].sort(byName);
}

// The typed field against the stored secret: the mask keeps it, an empty
// field removes it, anything else replaces it.
export function secretChange(typed) {
  if (typed === SECRET_MASK) return { keep: true };
  const value = String(typed ?? '').trim();
  return value === '' ? { clear: true } : { set: value };
}

// Error text, or null when the form may be saved.
export function validateUser(form) {
  if (!text(form.name)) return 'Name is required.';
  if (form.role === 'driver') {
    const pin = secretChange(form.pin);
    if (pin.set !== undefined && !/^\d{4,6}$/.test(pin.set)) return 'PIN must be 4-6 digits.';
  }
  return null;
}

// The row's plain columns; secrets are added by the caller once hashed.
export function userRow(form) {
  return {
    name: text(form.name),
    role: form.role,
    is_admin: form.role === 'administrator' ? true : form.role === 'office_staff' ? Boolean(form.isAdmin) : false,
    phone: text(form.phone),
    email: text(form.email),
    notes: text(form.notes),
    active: true,
  };
}

export function slotRows(driverId, slots) {
  return slots
    .filter((s) => present(s.routeNumber) && Number.isFinite(Number(s.routeNumber)))
    .map((s) => ({ driver_id: driverId, route_number: Number(s.routeNumber), position: s.position }));
}

export function truckBaud(value) {
  const n = typeof value === 'number' ? value : present(value) && String(value).trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 && Math.round(n) > 0 ? Math.round(n) : DEFAULT_TRUCK_BAUD;
}

export function validateTruck(form) {
  return text(form.name) ? null : 'Truck name is required.';
}

export function truckRow(form) {
  return {
    name: text(form.name),
    vin: text(form.vin),
    nysdot: text(form.nysdot),
    make: text(form.make),
    model: text(form.model),
    year: text(form.year),
    notes: text(form.notes),
    gps_port: text(form.gpsPort),
    gps_baud: truckBaud(form.gpsBaud),
    active: true,
  };
}

export function truckTitle(truck) {
  const extra = [text(truck.year), text(truck.make), text(truck.model)].filter(Boolean).join(' ');
  return extra ? `${text(truck.name)} (${extra})` : text(truck.name);
}

export function truckDrivers(truck, { driverTrucks, drivers }) {
  const ids = new Set((driverTrucks ?? []).filter((l) => String(l.truck_id) === String(truck.id)).map((l) => String(l.driver_id)));
  const names = sortedByName((drivers ?? []).filter((d) => ids.has(String(d.id)))).map((d) => text(d.name));
  return names.length ? `Drivers: ${names.join(', ')}` : 'No drivers assigned';
}
