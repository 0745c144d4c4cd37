import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FREQUENCY_OPTIONS, GALLONS_OPTIONS, CART_COUNT_MIN, CART_COUNT_MAX, DEFAULT_SERVICE_ATTRS,
  parseServiceDescriptor, formatServiceBadge, formatServiceChipLabel, isDefaultOnServiceName,
  groupServiceEntriesByCombo, countServiceAttrFacets, filterEntriesByServiceFacet, buildPublishedServiceLabels,
  DEFAULT_GARBAGE, parseGarbageDescriptor, formatGarbageBadge,
} from '../../web/shared/service-attrs.js';

test('allowed values, defaults and the older names', () => {
  assert.deepEqual(FREQUENCY_OPTIONS, ['weekly', 'biweekly', 'monthly']);
  assert.deepEqual(GALLONS_OPTIONS, [30, 60, 95]);
  assert.deepEqual([CART_COUNT_MIN, CART_COUNT_MAX], [1, 12]);
  assert.deepEqual(DEFAULT_SERVICE_ATTRS, { frequency: 'weekly', cart_count: 1, gallons_per_cart: 30 });
  assert.equal(DEFAULT_GARBAGE, DEFAULT_SERVICE_ATTRS);
  assert.equal(parseGarbageDescriptor, parseServiceDescriptor);
  assert.equal(formatGarbageBadge, formatServiceBadge);
});

