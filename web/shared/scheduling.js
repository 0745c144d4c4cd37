// Which routes run on a calendar day and whether a stop is due on it.
// The driver app and the admin console must agree to the day, so every date
// is handled as a local calendar day held at 12:00 noon: a daylight-saving
// shift of an hour can never push it into the neighbouring day.

export const WEEKDAY_CODES = Object.freeze(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);

const MS_PER_WEEK = 7 * 24 * 60 * 60 * 1000;
const DATE_PREFIX = /^(\d{4})-(\d{2})-(\d{2})/;

export function normalizeWeekdays(list) {
  if (!Array.isArray(list)) return [];
  const wanted = new Set(list.map((item) => (typeof item === 'string' ? item.trim() : item)));
  return WEEKDAY_CODES.filter((code) => wanted.has(code));
}

export function routeHasWeekdays(list) {
  return normalizeWeekdays(list).length > 0;
}

function noonOf(year, monthIndex, day) {
  return new Date(year, monthIndex, day, 12, 0, 0, 0);
}

export function toLocalDate(input) {
  if (typeof input === 'string') {
    // Only the first ten characters count, so "2024-03-10T23:30:00Z" is
    // 10 March in every time zone.
    const m = DATE_PREFIX.exec(input);
    if (!m) return null;
    const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const date = noonOf(year, month - 1, day);
    // "2024-02-30" must not roll over into March.
    if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
    return date;
  }
  const asDate = input instanceof Date ? input : typeof input === 'number' ? new Date(input) : null;
  if (!asDate || Number.isNaN(asDate.getTime())) return null;
  return noonOf(asDate.getFullYear(), asDate.getMonth(), asDate.getDate());
}

const pad2 = (n) => String(n).padStart(2, '0');

