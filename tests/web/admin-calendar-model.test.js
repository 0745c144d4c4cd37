import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildCalendarIndex, classifyStopResult, cellActivityForDate, dayPanelModel, filteredRoutesForDate, countStopsDueOnDate,
  customerDueCount, monthLabel, longDateLabel, unscheduledRoutes, bannerText,
} from '../../web/admin/calendar-model.js';
import { buildMonthGrid } from '../../web/shared/scheduling.js';

const SERVICES = [{ id: 'g', name: 'Garbage' }, { id: 'r', name: 'Recycling' }];

// Routes with their stops: { route_number, name, weekdays, stops: [[waypoint, entry or null], ...] }.
function model(routes, { extraWaypoints = [], clients = [{ id: 'c1', name: 'Acme' }, { id: 'c2', name: 'Bolt' }] } = {}) {
  const waypoints = [...extraWaypoints];
  const waypointServices = [];
  const routeWaypoints = [];
  for (const r of routes) {
    r.stops.forEach(([w, entries], i) => {
      if (!waypoints.includes(w)) waypoints.push(w);
      for (const e of entries ?? []) if (!waypointServices.some((x) => x === e)) waypointServices.push(e);
      routeWaypoints.push({ route_number: r.route_number, waypoint_id: w.id, sort_order: i });
    });
  }
  return buildCalendarIndex({ routes, routeWaypoints, waypoints, waypointServices, services: SERVICES, clients });
}
const wp = (id, extra = {}) => ({ id, customer_id: 'c1', label: id, ...extra });
const entry = (w, service, frequency, anchor = null) => ({ waypoint_id: w.id, service_id: service, frequency, cadence_anchor_date: anchor });

test('stop words of the day panel', () => {
  const cases = [
    [{ due: true, reason: 'weekly', needsAnchor: false }, 'Due'],
    [{ due: true, reason: 'biweekly-no-anchor', needsAnchor: true }, 'Due · set anchor'],
    [{ due: true, reason: 'monthly-on', needsAnchor: true }, 'Due · set anchor'],
    [{ due: false, reason: 'seasonal-or-inactive', needsAnchor: false }, 'Hidden'],
    [{ due: false, reason: 'biweekly-off', needsAnchor: false }, 'Skip'],
    [{ due: false, reason: 'route-off-day', needsAnchor: false }, 'Skip'],
  ];
  for (const [result, want] of cases) assert.equal(classifyStopResult(result), want, result.reason);
});

test('primary cadence: the Garbage entry wins, else the first service; none counts as weekly', () => {
  const a = wp('a');
  const b = wp('b');
  const c = wp('c');
  const idx = model([{ route_number: 1, weekdays: ['Mon'], stops: [
    [a, [entry(a, 'r', 'weekly'), entry(a, 'g', 'monthly', '2026-01-12')]], [b, [entry(b, 'r', 'biweekly')]], [c, []]] }]);
  assert.deepEqual([idx.cadenceOf('a').frequency, idx.cadenceOf('b').frequency, idx.cadenceOf('c').frequency], ['monthly', 'biweekly', 'weekly']);
});

test('a monthly stop anchored on a 2nd Tuesday: one Tuesday a month on a Tuesday-only route, days 8–14 on a Mon/Thu route', () => {
  const s = wp('s');
  const e = entry(s, 'g', 'monthly', '2026-12-08'); // the 2nd Tuesday of December 2026
  for (const [weekdays, want] of [
    [['Tue'], ['2027-01-12']],
    [['Mon', 'Thu'], ['2027-01-11', '2027-01-14']],
  ]) {
    const idx = model([{ route_number: 4, name: 'R', weekdays, stops: [[s, [e]]] }]);
    const counted = buildMonthGrid(2027, 0).flat().filter((cell) => cell.inMonth)
      .filter((cell) => cellActivityForDate(idx, cell.date, { customerId: 'c1' }).active).map((cell) => cell.date);
    assert.deepEqual(counted, want, weekdays.join());
    // The same through the highlighted route.
    const viaHighlight = buildMonthGrid(2027, 0).flat().filter((cell) => cell.inMonth)
      .filter((cell) => cellActivityForDate(idx, cell.date, {}, 4).active).map((cell) => cell.date);
    assert.deepEqual(viaHighlight, want);
  }
});

test('grid cells without filters: routes of the day, unscheduled routes left out', () => {
  const stops = (n) => [[wp(`w${n}`), null]];
  const idx = model([
    { route_number: 1, name: 'A', weekdays: ['Mon'], stops: stops(1) },
    { route_number: 2, name: 'B', weekdays: ['Mon', 'Tue'], stops: stops(2) },
    { route_number: 3, name: '', weekdays: ['Mon'], stops: [] },
    { route_number: 4, name: 'D', weekdays: ['Mon'], stops: stops(4) },
    { route_number: 5, name: 'Never', weekdays: [], stops: stops(5) },
  ]);
  const mon = cellActivityForDate(idx, '2027-01-04', {});
  assert.equal(mon.label, 'R1 R2 R3');
  assert.equal(mon.tooltip, 'A, B, Route 3, D');
  assert.equal(mon.routes.length, 4);
  assert.equal(cellActivityForDate(idx, '2027-01-05', {}).label, 'R2');
  assert.equal(cellActivityForDate(idx, '2027-01-06', {}).active, false);
  assert.deepEqual(filteredRoutesForDate(idx, '2027-01-04', { routeNumber: 2 }).map((r) => r.number), [2]);
  assert.deepEqual(filteredRoutesForDate(idx, '2027-01-04', { customerId: 'c1' }).map((r) => r.number), [1, 2, 4]);
  assert.deepEqual(unscheduledRoutes([{ weekdays: [] }, { weekdays: null }, { weekdays: ['Mon'] }]).length, 2);
  assert.deepEqual(bannerText(1).bold, '1 route need weekdays');
  assert.deepEqual(bannerText(3).bold, '3 routes need weekdays');
});

