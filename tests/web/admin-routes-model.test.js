import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  inferWeekdaysFromRouteName, initialDraftWeekdays, nextRouteNumber, formatVisibleWaypointCount, routeSubtitleParts,
  reorderIds, moveTransforms, activeStopCount, parseMoveAnswer, idAtActiveNumber, buildMarkerBackground,
  seasonBadge, driverAppUrl, captureIdentity, storedOrder, routeLinePoints, osrmRouteUrl,
  weekdayHint, statusTogglePatch, seasonMonthPatch, labelEdit, routesHoldingWaypoint,
} from '../../web/admin/routes-model.js';

const JAN = new Date(2027, 0, 15, 12);

test('weekdays from a route name', () => {
  const cases = [
    ['Monday & Thursday route', ['Mon', 'Thu']],
    ['Monroe', []],
    ['Tuesday and Friday', ['Tue', 'Fri']],
    ['FRIDAYS north', ['Fri']],
    ['sun/sat/wed', ['Wed', 'Sat', 'Sun']],
    ['Tues-Thurs', ['Tue', 'Thu']],
    ['thur run', ['Thu']],
    ['Sunset Wedge Tuesdayish', []],
    [null, []],
  ];
  for (const [name, want] of cases) assert.deepEqual(inferWeekdaysFromRouteName(name), want, String(name));
});

test('a stored weekdays value wins over the name; only a missing one is inferred', () => {
  assert.deepEqual(initialDraftWeekdays({ name: 'Tuesday and Friday', weekdays: null }), ['Tue', 'Fri']);
  assert.deepEqual(initialDraftWeekdays({ name: 'Tuesday and Friday' }), ['Tue', 'Fri']);
  assert.deepEqual(initialDraftWeekdays({ name: 'Tuesday and Friday', weekdays: [] }), []);
  assert.deepEqual(initialDraftWeekdays({ name: 'Tuesday', weekdays: ['Sun', 'Mon', 'Mon'] }), ['Mon', 'Sun']);
});

test('new route numbers follow the highest', () => {
  assert.equal(nextRouteNumber([]), 1);
  assert.equal(nextRouteNumber([{ route_number: 3 }, { route_number: 12 }, { route_number: 5 }]), 13);
});

test('visible-stop captions', () => {
  assert.equal(formatVisibleWaypointCount(0, 0), 'No stops');
  assert.equal(formatVisibleWaypointCount(1, 1), '1 stop');
  assert.equal(formatVisibleWaypointCount(2, 5), '2 stops (+3 hidden)');
  assert.equal(formatVisibleWaypointCount(0, 2), '0 stops (+2 hidden)');
});

test('route list subtitle: stops, weekdays, geocoding alert and drivers with their trucks', () => {
  const waypointsById = new Map([['a', {}], ['b', { needs_geocode: true }], ['c', { is_inactive: true }]]);
  const ctx = {
    waypointIds: ['a', 'b', 'c'], waypointsById, date: JAN,
    driverRoutes: [{ driver_id: 'd2', route_number: 4, position: 2 }, { driver_id: 'd1', route_number: 4, position: 1 },
      { driver_id: 'd3', route_number: 9, position: 1 }],
    drivers: [{ id: 'd1', name: 'Ana' }, { id: 'd2', name: 'Ben' }, { id: 'd3', name: 'Cy' }],
    driverTrucks: [{ driver_id: 'd1', truck_id: 't1' }, { driver_id: 'd1', truck_id: 't2' }],
    trucks: [{ id: 't1', name: 'T1' }, { id: 't2', name: 'T2' }],
  };
  assert.deepEqual(routeSubtitleParts({ route_number: 4, weekdays: ['Fri', 'Tue'] }, ctx), [
    { text: '1 stop (+2 hidden)' }, { text: 'Tue·Fri' }, { text: '1 need geocode', alert: true }, { text: 'Ana (T1, T2), Ben' },
  ]);
  assert.deepEqual(routeSubtitleParts({ route_number: 5, weekdays: null }, { ...ctx, waypointIds: [] }),
    [{ text: 'No stops' }, { text: 'no weekdays', alert: true }]);
});

test('drag and drop: stop 1 onto stop 3 of five gives 2, 3, 1, 4, 5 and three move chips', () => {
  const ids = ['1', '2', '3', '4', '5'];
  const byId = new Map(ids.map((id) => [id, {}]));
  const next = reorderIds(ids, '1', '3');
  assert.deepEqual(next, ['2', '3', '1', '4', '5']);
  assert.deepEqual(moveTransforms(ids, next, byId, JAN), { 1: { from: 1, to: 3 }, 2: { from: 2, to: 1 }, 3: { from: 3, to: 2 } });
  assert.deepEqual(reorderIds(ids, '5', '2'), ['1', '5', '2', '3', '4']);
  assert.equal(reorderIds(ids, '2', '2'), null);
  assert.equal(reorderIds(ids, '9', '2'), null);
});

