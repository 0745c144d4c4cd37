import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  WEEKDAY_CODES, normalizeWeekdays, routeHasWeekdays, toLocalDate, formatLocalDate, weekdayCodeForDate,
  startOfWeekMonday, weeksBetweenMondays, weekdayOrdinalInMonth, routeRunsOnDate, routeRunsOnDateOrUnscheduled,
  stopCadenceOnDate, stopDueOnRouteDate, filterStopsForRunDate, routesForDate, buildMonthGrid,
  shortCadenceLabel, waypointDueOnDate,
} from '../../web/shared/scheduling.js';

const MODULE_URL = new URL('../../web/shared/scheduling.js', import.meta.url).href;

test('weekday lists are valid codes in Monday-first order without repeats', () => {
  const cases = [
    [['Fri', ' Mon', 'Mon', 'mon', 7], ['Mon', 'Fri']],
    [['Sun', 'Sat', 'Wed'], ['Wed', 'Sat', 'Sun']],
    [[], []],
    ['Mon,Tue', []],
    [null, []],
  ];
  for (const [input, expected] of cases) assert.deepEqual(normalizeWeekdays(input), expected, JSON.stringify(input));
  assert.equal(routeHasWeekdays(['mon']), false);
  assert.equal(routeHasWeekdays([' Tue ']), true);
  assert.equal(WEEKDAY_CODES.join(), 'Mon,Tue,Wed,Thu,Fri,Sat,Sun');
});

test('dates are read as local days at noon; text uses only its first ten characters', () => {
  const cases = [
    ['2024-03-10T23:30:00Z', '2024-03-10'],
    ['2024-01-05', '2024-01-05'],
    ['2024-02-29 anything', '2024-02-29'],
    [new Date(2024, 6, 4, 0, 5), '2024-07-04'],
    [new Date(2024, 6, 4, 23, 55), '2024-07-04'],
    ['2023-02-29', ''],
    ['2024-13-01', ''],
    ['10/03/2024', ''],
    ['', ''],
    [new Date('nope'), ''],
    [null, ''],
    [undefined, ''],
    [{}, ''],
  ];
  for (const [input, expected] of cases) assert.equal(formatLocalDate(input), expected, String(input));
  const noon = toLocalDate('2024-03-10');
  assert.equal(noon.getHours(), 12);
  assert.equal(toLocalDate('garbage'), null);
});

test('weekday codes, week starts, week distances and ordinals', () => {
  const codes = [['2024-01-01', 'Mon'], ['2024-01-07', 'Sun'], ['2024-03-10', 'Sun'], ['2024-02-29', 'Thu'], ['x', null]];
  for (const [d, code] of codes) assert.equal(weekdayCodeForDate(d), code, d);

  const mondays = [['2024-01-07', '2024-01-01'], ['2024-01-01', '2024-01-01'], ['2024-03-01', '2024-02-26'], ['2025-01-01', '2024-12-30']];
  for (const [d, monday] of mondays) assert.equal(formatLocalDate(startOfWeekMonday(d)), monday, d);
  assert.equal(startOfWeekMonday(''), null);

  const weeks = [
    ['2024-01-03', '2024-01-07', 0],
    ['2024-01-03', '2024-01-08', 1],
    ['2024-01-03', '2023-12-18', -2],
    ['2024-01-03', '2023-12-31', -1],
    ['2023-12-25', '2024-12-30', 53],
    ['bad', '2024-01-01', null],
  ];
  for (const [a, b, n] of weeks) assert.equal(weeksBetweenMondays(a, b), n, `${a} → ${b}`);

  const ordinals = [['2024-05-01', 1], ['2024-05-07', 1], ['2024-05-08', 2], ['2024-05-14', 2], ['2024-05-15', 3],
    ['2024-05-22', 4], ['2024-05-28', 4], ['2024-05-29', 5], ['2024-05-31', 5], ['?', null]];
  for (const [d, n] of ordinals) assert.equal(weekdayOrdinalInMonth(d), n, d);
});