test('service descriptions from route spreadsheets', () => {
  const cases = [
    ['2x30gal weekly', { cart_count: 2, gallons_per_cart: 30, frequency: 'weekly' }],
    ['180 Gallon Bi-Weekly 6-30GAL', { cart_count: 6, gallons_per_cart: 30, frequency: 'biweekly' }],
    ['14 x 64', { cart_count: 12, gallons_per_cart: 60, frequency: 'weekly' }],
    ['0x30gal', { cart_count: 1, gallons_per_cart: 30, frequency: 'weekly' }],
    ['20-60GAL', { cart_count: 12, gallons_per_cart: 60, frequency: 'weekly' }],
    ['3 - 95 gal', { cart_count: 3, gallons_per_cart: 95, frequency: 'weekly' }],
    ['monthly 2x95', { cart_count: 2, gallons_per_cart: 95, frequency: 'monthly' }],
    ['on call 1x30', { cart_count: 1, gallons_per_cart: 30, frequency: 'weekly' }],
    ['1X45 Gallons bi weekly', { cart_count: 1, gallons_per_cart: 30, frequency: 'biweekly' }], // 45: tie goes to 30
    ['1x80 BIWEEKLY', { cart_count: 1, gallons_per_cart: 95, frequency: 'biweekly' }],
    ['1x200 Weekly then monthly', { cart_count: 1, gallons_per_cart: 95, frequency: 'weekly' }],
    ['Monthly, 4 x 96 gallon', { cart_count: 4, gallons_per_cart: 95, frequency: 'monthly' }],
    ['weekly garbage', null],
    ['2-30', null], // hyphen form needs GAL, and there is no x
    ['', null],
    [null, null],
    [undefined, null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseServiceDescriptor(text), expected, String(text));
});

test('badges and chip labels', () => {
  const cases = [
    [{ cart_count: 1, gallons_per_cart: 95, frequency: 'weekly' }, '1 can (95 gal) · weekly'],
    [{ cart_count: 3, gallons_per_cart: 30, frequency: 'biweekly' }, '3 cans (90 gal) · biweekly'],
    [null, ''],
    [undefined, ''],
  ];
  for (const [entry, text] of cases) assert.equal(formatServiceBadge(entry), text);

  const chips = [
    ['Recycling', null, false, '+ Add Recycling'],
    ['Recycling', { cart_count: 2, gallons_per_cart: 60, frequency: 'monthly' }, false, '+ Add Recycling'],
    ['Recycling', { cart_count: 2, gallons_per_cart: 60, frequency: 'monthly' }, true, 'Recycling · 2 cans (120 gal) · monthly'],
    ['Garbage', null, true, 'Garbage · 1 can (30 gal) · weekly'],
    [undefined, null, true, 'Service · 1 can (30 gal) · weekly'],
    ['', null, false, '+ Add Service'],
  ];
  for (const [name, entry, enabled, text] of chips) assert.equal(formatServiceChipLabel(name, entry, enabled), text);
});

test('only a service named garbage is on by default', () => {
  const cases = [['Garbage', true], ['garbage', true], ['GARBAGE', true], ['Garbage ', false], ['Recycling', false], [null, false]];
  for (const [name, on] of cases) assert.equal(isDefaultOnServiceName(name), on, String(name));
});

const entries = [
  { waypoint_id: 'w1', frequency: 'weekly', cart_count: 2, gallons_per_cart: 95 },
  { waypoint_id: 'w2', frequency: 'weekly', cart_count: 2, gallons_per_cart: 95 },
  { waypoint_id: 'w3', frequency: 'biweekly', cart_count: 12, gallons_per_cart: 30 },
  { waypoint_id: 'w4' }, // all defaults
  { waypoint_id: 'w5', frequency: 'weekly', cart_count: 0, gallons_per_cart: 0 },
  { waypoint_id: 'w6', frequency: 'monthly', cart_count: 1, gallons_per_cart: 60 },
];

test('entries grouped by combination, biggest groups first', () => {
  assert.deepEqual(groupServiceEntriesByCombo(entries), [
    { frequency: 'weekly', cart_count: 1, gallons_per_cart: 30, count: 2, waypointIds: ['w4', 'w5'] },
    { frequency: 'weekly', cart_count: 2, gallons_per_cart: 95, count: 2, waypointIds: ['w1', 'w2'] },
    { frequency: 'biweekly', cart_count: 12, gallons_per_cart: 30, count: 1, waypointIds: ['w3'] },
    { frequency: 'monthly', cart_count: 1, gallons_per_cart: 60, count: 1, waypointIds: ['w6'] },
  ]);
  const sizes = groupServiceEntriesByCombo([
    { waypoint_id: 'a', cart_count: 1, gallons_per_cart: 95 },
    { waypoint_id: 'b', cart_count: 1, gallons_per_cart: 60 },
  ]);
  assert.deepEqual(sizes.map((g) => g.gallons_per_cart), [60, 95]);
  assert.deepEqual(groupServiceEntriesByCombo(null), []);
});

test('facet counts order by count, then by text', () => {
  const carts = [{ cart_count: 2 }, { cart_count: 2 }, { cart_count: 12 }, {}];
  assert.deepEqual(countServiceAttrFacets(carts, 'cart_count'), [
    { value: 2, count: 2 }, { value: 1, count: 1 }, { value: 12, count: 1 },
  ]);
  assert.deepEqual(countServiceAttrFacets(entries, 'frequency'), [
    { value: 'weekly', count: 4 }, { value: 'biweekly', count: 1 }, { value: 'monthly', count: 1 },
  ]);
  assert.deepEqual(countServiceAttrFacets(entries, 'gallons_per_cart'), [
    { value: 30, count: 3 }, { value: 95, count: 2 }, { value: 60, count: 1 },
  ]);
  assert.deepEqual(countServiceAttrFacets(entries, 'waypoint_id'), []);
});

test('facet filters compare text forms with the same defaults', () => {
  const ids = (list) => list.map((e) => e.waypoint_id);
  const cases = [
    ['cart_count', 1, ['w4', 'w5', 'w6']],
    ['cart_count', '12', ['w3']],
    ['gallons_per_cart', 30, ['w3', 'w4', 'w5']],
    ['frequency', 'weekly', ['w1', 'w2', 'w4', 'w5']],
    ['frequency', 'yearly', []],
    ['color', 'weekly', []],
  ];
  for (const [field, value, expected] of cases) assert.deepEqual(ids(filterEntriesByServiceFacet(entries, field, value)), expected, `${field}=${value}`);
});

test('published labels, one per service with an entry, in service order', () => {
  const services = [{ id: 's1', name: 'Garbage' }, { id: 's2', name: 'Recycling' }, { id: 's3' }];
  const entry1 = { cart_count: 2, gallons_per_cart: 95, frequency: 'weekly' };
  const entry3 = { cart_count: 1, gallons_per_cart: 60, frequency: 'biweekly' };
  const expected = ['Garbage 2x95gal weekly', 'Service 1x60gal biweekly'];
  assert.deepEqual(buildPublishedServiceLabels(services, new Map([['s1', entry1], ['s3', entry3]])), expected);
  assert.deepEqual(buildPublishedServiceLabels(services, { s1: entry1, s3: entry3 }), expected);
  assert.deepEqual(buildPublishedServiceLabels(services, {}), []);
  assert.deepEqual(buildPublishedServiceLabels(null, {}), []);
});
