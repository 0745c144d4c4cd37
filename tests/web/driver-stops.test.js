// The driver app's stop model: records, the display list, labels, markers,
// the stop readout, the list rows and the follow-view padding.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  HOME_COLOR,
  SERVICE_NONE_COLOR,
  buildDisplayList,
  buildStopRecords,
  displayIndexOfRecord,
  followPadding,
  formatWaypointLabel,
  listRows,
  markerText,
  serviceBackground,
  stopHudText,
  stopMarkerFeatures,
  targetArrayIndex,
} from '../../web/shared/driver-stops.js';

const rows = [
  { id: 10, address: 'Depot, Hafenstraße 40', lat: 48.4, lon: 15.6, is_home: true, notes: '  gate  ' },
  { id: 11, address: '12, Main Street, Springfield', lat: 48.41, lon: 15.61, nickname: '', service_colors: ['#3b82f6'], cart_count: '2', gallons_per_cart: 'x', frequency: ' weekly ', photo_status: 'found', photo_url: 'https://p/1.jpg' },
  { id: 12, address: 'Ringstraße 4, Krems', lat: '48.42', lon: null, nickname: 'Café Rot', service_colors: ['#3b82f6', '#22c55e', 'red;}x'], photo_status: 'none', photo_url: 'https://p/2.jpg', street_view_status: 'available' },
];

test('stop records from published rows', () => {
  const [home, a, b] = buildStopRecords(rows);
  assert.deepEqual(
    [home.id, home.isHome, home.notes, home.markerBackground, home.frequency],
    ['10', true, 'gate', HOME_COLOR, null],
  );
  assert.deepEqual(
    [a.id, a.isHome, a.cartCount, a.gallonsPerCart, a.frequency, a.photoUrl, a.streetViewStatus, a.markerBackground],
    ['11', false, 2, null, 'weekly', 'https://p/1.jpg', 'unknown', '#3b82f6'],
  );
  assert.deepEqual([b.lat, b.lon, b.photoUrl, b.streetViewStatus], [48.42, null, '', 'available']);
  assert.deepEqual(b.serviceColors, ['#3b82f6', '#22c55e'], 'a colour that is not a colour is dropped');
  const [first] = buildStopRecords([{ id: 1, address: 'A' }, { id: 2, address: 'B' }]);
  assert.equal(first.isHome, true, 'without flags the first row is the home');
});

test('service background: none, one colour, hard bands', () => {
  assert.equal(serviceBackground([]), SERVICE_NONE_COLOR);
  assert.equal(serviceBackground(['#111111']), '#111111');
  assert.equal(
    serviceBackground(['#a', '#b', '#c']),
    'linear-gradient(135deg, #a 0% 33%, #b 33% 67%, #c 67% 100%)',
  );
});

test('display list: customer stops in order, then one return home', () => {
  const records = buildStopRecords(rows);
  const list = buildDisplayList(records);
  assert.deepEqual(list.map((s) => [s.id, s.isReturnHome === true]), [['11', false], ['12', false], ['10', true]]);
  assert.deepEqual(buildDisplayList(records.slice(0, 1)), [], 'a home alone has no entries');
  const noHome = records.slice(1).map((r) => ({ ...r, isHome: false }));
  assert.equal(buildDisplayList(noHome).length, 2, 'no home, no return entry');
});

test('labels', () => {
  const cases = [
    [{ isHome: true, nickname: 'Depot' }, 'Home'],
    [{ isReturnHome: true }, 'Home'],
    [{ nickname: ' Café Rot ', address: 'X' }, 'Café Rot'],
    [{ nickname: '1234', address: '12, Main Street, Springfield' }, '12 Main Street'],
    [{ nickname: '', address: ' , Ringstraße 4, Krems' }, 'Ringstraße 4'],
    [{ nickname: '17', address: '' }, '17'],
    [{ nickname: '', address: '12' }, '12'],
    [{ address: null }, ''],
  ];
  for (const [stop, expected] of cases) assert.equal(formatWaypointLabel(stop), expected, JSON.stringify(stop));
});

test('markers read H, 1, 2 and only the target is opaque', () => {
  const records = buildStopRecords(rows);
  assert.deepEqual(records.map(markerText), ['H', '1', '2']);
  assert.deepEqual([0, 1, 2, 5].map((c) => targetArrayIndex(3, c)), [1, 2, 0, 0]);
});