test('route run days: unscheduled routes never run, unless the caller treats them as every day', () => {
  const cases = [
    // weekdays, date, runsOnDate, runsOrUnscheduled
    [['Mon', 'Thu'], '2024-01-01', true, true],
    [['Mon', 'Thu'], '2024-01-02', false, false],
    [[], '2024-01-02', false, true],
    [null, '2024-01-02', false, true],
    [['bogus'], '2024-01-02', false, true],
    [['Mon'], 'not a date', false, false],
  ];
  for (const [weekdays, date, runs, runsOrUnscheduled] of cases) {
    assert.equal(routeRunsOnDate(weekdays, date), runs, `${weekdays} ${date}`);
    assert.equal(routeRunsOnDateOrUnscheduled(weekdays, date), runsOrUnscheduled, `${weekdays} ${date}`);
  }
});

test('biweekly cadence with anchor 2024-01-03 follows the anchor week parity', () => {
  const cadence = { frequency: 'biweekly', cadence_anchor_date: '2024-01-03' };
  const cases = [
    ['2024-01-01', true], ['2024-01-03', true], ['2024-01-07', true],
    ['2024-01-08', false], ['2024-01-11', false], ['2024-01-14', false],
    ['2024-01-15', true], ['2024-01-21', true], ['2024-01-22', false],
    ['2023-12-18', true], ['2023-12-24', true], ['2023-12-25', false], ['2023-12-31', false], ['2023-12-11', false],
  ];
  for (const [date, due] of cases) {
    const r = stopCadenceOnDate(cadence, date);
    assert.deepEqual(r, { due, reason: due ? 'biweekly-on' : 'biweekly-off', needsAnchor: false }, date);
  }
  const spellings = ['Bi-Weekly', 'bi weekly', 'BIWEEKLY', ' bi-weekly '];
  for (const frequency of spellings) {
    assert.equal(stopCadenceOnDate({ frequency, cadence_anchor_date: '2024-01-03' }, '2024-01-08').due, false, frequency);
  }
  assert.deepEqual(stopCadenceOnDate({ frequency: 'biweekly', cadence_anchor_date: null }, '2024-01-08'),
    { due: true, reason: 'biweekly-no-anchor', needsAnchor: true });
  assert.deepEqual(stopCadenceOnDate({ frequency: 'biweekly', cadence_anchor_date: 'soon' }, '2024-01-08'),
    { due: true, reason: 'biweekly-no-anchor', needsAnchor: true });
});

test('monthly cadence compares only the weekday ordinal in the month', () => {
  const anchored = { frequency: 'monthly', cadence_anchor_date: '2024-04-09' }; // 2nd Tuesday
  const cases = [
    [anchored, '2024-05-08', true, 'monthly-on', false],
    [anchored, '2024-05-14', true, 'monthly-on', false],
    [anchored, '2024-05-07', false, 'monthly-off', false],
    [anchored, '2024-05-15', false, 'monthly-off', false],
    [anchored, '2024-05-09', true, 'monthly-on', false], // a Thursday: the weekday plays no part
    [{ frequency: 'Monthly' }, '2024-05-01', true, 'monthly-on', true],
    [{ frequency: 'monthly' }, '2024-05-07', true, 'monthly-on', true],
    [{ frequency: 'monthly' }, '2024-05-08', false, 'monthly-off', true],
  ];
  for (const [cadence, date, due, reason, needsAnchor] of cases) {
    assert.deepEqual(stopCadenceOnDate(cadence, date), { due, reason, needsAnchor }, `${cadence.cadence_anchor_date} ${date}`);
  }
});