test('an inactive stop takes no number and gets no move chip', () => {
  const ids = ['a', 'b', 'c', 'd'];
  const byId = new Map([['a', {}], ['b', { is_inactive: true }], ['c', {}], ['d', {}]]);
  const next = reorderIds(ids, 'b', 'd');
  assert.deepEqual(next, ['a', 'c', 'd', 'b']);
  assert.deepEqual(moveTransforms(ids, next, byId, JAN), {});
  assert.deepEqual(moveTransforms(ids, reorderIds(ids, 'a', 'c'), byId, JAN), { a: { from: 1, to: 2 }, c: { from: 2, to: 1 } });
});

test('"#" prompt bounds count only active stops', () => {
  const ids = ['a', 'b', 'c', 'd'];
  const byId = new Map([['a', {}], ['b', { is_inactive: true }], ['c', {}], ['d', {}]]);
  const count = activeStopCount(ids, byId, JAN);
  assert.equal(count, 3);
  const cases = [
    ['3', { target: 3 }], [' 2 ', { target: 2 }], ['1', null], [null, null],
    ['4', { error: 'Enter a whole number between 1 and 3.' }], ['0', { error: 'Enter a whole number between 1 and 3.' }],
    ['2.5', { error: 'Enter a whole number between 1 and 3.' }], ['-1', { error: 'Enter a whole number between 1 and 3.' }],
    ['', { error: 'Enter a whole number between 1 and 3.' }], ['two', { error: 'Enter a whole number between 1 and 3.' }],
  ];
  for (const [answer, want] of cases) assert.deepEqual(parseMoveAnswer(answer, 1, count), want, String(answer));
  // Position 3 belongs to the fourth row, past the inactive one.
  assert.equal(idAtActiveNumber(ids, byId, 3, JAN), 'd');
  assert.deepEqual(reorderIds(ids, 'a', idAtActiveNumber(ids, byId, 3, JAN)), ['b', 'c', 'd', 'a']);
});

test('stored order sorts by sort_order whatever the base', () => {
  const rws = [{ route_number: 1, waypoint_id: 'x', sort_order: 2 }, { route_number: 2, waypoint_id: 'y', sort_order: 0 },
    { route_number: 1, waypoint_id: 'z', sort_order: 1 }];
  assert.deepEqual(storedOrder(rws, 1), ['z', 'x']);
});

test('marker colours and season badges', () => {
  assert.equal(buildMarkerBackground([]), '#8f8b83');
  assert.equal(buildMarkerBackground(['#111111']), '#111111');
  assert.equal(buildMarkerBackground(['#aaa', '#bbb', '#ccc']), 'linear-gradient(135deg, #aaa 0% 33%, #bbb 33% 67%, #ccc 67% 100%)');
  // A colour from data cannot carry more CSS into the style attribute.
  assert.equal(buildMarkerBackground(['red;background-image:url(//x)', '#123456']), '#123456');
  assert.equal(seasonBadge({ seasonal_start_month: 11, seasonal_end_month: 2 }), 'SEASONAL Nov–Feb');
  assert.equal(seasonBadge({ seasonal_start_month: 11, seasonal_end_month: null }), null);
});

test('SIMULATE and CAPTURE addresses and the capture identity', () => {
  assert.equal(driverAppUrl({ routeNumber: 4, driverId: 'd 1', truckId: 't1', mode: 'sim' }),
    '../apps/quenbrook/webapp/?route=4&driver=d+1&truck=t1&sim=1');
  assert.equal(driverAppUrl({ routeNumber: 4, driverId: 'd1', truckId: 't1', mode: 'capture' }),
    '../apps/quenbrook/webapp/?route=4&driver=d1&truck=t1&capture=1');
  const model = {
    driverRoutes: [{ driver_id: 'd1', route_number: 4, position: 1 }, { driver_id: 'd2', route_number: 5, position: 1 }],
    driverTrucks: [{ driver_id: 'd1', truck_id: 't1' }],
    users: [{ id: 'd1' }, { id: 'd2' }], trucks: [{ id: 't1' }],
    simulatorDriver: { id: 'sd' }, simulatorTruck: { id: 'st' },
  };
  assert.deepEqual(captureIdentity(4, model), { driverId: 'd1', truckId: 't1' });
  assert.deepEqual(captureIdentity(5, model), { driverId: 'sd', truckId: 'st' }, 'driver without a truck');
  assert.equal(captureIdentity(5, { ...model, simulatorTruck: null }), null);
});