test('marker features: labels, one opaque target, pictures per label and colours, no point without coordinates', () => {
  const records = buildStopRecords([...rows, { id: 13, address: 'Plain 1', lat: 48.43, lon: 15.63 }]);
  const { features } = stopMarkerFeatures(records, 1);
  assert.deepEqual(features.map((f) => f.properties.index), [0, 1, 3], 'record 2 has no longitude');
  assert.deepEqual(features.map((f) => f.properties.label), ['H', '1', '3']);
  assert.deepEqual(features.map((f) => [f.properties.target, f.properties.opacity]), [[false, 0.3], [true, 1], [false, 0.3]]);
  assert.deepEqual(features[1].geometry.coordinates, [15.61, 48.41], 'longitude first');
  assert.deepEqual(features.map((f) => f.properties.image), [
    `stop-marker:H:${HOME_COLOR}`,
    'stop-marker:1:#3b82f6',
    `stop-marker:3:${SERVICE_NONE_COLOR}`,
  ]);
  const striped = stopMarkerFeatures(buildStopRecords(rows.map((r) => ({ ...r, lon: 15.6 }))), 0).features[2];
  assert.equal(striped.properties.image, 'stop-marker:2:#3b82f6,#22c55e', 'bands in order, the bad colour dropped');
});

test('a tap on a marker means the stop\'s own list entry, the home the return home', () => {
  const records = buildStopRecords(rows);
  assert.deepEqual([0, 1, 2, 3].map((i) => displayIndexOfRecord(records, i)), [2, 0, 1, null]);
  assert.equal(displayIndexOfRecord(records.slice(0, 1), 0), null, 'a home alone has no entry');
  const homeLast = buildStopRecords([rows[1], rows[2], { ...rows[0], is_home: true }]).map((r, i) => ({ ...r, isHome: i === 2 }));
  assert.deepEqual([0, 1, 2].map((i) => displayIndexOfRecord(homeLast, i)), [0, 1, 2]);
  assert.deepEqual(buildDisplayList(homeLast).map((s) => s.id), ['11', '12', '10']);
});

test('stop readout', () => {
  const waypoints = buildStopRecords(rows);
  assert.equal(stopHudText({ waypoints, cursor: 0, routeStarted: false }), 'Stop -- of --');
  assert.equal(stopHudText({ waypoints: [], cursor: 0, routeStarted: true }), 'Stop -- of --');
  assert.equal(stopHudText({ waypoints, cursor: 0, routeStarted: true }), 'Stop 1 of 3 • 12 Main Street');
  assert.equal(stopHudText({ waypoints, cursor: 1, routeStarted: true }), 'Stop 2 of 3 • Café Rot');
  assert.equal(stopHudText({ waypoints, cursor: 2, routeStarted: true }), 'Stop 3 of 3 • Home');
  const blank = buildStopRecords([rows[0], { id: 9, address: '' }]);
  assert.equal(stopHudText({ waypoints: blank, cursor: 0, routeStarted: true }), 'Stop 1 of 2 • Stop');
});

test('list rows: numbers, classes from the serviced set, the arrow and labels', () => {
  const displayList = buildDisplayList(buildStopRecords(rows));
  const list = listRows({ displayList, cursor: 1, servicedIds: new Set(['11']) });
  assert.deepEqual(list.map((r) => r.chip), ['1', '2', 'H']);
  assert.deepEqual(list.map((r) => r.classes), [['completed'], ['current-target'], []]);
  assert.deepEqual(list.map((r) => r.arrowBefore), [false, true, false]);
  assert.deepEqual([list[1].title, list[1].subtitle], ['Café Rot', 'Ringstraße 4, Krems']);
  assert.deepEqual([list[0].title, list[0].subtitle], ['12 Main Street', '']);
  assert.deepEqual(list.map((r) => r.ariaLabel), ['Stop 1: 12 Main Street', 'Stop 2: Café Rot', 'Stop H: Home']);
  assert.equal(list[2].chipBackground, HOME_COLOR);
  const first = listRows({ displayList, cursor: 0, servicedIds: [] });
  assert.deepEqual(first.map((r) => r.classes), [['current-target'], ['future'], []]);
  assert.equal(first[0].arrowBefore, false);
});

test('follow view padding puts the truck at 74 % of the height', () => {
  assert.deepEqual(followPadding(1000), { top: 576, bottom: 96, left: 0, right: 0 });
  const { top, bottom } = followPadding(1000);
  assert.equal(top + (1000 - top - bottom) / 2, 740);
  assert.deepEqual(followPadding(600), { top: 360, bottom: 72, left: 0, right: 0 });
  assert.deepEqual(followPadding(400), { top: 176, bottom: 64, left: 0, right: 0 }, 'clamped to leave 160 px');
});