export function formatLocalDate(input) {
  const d = toLocalDate(input);
  if (!d) return '';
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function weekdayCodeForDate(input) {
  const d = toLocalDate(input);
  return d ? WEEKDAY_CODES[(d.getDay() + 6) % 7] : null;
}

export function startOfWeekMonday(input) {
  const d = toLocalDate(input);
  if (!d) return null;
  const sinceMonday = (d.getDay() + 6) % 7;
  return noonOf(d.getFullYear(), d.getMonth(), d.getDate() - sinceMonday);
}

export function weeksBetweenMondays(a, b) {
  const ma = startOfWeekMonday(a);
  const mb = startOfWeekMonday(b);
  if (!ma || !mb) return null;
  // A week across a daylight-saving change is an hour short or long; rounding absorbs it.
  return Math.round((mb.getTime() - ma.getTime()) / MS_PER_WEEK);
}

export function weekdayOrdinalInMonth(input) {
  const d = toLocalDate(input);
  return d ? Math.floor((d.getDate() - 1) / 7) + 1 : null;
}

export function routeRunsOnDate(weekdays, date) {
  const codes = normalizeWeekdays(weekdays);
  if (codes.length === 0) return false;
  const code = weekdayCodeForDate(date);
  return code !== null && codes.includes(code);
}

export function routeRunsOnDateOrUnscheduled(weekdays, date) {
  return !routeHasWeekdays(weekdays) || routeRunsOnDate(weekdays, date);
}

function normalizeFrequency(frequency) {
  if (frequency === null || frequency === undefined) return 'weekly';
  return String(frequency).toLowerCase().replace(/[-\s]/g, '');
}

export function stopCadenceOnDate(cadence, date) {
  if (!toLocalDate(date)) return { due: false, reason: 'invalid-date', needsAnchor: false };
  const frequency = normalizeFrequency(cadence?.frequency);
  const anchor = toLocalDate(cadence?.cadence_anchor_date ?? null);
  if (frequency === '' || frequency === 'weekly') return { due: true, reason: 'weekly', needsAnchor: false };
  if (frequency === 'biweekly') {
    if (!anchor) return { due: true, reason: 'biweekly-no-anchor', needsAnchor: true };
    const due = weeksBetweenMondays(anchor, date) % 2 === 0; // -2 % 2 is -0, which is === 0
    return { due, reason: due ? 'biweekly-on' : 'biweekly-off', needsAnchor: false };
  }
  if (frequency === 'monthly') {
    const wanted = anchor ? weekdayOrdinalInMonth(anchor) : 1;
    const due = weekdayOrdinalInMonth(date) === wanted;
    return { due, reason: due ? 'monthly-on' : 'monthly-off', needsAnchor: !anchor };
  }
  // An unknown cadence never hides a stop.
  return { due: true, reason: 'unknown-frequency', needsAnchor: false };
}

export function stopDueOnRouteDate(options) {
  const { routeWeekdays, frequency, cadence_anchor_date, date, seasonActive = true } = options ?? {};
  const scheduled = routeHasWeekdays(routeWeekdays);
  if (seasonActive === false) {
    return { due: false, reason: 'seasonal-or-inactive', routeRuns: false, needsAnchor: false, scheduled };
  }
  if (!routeRunsOnDateOrUnscheduled(routeWeekdays, date)) {
    return { due: false, reason: 'route-off-day', routeRuns: false, needsAnchor: false, scheduled };
  }
  const cadence = stopCadenceOnDate({ frequency, cadence_anchor_date }, date);
  return { due: cadence.due, reason: cadence.reason, routeRuns: true, needsAnchor: cadence.needsAnchor, scheduled };
}

export function filterStopsForRunDate(stops, routeWeekdays, date, options) {
  const seasonActiveFn = options?.seasonActiveFn;
  if (!Array.isArray(stops)) return [];
  return stops.filter((stop) => {
    if (stop?.is_home === true) return true;
    const seasonActive = typeof seasonActiveFn === 'function' ? seasonActiveFn(stop) : true;
    return stopDueOnRouteDate({
      routeWeekdays,
      frequency: stop?.frequency,
      cadence_anchor_date: stop?.cadence_anchor_date,
      date,
      seasonActive,
    }).due;
  });
}

export function routesForDate(routes, date, options) {
  const includeUnscheduled = options?.includeUnscheduled ?? false;
  if (!Array.isArray(routes)) return [];
  return routes.filter((route) =>
    routeHasWeekdays(route?.weekdays) ? routeRunsOnDate(route.weekdays, date) : includeUnscheduled);
}

// A year or month that is not a whole number (a badly parsed control) gives no grid.
export function buildMonthGrid(yearInput, monthInput) {
  const year = Number(yearInput);
  const monthIndex = Number(monthInput);
  if (!Number.isInteger(year) || !Number.isInteger(monthIndex)) return [];
  const first = startOfWeekMonday(noonOf(year, monthIndex, 1));
  if (!first) return [];
  const month = noonOf(year, monthIndex, 1).getMonth(); // monthIndex may be outside 0…11
  const weeks = [];
  for (let w = 0; w < 6; w += 1) {
    const week = [];
    for (let i = 0; i < 7; i += 1) {
      const day = noonOf(first.getFullYear(), first.getMonth(), first.getDate() + w * 7 + i);
      week.push({
        date: formatLocalDate(day),
        day: day.getDate(),
        inMonth: day.getMonth() === month,
        weekday: WEEKDAY_CODES[i],
      });
    }
    weeks.push(week);
  }
  while (weeks.length > 4 && !weeks[weeks.length - 1].some((cell) => cell.inMonth)) weeks.pop();
  return weeks;
}

export function shortCadenceLabel(frequency) {
  const f = normalizeFrequency(frequency);
  if (f === 'biweekly') return 'Biweekly';
  if (f === 'monthly') return 'Monthly';
  return 'Weekly';
}

export function waypointDueOnDate(options) {
  const { date, frequency, cadence_anchor_date, routes = [], seasonActive = true } = options ?? {};
  if (seasonActive === false) return { due: false, reason: 'seasonal-or-inactive', dueRoutes: [] };
  // A membership whose route was deleted arrives as a hole in the list.
  const memberships = Array.isArray(routes) ? routes.filter((route) => route && typeof route === 'object') : [];
  if (memberships.length === 0) {
    // Not on any route yet: show the cadence as if a route ran every day.
    const r = stopDueOnRouteDate({ routeWeekdays: [], frequency, cadence_anchor_date, date });
    return { due: r.due, reason: r.reason, needsAnchor: r.needsAnchor, dueRoutes: [] };
  }
  const dueRoutes = memberships
    .filter((route) => stopDueOnRouteDate({ routeWeekdays: route?.weekdays, frequency, cadence_anchor_date, date }).due)
    .map((route) => route.route_number);
  const due = dueRoutes.length > 0;
  return { due, reason: due ? 'due-on-route' : 'not-this-day', dueRoutes };
}