test('weekly, missing, unknown frequencies and invalid dates', () => {
  const cases = [
    [{ frequency: 'weekly' }, '2024-05-01', { due: true, reason: 'weekly', needsAnchor: false }],
    [{}, '2024-05-01', { due: true, reason: 'weekly', needsAnchor: false }],
    [null, '2024-05-01', { due: true, reason: 'weekly', needsAnchor: false }],
    [{ frequency: ' - ' }, '2024-05-01', { due: true, reason: 'weekly', needsAnchor: false }],
    [{ frequency: 'on call' }, '2024-05-01', { due: true, reason: 'unknown-frequency', needsAnchor: false }],
    [{ frequency: 'weekly' }, 'someday', { due: false, reason: 'invalid-date', needsAnchor: false }],
  ];
  for (const [cadence, date, expected] of cases) assert.deepEqual(stopCadenceOnDate(cadence, date), expected, JSON.stringify(cadence));
  const labels = [['biweekly', 'Biweekly'], ['Bi-Weekly', 'Biweekly'], ['MONTHLY', 'Monthly'], ['weekly', 'Weekly'],
    [undefined, 'Weekly'], ['quarterly', 'Weekly']];
  for (const [f, label] of labels) assert.equal(shortCadenceLabel(f), label, String(f));
});

test('a stop on a route day: season, route day, then cadence', () => {
  const base = { frequency: 'biweekly', cadence_anchor_date: '2024-01-03' };
  const cases = [
    [{ routeWeekdays: ['Mon'], date: '2024-01-01', seasonActive: false },
      { due: false, reason: 'seasonal-or-inactive', routeRuns: false, needsAnchor: false, scheduled: true }],
    [{ routeWeekdays: ['Tue'], date: '2024-01-01' },
      { due: false, reason: 'route-off-day', routeRuns: false, needsAnchor: false, scheduled: true }],
    [{ routeWeekdays: ['Mon'], date: '2024-01-01' },
      { due: true, reason: 'biweekly-on', routeRuns: true, needsAnchor: false, scheduled: true }],
    [{ routeWeekdays: ['Mon'], date: '2024-01-08' },
      { due: false, reason: 'biweekly-off', routeRuns: true, needsAnchor: false, scheduled: true }],
    // An unscheduled route is treated as running, and marked not scheduled.
    [{ routeWeekdays: [], date: '2024-01-02' },
      { due: true, reason: 'biweekly-on', routeRuns: true, needsAnchor: false, scheduled: false }],
  ];
  for (const [args, expected] of cases) {
    assert.deepEqual(stopDueOnRouteDate({ ...base, ...args }), expected, JSON.stringify(args));
  }
});

test('filterStopsForRunDate keeps home and the due stops in order', () => {
  const stops = [
    { id: 'home', is_home: true },
    { id: 'a', frequency: 'weekly' },
    { id: 'b', frequency: 'biweekly', cadence_anchor_date: '2024-01-03' },
    { id: 'c', frequency: 'monthly', cadence_anchor_date: '2024-01-03' },
    { id: 'd', frequency: 'weekly', seasonal: true },
  ];
  const ids = (list) => list.map((s) => s.id);
  const cases = [
    [['Mon'], '2024-01-01', {}, ['home', 'a', 'b', 'c', 'd']],
    [['Mon'], '2024-01-08', {}, ['home', 'a', 'd']],
    [['Mon'], '2024-01-15', {}, ['home', 'a', 'b', 'd']],
    [['Tue'], '2024-01-01', {}, ['home']], // the route does not run: home alone
    [['Mon'], '2024-01-01', { seasonActiveFn: (s) => !s.seasonal }, ['home', 'a', 'b', 'c']],
  ];
  for (const [weekdays, date, options, expected] of cases) {
    assert.deepEqual(ids(filterStopsForRunDate(stops, weekdays, date, options)), expected, `${weekdays} ${date}`);
  }
  assert.deepEqual(filterStopsForRunDate(null, ['Mon'], '2024-01-01'), []);
});

test('routesForDate keeps running routes, and unscheduled ones only on request', () => {
  const routes = [
    { route_number: 1, weekdays: ['Mon', 'Wed'] },
    { route_number: 2, weekdays: [] },
    { route_number: 3, weekdays: ['Tue'] },
    { route_number: 4 },
    { route_number: 5, weekdays: ['Wed'] },
  ];
  const nums = (list) => list.map((r) => r.route_number);
  assert.deepEqual(nums(routesForDate(routes, '2024-01-03')), [1, 5]);
  assert.deepEqual(nums(routesForDate(routes, '2024-01-03', { includeUnscheduled: true })), [1, 2, 4, 5]);
  assert.deepEqual(nums(routesForDate(routes, '2024-01-02')), [3]);
  assert.deepEqual(nums(routesForDate(routes, 'never')), []);
});

