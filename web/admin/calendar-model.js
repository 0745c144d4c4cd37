// Rules of the Calendar tab apart from the page: which routes run on a day,
// which of their stops are due, what a grid cell shows and what the day
// panel lists. Built on the shared schedule rules; dates are "YYYY-MM-DD".
import {
  routesForDate, routeRunsOnDate, routeHasWeekdays, normalizeWeekdays, stopDueOnRouteDate, waypointDueOnDate,
  shortCadenceLabel, toLocalDate, weekdayCodeForDate,
} from '../shared/scheduling.js';
import { isWaypointCurrentlyActive } from '../shared/publishing.js';
import { storedOrder, routeDisplayName } from './routes-model.js';

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const DAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

export function monthLabel(year, monthIndex) {
  const d = new Date(Number(year), Number(monthIndex), 1, 12);
  return Number.isNaN(d.getTime()) ? '' : `${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

export function longDateLabel(date) {
  const d = toLocalDate(date);
  return d ? `${DAYS[d.getDay()]}, ${MONTHS[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()}` : '';
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// One pass over the model: every route's stops with their primary cadence
// (Garbage entry, else the first entry in catalog order) and each waypoint's routes.
export function buildCalendarIndex({ routes, routeWaypoints, waypoints, waypointServices, services, clients }) {
  const waypointsById = new Map(waypoints.map((w) => [String(w.id), w]));
  const serviceRank = new Map(services.map((s, i) => [String(s.id), i]));
  const garbageIds = new Set(services.filter((s) => String(s.name ?? '').toLowerCase() === 'garbage').map((s) => String(s.id)));
  const cadenceOf = new Map();
  for (const e of waypointServices) {
    const key = String(e.waypoint_id);
    const rank = garbageIds.has(String(e.service_id)) ? -1 : serviceRank.get(String(e.service_id)) ?? Infinity;
    const held = cadenceOf.get(key);
    if (!held || rank < held.rank) cadenceOf.set(key, { rank, frequency: e.frequency, cadence_anchor_date: e.cadence_anchor_date ?? null });
  }
  const customersById = new Map((clients ?? []).map((c) => [String(c.id), c]));
  const routesOfWaypoint = new Map();
  // Memberships grouped once: asking each route for its order would walk every row per route.
  const linksByRoute = new Map();
  for (const rw of routeWaypoints) {
    const n = Number(rw.route_number);
    if (!linksByRoute.has(n)) linksByRoute.set(n, []);
    linksByRoute.get(n).push(rw);
  }
  const routeList = [...routes].sort((a, b) => a.route_number - b.route_number).map((r) => {
    const stops = storedOrder(linksByRoute.get(Number(r.route_number)) ?? [], r.route_number)
      .map((id) => waypointsById.get(id))
      .filter(Boolean)
      .map((w) => ({ w, id: String(w.id), customerId: String(w.customer_id ?? ''), cadence: cadenceOf.get(String(w.id)) ?? { frequency: 'weekly', cadence_anchor_date: null } }));
    const entry = { route: r, number: Number(r.route_number), name: routeDisplayName(r), weekdays: normalizeWeekdays(r.weekdays), stops };
    for (const s of stops) {
      if (!routesOfWaypoint.has(s.id)) routesOfWaypoint.set(s.id, []);
      const held = routesOfWaypoint.get(s.id);
      if (held[held.length - 1] !== entry) held.push(entry);
    }
    return entry;
  });
  const byCustomer = new Map();
  for (const w of waypoints) {
    const key = String(w.customer_id);
    if (!byCustomer.has(key)) byCustomer.set(key, []);
    byCustomer.get(key).push(w);
  }
  const waypointsOfCustomer = (customerId) => byCustomer.get(String(customerId)) ?? [];
  return {
    routes: routeList, waypointsById, customersById, routesOfWaypoint, waypointsOfCustomer,
    cadenceOf: (id) => cadenceOf.get(String(id)) ?? { frequency: 'weekly', cadence_anchor_date: null },
    route: (n) => routeList.find((r) => r.number === Number(n)) ?? null,
  };
}

const inSeasonOn = (w, date) => isWaypointCurrentlyActive(w, toLocalDate(date) ?? new Date(NaN));

export function stopOnDay(stop, weekdays, date) {
  return stopDueOnRouteDate({
    routeWeekdays: weekdays, frequency: stop.cadence.frequency, cadence_anchor_date: stop.cadence.cadence_anchor_date,
    date, seasonActive: inSeasonOn(stop.w, date),
  });
}

// The word a stop row shows for its result on the day.
export function classifyStopResult(result) {
  if (result.reason === 'seasonal-or-inactive') return 'Hidden';
  if (result.due) return result.needsAnchor ? 'Due · set anchor' : 'Due';
  return 'Skip';
}

export function countStopsDueOnDate(routeEntry, date, { customerId = null } = {}) {
  let due = 0;
  let total = 0;
  let needsAnchor = 0;
  for (const stop of routeEntry.stops) {
    if (customerId !== null && stop.customerId !== String(customerId)) continue;
    total += 1;
    const r = stopOnDay(stop, routeEntry.weekdays, date);
    if (r.due) due += 1;
    if (r.due && r.needsAnchor) needsAnchor += 1;
  }
  return { due, total, needsAnchor };
}

// A customer's waypoint on a day, across every route it is on.
export function waypointOnDay(index, w, date) {
  const cadence = index.cadenceOf(w.id);
  const routes = (index.routesOfWaypoint.get(String(w.id)) ?? []).map((r) => ({ weekdays: r.weekdays, route_number: r.number }));
  return waypointDueOnDate({ date, ...cadence, routes, seasonActive: inSeasonOn(w, date) });
}

export function customerDueCount(index, customerId, date, routeNumber = null) {
  if (routeNumber !== null && routeNumber !== undefined) {
    const r = index.route(routeNumber);
    return r && routeRunsOnDate(r.weekdays, date) ? countStopsDueOnDate(r, date, { customerId }).due : 0;
  }
  return index.waypointsOfCustomer(customerId).filter((w) => waypointOnDay(index, w, date).due).length;
}

export function filteredRoutesForDate(index, date, { routeNumber = null, customerId = null } = {}) {
  let list = routesForDate(index.routes, date);
  if (routeNumber !== null && routeNumber !== undefined) list = list.filter((r) => r.number === Number(routeNumber));
  if (customerId !== null && customerId !== undefined) list = list.filter((r) => r.stops.some((s) => s.customerId === String(customerId)));
  return list;
}

// What one grid cell shows: { active, label, tooltip, routes }.
export function cellActivityForDate(index, date, filters = {}, highlight = null) {
  const { customerId = null, routeNumber = null } = filters;
  if (highlight !== null && highlight !== undefined) {
    const r = index.route(highlight);
    if (!r) return { active: false, label: '', tooltip: '', routes: [] };
    const runs = routeRunsOnDate(r.weekdays, date);
    if (customerId !== null) {
      const due = runs ? countStopsDueOnDate(r, date, { customerId }).due : 0;
      return { active: due > 0, label: due > 0 ? String(due) : '', tooltip: due > 0 ? `${plural(due, 'stop')} due on ${r.name}` : '', routes: [] };
    }
    // The grid still shows the day's route chips; only the marking follows the highlight.
    const routes = filteredRoutesForDate(index, date, filters);
    if (!runs) return { active: false, label: '', tooltip: '', routes };
    const { due, total } = countStopsDueOnDate(r, date);
    return due > 0
      ? { active: true, label: String(due), tooltip: `${due} of ${total} stops due on ${r.name}`, routes }
      : { active: false, label: '', tooltip: `${r.name} runs — no stops due`, routes };
  }
  if (customerId !== null) {
    const due = customerDueCount(index, customerId, date, routeNumber);
    return { active: due > 0, label: due > 0 ? String(due) : '', tooltip: due > 0 ? `${plural(due, 'stop')} due` : '', routes: [] };
  }
  const routes = filteredRoutesForDate(index, date, filters);
  return {
    active: routes.length > 0,
    label: routes.slice(0, 3).map((r) => `R${r.number}`).join(' '),
    tooltip: routes.map((r) => r.name).join(', '),
    routes,
  };
}

export const unscheduledRoutes = (routes) => routes.filter((r) => !routeHasWeekdays(r.weekdays));

export function bannerText(count) {
  return { bold: `${count} route${count === 1 ? '' : 's'} need weekdays`,
    rest: ' before they show on the calendar. Set them in the list below (or in Routes → Runs on).' };
}

// The day panel's content as data.
export function dayPanelModel(index, date, { customerId = null, routeNumber = null, focus = null, highlight = null } = {}) {
  if (!date) return { kind: 'empty' };
  const heading = longDateLabel(date);
  if (customerId !== null) {
    const wps = index.waypointsOfCustomer(customerId);
    if (!wps.length) return { kind: 'customer', heading, none: 'This customer has no waypoints.', rows: [] };
    const rows = wps.map((w) => {
      const result = waypointOnDay(index, w, date);
      const status = result.reason === 'seasonal-or-inactive' ? 'Hidden' : result.due ? 'Due today' : 'Not this day';
      const chips = (index.routesOfWaypoint.get(String(w.id)) ?? []).map((r) => ({
        number: r.number, text: `${r.name}${result.dueRoutes.includes(r.number) ? ' · due' : ''}`, highlighted: r.number === Number(highlight),
      }));
      return { id: String(w.id), title: String(w.label ?? '').trim() || String(w.address ?? '').trim() || 'Stop',
        cadence: shortCadenceLabel(index.cadenceOf(w.id).frequency), status, chips };
    });
    return { kind: 'customer', heading, rows };
  }
  const routes = filteredRoutesForDate(index, date, { routeNumber });
  if (!routes.length) {
    return { kind: 'none', heading,
      text: `No scheduled routes on ${weekdayCodeForDate(date)}${routeNumber !== null ? ' for this filter' : ''}. Assign weekdays below or clear filters.` };
  }
  const focused = routes.find((r) => r.number === Number(focus)) ?? routes[0];
  const pills = routes.map((r) => {
    const c = countStopsDueOnDate(r, date);
    return { number: r.number, name: r.name, text: `${c.due}/${c.total} due`, marked: r === focused || r.number === Number(highlight) };
  });
  const due = [];
  const notDue = [];
  for (const stop of focused.stops) {
    const result = stopOnDay(stop, focused.weekdays, date);
    const customer = index.customersById.get(stop.customerId);
    const row = {
      id: stop.id, title: String(stop.w.label ?? '').trim() || String(stop.w.address ?? '').trim() || 'Stop',
      customerName: customer?.name ?? '', customerId: stop.customerId,
      detail: [customer?.name, shortCadenceLabel(stop.cadence.frequency), classifyStopResult(result)].filter(Boolean).join(' · '),
    };
    (result.due ? due : notDue).push(row);
  }
  const counts = countStopsDueOnDate(focused, date);
  return {
    kind: 'routes', heading, pills, focus: focused.number,
    card: {
      name: focused.name,
      summary: `${counts.due} of ${counts.total} stops due${counts.needsAnchor ? ` · ${counts.needsAnchor} need anchor` : ''}`,
      due, notDue,
    },
  };
}