test('highlighted route: due count, "runs — no stops due", nothing on its off days', () => {
  const a = wp('a');
  const b = wp('b');
  const idx = model([{ route_number: 2, name: 'West', weekdays: ['Mon', 'Wed'], stops: [
    [a, [entry(a, 'g', 'biweekly', '2027-01-04')]], [b, [entry(b, 'g', 'biweekly', '2027-01-04')]]] },
  { route_number: 3, name: 'East', weekdays: ['Mon'], stops: [[wp('z', { customer_id: 'c2' }), null]] }]);
  const plain = (a) => ({ ...a, routes: a.routes.map((x) => x.number) });
  assert.deepEqual(plain(cellActivityForDate(idx, '2027-01-04', {}, 2)), { active: true, label: '2', tooltip: '2 of 2 stops due on West', routes: [2, 3] });
  assert.deepEqual(plain(cellActivityForDate(idx, '2027-01-11', {}, 2)), { active: false, label: '', tooltip: 'West runs — no stops due', routes: [2, 3] });
  assert.deepEqual(plain(cellActivityForDate(idx, '2027-01-05', {}, 2)), { active: false, label: '', tooltip: '', routes: [] });
  assert.equal(cellActivityForDate(idx, '2027-01-05', {}, 2).active, false);
  assert.equal(cellActivityForDate(idx, '2027-01-04', { customerId: 'c1' }, 2).tooltip, '2 stops due on West');
  assert.equal(cellActivityForDate(idx, '2027-01-04', { customerId: 'c2' }, 2).active, false);
  assert.equal(cellActivityForDate(idx, '2027-01-04', { customerId: 'c2' }).tooltip, '1 stop due');
});

test('counts: biweekly without anchor needs one, out of season is not due, other customers left out', () => {
  const a = wp('a');
  const b = wp('b', { seasonal_start_month: 4, seasonal_end_month: 11 });
  const c = wp('c', { customer_id: 'c2' });
  const d = wp('d', { needs_geocode: true });
  const route = { route_number: 1, name: 'North', weekdays: ['Tue'], stops: [[a, [entry(a, 'g', 'biweekly')]], [b, null], [c, null], [d, null]] };
  const idx = model([route]);
  assert.deepEqual(countStopsDueOnDate(idx.route(1), '2027-01-05'), { due: 2, total: 4, needsAnchor: 1 });
  assert.deepEqual(countStopsDueOnDate(idx.route(1), '2027-05-04'), { due: 3, total: 4, needsAnchor: 1 });
  assert.deepEqual(countStopsDueOnDate(idx.route(1), '2027-01-05', { customerId: 'c2' }), { due: 1, total: 1, needsAnchor: 0 });
  const panel = dayPanelModel(idx, '2027-01-05');
  assert.equal(panel.heading, 'Tuesday, January 5, 2027');
  assert.equal(panel.card.summary, '2 of 4 stops due · 1 need anchor');
  assert.deepEqual(panel.card.due.map((r) => r.detail), ['Acme · Biweekly · Due · set anchor', 'Bolt · Weekly · Due']);
  assert.deepEqual(panel.card.notDue.map((r) => r.detail), ['Acme · Weekly · Hidden', 'Acme · Weekly · Hidden']);
  assert.deepEqual(panel.pills, [{ number: 1, name: 'North', text: '2/4 due', marked: true }]);
  assert.equal(dayPanelModel(idx, '2027-01-06').text, 'No scheduled routes on Wed. Assign weekdays below or clear filters.');
  assert.equal(dayPanelModel(idx, '2027-01-06', { routeNumber: 1 }).text, 'No scheduled routes on Wed for this filter. Assign weekdays below or clear filters.');
  assert.equal(dayPanelModel(idx, '').kind, 'empty');
});

test('customer day panel: due, hidden and not-this-day rows with their route chips', () => {
  const a = wp('a', { label: '' , address: '5 Oak' });
  const b = wp('b', { is_inactive: true });
  const loose = wp('loose');
  const idx = model([
    { route_number: 1, name: 'North', weekdays: ['Tue'], stops: [[a, null], [b, null]] },
    { route_number: 2, name: 'South', weekdays: ['Wed'], stops: [[a, null]] },
  ], { extraWaypoints: [loose] });
  const tue = dayPanelModel(idx, '2027-01-05', { customerId: 'c1', highlight: 2 });
  assert.deepEqual(tue.rows.map((r) => [r.title, r.status, r.chips.map((c) => c.text)]), [
    ['loose', 'Due today', []],
    ['5 Oak', 'Due today', ['North · due', 'South']],
    ['b', 'Hidden', ['North']],
  ]);
  assert.equal(tue.rows[1].chips[1].highlighted, true);
  assert.equal(dayPanelModel(idx, '2027-01-07', { customerId: 'c1' }).rows[1].status, 'Not this day');
  assert.equal(customerDueCount(idx, 'c1', '2027-01-05'), 2);
  assert.equal(customerDueCount(idx, 'c1', '2027-01-05', 2), 0);
  assert.equal(dayPanelModel(idx, '2027-01-05', { customerId: 'nobody' }).none, 'This customer has no waypoints.');
});

test('labels: month and long date in US English; bad input gives empty text', () => {
  assert.equal(monthLabel(2027, 0), 'January 2027');
  assert.equal(monthLabel(2026, 12), 'January 2027');
  assert.equal(monthLabel(NaN, 1), '');
  assert.equal(longDateLabel('2024-03-10T23:30:00Z'), 'Sunday, March 10, 2024');
  assert.equal(longDateLabel('garbage'), '');
});