test('month grids have 4 to 6 Monday-first weeks', () => {
  const cases = [
    // year, monthIndex, weeks, first cell, last cell
    [2024, 2, 5, '2024-02-26', '2024-03-31'],
    [2025, 2, 6, '2025-02-24', '2025-04-06'],
    [2024, 8, 6, '2024-08-26', '2024-10-06'],
    [2021, 1, 4, '2021-02-01', '2021-02-28'],
    [2024, 1, 5, '2024-01-29', '2024-03-03'],
  ];
  for (const [year, monthIndex, count, first, last] of cases) {
    const grid = buildMonthGrid(year, monthIndex);
    const label = `${year}-${monthIndex + 1}`;
    assert.equal(grid.length, count, label);
    assert.equal(grid[0][0].date, first, label);
    assert.equal(grid.at(-1).at(-1).date, last, label);
    for (const week of grid) assert.deepEqual(week.map((c) => c.weekday), WEEKDAY_CODES, label);
    const inMonth = grid.flat().filter((c) => c.inMonth);
    assert.equal(inMonth[0].day, 1, label);
    assert.equal(inMonth.length, new Date(year, monthIndex + 1, 0).getDate(), label);
  }
  assert.deepEqual(buildMonthGrid(2024, 2)[0][0], { date: '2024-02-26', day: 26, inMonth: false, weekday: 'Mon' });
});