test('preview line: home, the stops with coordinates, home again; OSRM wants lon,lat', () => {
  const home = { lat: 43.1, lon: -75.2 };
  const stops = [{ lat: 43.2, lon: -75.3 }, { lat: null, lon: null }, { lat: 0, lon: 0 }, { lat: 43.4, lon: -75.5 }];
  assert.deepEqual(routeLinePoints(home, stops), [[43.1, -75.2], [43.2, -75.3], [43.4, -75.5], [43.1, -75.2]]);
  assert.deepEqual(routeLinePoints({ lat: null, lon: null }, stops), [[43.2, -75.3], [43.4, -75.5]]);
  assert.deepEqual(routeLinePoints(home, []), [], 'home alone draws nothing');
  assert.deepEqual(routeLinePoints({}, [stops[0]]), []);
  assert.equal(osrmRouteUrl('https://osrm.example/', [[43.1, -75.2], [43.2, -75.3]]),
    'https://osrm.example/route/v1/driving/-75.2,43.1;-75.3,43.2?overview=full&geometries=geojson&continue_straight=true');
});

test('the weekday hint names the Calendar only when the console has it', () => {
  const cases = [
    [['Tue', 'Fri'], true, 'Runs Tue·Fri. Open Calendar to preview stops by day.'],
    [['Tue', 'Fri'], false, 'Runs Tue·Fri.'],
    [[], true, 'No weekdays set — this route will not appear on the Calendar until you pick days.'],
    [[], false, 'No weekdays set — pick the days this route runs.'],
  ];
  for (const [days, calendar, want] of cases) assert.equal(weekdayHint(days, { calendar }), want);
});

test('status toggles and season months write the columns they stand for', () => {
  const cases = [
    [{}, 'inactive', { is_inactive: true }],
    [{ is_inactive: true }, 'inactive', { is_inactive: false }],
    [{ needs_geocode: null }, 'geocode', { needs_geocode: true }],
    [{ needs_geocode: true }, 'geocode', { needs_geocode: false }],
    [{}, 'seasonal', { seasonal_start_month: 4, seasonal_end_month: 11 }],
    [{ seasonal_start_month: 11, seasonal_end_month: 2 }, 'seasonal', { seasonal_start_month: null, seasonal_end_month: null }],
    // Half a season is no season: switching on writes a whole one.
    [{ seasonal_start_month: 6, seasonal_end_month: null }, 'seasonal', { seasonal_start_month: 4, seasonal_end_month: 11 }],
    [{}, 'photo', null],
  ];
  for (const [w, toggle, want] of cases) assert.deepEqual(statusTogglePatch(w, toggle), want, `${toggle} ${JSON.stringify(w)}`);
  const months = [
    [{ seasonal_start_month: 4, seasonal_end_month: 11 }, 'start', '11', { seasonal_start_month: 11, seasonal_end_month: 11 }],
    [{ seasonal_start_month: 11, seasonal_end_month: 2 }, 'end', '3', { seasonal_start_month: 11, seasonal_end_month: 3 }],
    [{}, 'end', '1', { seasonal_start_month: 4, seasonal_end_month: 1 }],
    [{}, 'start', '12', { seasonal_start_month: 12, seasonal_end_month: 11 }],
    [{}, 'start', '13', null],
    [{}, 'start', '', null],
    [{}, 'middle', '5', null],
  ];
  for (const [w, which, value, want] of months) assert.deepEqual(seasonMonthPatch(w, which, value), want, `${which} ${value}`);
});

test('a typed label: trimmed and stored, unchanged ignored, empty refused', () => {
  assert.deepEqual(labelEdit('  Back gate  ', 'Front'), { label: 'Back gate' });
  assert.equal(labelEdit(' Front ', 'Front'), null);
  assert.equal(labelEdit(undefined, 'Front'), null);
  assert.deepEqual(labelEdit('   ', 'Front'), { error: 'Label is required.' });
  assert.deepEqual(labelEdit('<img src=x>', null), { label: '<img src=x>' });
});

test('a stop edit republishes exactly the routes that hold the stop', () => {
  const rws = [{ route_number: 3, waypoint_id: 'w' }, { route_number: 1, waypoint_id: 'x' },
    { route_number: 1, waypoint_id: 'w' }, { route_number: 3, waypoint_id: 'w' }];
  assert.deepEqual(routesHoldingWaypoint(rws, 'w'), [1, 3]);
  assert.deepEqual(routesHoldingWaypoint(rws, 'nowhere'), []);
});