test('waypointDueOnDate across the routes a waypoint is on', () => {
  const cadence = { frequency: 'biweekly', cadence_anchor_date: '2024-01-03' };
  const routes = [{ route_number: 7, weekdays: ['Mon'] }, { route_number: 3, weekdays: ['Mon', 'Tue'] }, { route_number: 9, weekdays: [] }];
  const cases = [
    [{ date: '2024-01-01', routes }, { due: true, reason: 'due-on-route', dueRoutes: [7, 3, 9] }],
    [{ date: '2024-01-02', routes }, { due: true, reason: 'due-on-route', dueRoutes: [3, 9] }],
    [{ date: '2024-01-08', routes }, { due: false, reason: 'not-this-day', dueRoutes: [] }],
    [{ date: '2024-01-01', routes, seasonActive: false }, { due: false, reason: 'seasonal-or-inactive', dueRoutes: [] }],
    [{ date: '2024-01-02', routes: [] }, { due: true, reason: 'biweekly-on', needsAnchor: false, dueRoutes: [] }],
    [{ date: '2024-01-09' }, { due: false, reason: 'biweekly-off', needsAnchor: false, dueRoutes: [] }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(waypointDueOnDate({ ...cadence, ...args }), expected, JSON.stringify(args));
  assert.deepEqual(waypointDueOnDate({ date: '2024-01-09', frequency: 'biweekly' }),
    { due: true, reason: 'biweekly-no-anchor', needsAnchor: true, dueRoutes: [] });
});

// The module must give the same days in every time zone; each zone runs in
// its own node process because TZ is read once at start-up.
function inZone(tz, body) {
  const script = `import * as s from ${JSON.stringify(MODULE_URL)};\nconsole.log(JSON.stringify((() => { ${body} })()));`;
  const out = execFileSync(process.execPath, ['--input-type=module', '-e', script], { env: { ...process.env, TZ: tz } });
  return JSON.parse(out.toString());
}

test('dates and weeks are the same in every time zone, across daylight-saving changes', () => {
  const zones = ['America/Los_Angeles', 'Asia/Tokyo', 'Europe/London', 'Pacific/Kiritimati'];
  for (const tz of zones) {
    const r = inZone(tz, `return {
      stamp: s.formatLocalDate('2024-03-10T23:30:00Z'),
      stampCode: s.weekdayCodeForDate('2024-03-10T23:30:00Z'),
      localLate: s.formatLocalDate(new Date(2024, 2, 10, 23, 30)),
      springWeek: s.weeksBetweenMondays('2024-03-04', '2024-03-11'),
      springWeekUk: s.weeksBetweenMondays('2024-03-25', '2024-04-01'),
      autumnWeek: s.weeksBetweenMondays('2024-10-28', '2024-11-04'),
      yearWeeks: s.weeksBetweenMondays('2024-01-01', '2024-12-30'),
      biweeklyAfterDst: s.stopCadenceOnDate({ frequency: 'biweekly', cadence_anchor_date: '2024-03-04' }, '2024-03-18').due,
      biweeklyOffAfterDst: s.stopCadenceOnDate({ frequency: 'biweekly', cadence_anchor_date: '2024-03-04' }, '2024-03-11').due,
      mondayOfDstSunday: s.formatLocalDate(s.startOfWeekMonday('2024-03-10')),
      noonHour: s.toLocalDate('2024-03-10').getHours(),
      gridMarch: s.buildMonthGrid(2024, 2).map((w) => w[0].date),
      gridNov: s.buildMonthGrid(2024, 10).flat().filter((c) => c.inMonth).length,
    };`);
    assert.deepEqual(r, {
      stamp: '2024-03-10',
      stampCode: 'Sun',
      localLate: '2024-03-10',
      springWeek: 1,
      springWeekUk: 1,
      autumnWeek: 1,
      yearWeeks: 52,
      biweeklyAfterDst: true,
      biweeklyOffAfterDst: false,
      mondayOfDstSunday: '2024-03-04',
      noonHour: 12,
      gridMarch: ['2024-02-26', '2024-03-04', '2024-03-11', '2024-03-18', '2024-03-25'],
      gridNov: 30,
    }, tz);
  }
});

test('the child processes really ran in different zones', () => {
  const offsets = ['America/Los_Angeles', 'Asia/Tokyo'].map((tz) => inZone(tz, 'return new Date(2024, 0, 1).getTimezoneOffset();'));
  assert.deepEqual(offsets, [480, -540]);
});

test('nothing throws on what a deleted route or a badly parsed control produces', () => {
  const tuesdays = { route_number: 3, weekdays: ['Tue'] };
  // A membership of a deleted route is a hole in the routes list.
  assert.deepEqual(
    waypointDueOnDate({ date: '2024-05-14', frequency: 'weekly', routes: [undefined, tuesdays, null] }),
    { due: true, reason: 'due-on-route', dueRoutes: [3] });
  assert.deepEqual(waypointDueOnDate(null), { due: false, reason: 'invalid-date', needsAnchor: false, dueRoutes: [] });
  assert.equal(stopDueOnRouteDate(null).due, false);
  assert.deepEqual(routesForDate([tuesdays], '2024-05-14', null), [tuesdays]);
  assert.equal(filterStopsForRunDate([{ id: 'a' }], ['Tue'], '2024-05-14', null).length, 1);
  for (const [year, month] of [[Number.NaN, 4], [2024, Number.NaN], [Infinity, 0], [2024.5, 1], [undefined, undefined]]) {
    assert.deepEqual(buildMonthGrid(year, month), [], `${year}-${month}`);
  }
  assert.equal(buildMonthGrid('2024', '4').length, 5);
});

test('a monthly stop on the 2nd Tuesday of a Tuesday-only route is due on exactly one day of the month', () => {
  const route = { route_number: 7, weekdays: ['Tue'] };
  const cadence = { frequency: 'monthly', cadence_anchor_date: '2024-04-09' }; // 2nd Tuesday of April
  const due = buildMonthGrid(2024, 4).flat()
    .filter((cell) => cell.inMonth && waypointDueOnDate({ ...cadence, date: cell.date, routes: [route] }).due)
    .map((cell) => cell.date);
  assert.deepEqual(due, ['2024-05-14']);
});
