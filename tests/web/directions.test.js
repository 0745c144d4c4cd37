// Wording of the directions bar at its table rows and distance/time edges.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatDistance, formatEta, formatManeuver } from '../../web/shared/directions.js';

test('maneuver wording: every row of the table, first matching modifier wins', () => {
  const cases = [
    ['arrive', '', 'Main St', '', '📍', 'Arrive at Main St'],
    ['depart', 'left', 'Main St', '', '🚀', 'Head on Main St'],
    ['turn', 'sharp left', 'Oak Rd', '', '↰', 'Sharp left onto Oak Rd'],
    ['turn', 'sharp right', 'Oak Rd', '', '↱', 'Sharp right onto Oak Rd'],
    ['turn', 'slight left', 'Oak Rd', '', '↖', 'Slight left onto Oak Rd'],
    ['end of road', 'slight right', 'Oak Rd', '', '↗', 'Slight right onto Oak Rd'],
    ['turn', 'left', 'Oak Rd', '', '↰', 'Turn left onto Oak Rd'],
    ['end of road', 'right', 'Oak Rd', '', '↱', 'Turn right onto Oak Rd'],
    ['turn', 'uturn', 'Oak Rd', '', '↩', 'U-turn onto Oak Rd'],
    ['turn', 'straight', 'Oak Rd', '', '→', 'Turn onto Oak Rd'],
    ['merge', 'slight left', 'A1', '', '⇄', 'Merge onto A1'],
    ['on ramp', 'slight left', 'A1', '', '↰', 'Take ramp left onto A1'],
    ['off ramp', 'right', 'A1', '', '↗', 'Take ramp onto A1'],
    ['ramp', '', 'A1', '', '↗', 'Take ramp onto A1'],
    ['fork', 'slight left', 'A1', '', '⇉', 'Fork left onto A1'],
    ['fork', 'slight right', 'A1', '', '⇉', 'Fork right onto A1'],
    ['fork', 'straight', 'A1', '', '⇉', 'Fork  onto A1'],
    ['roundabout', 'right', 'Ring', '', '↻', 'Roundabout onto Ring'],
    ['rotary', '', 'Ring', '', '↻', 'Roundabout onto Ring'],
    ['continue', 'straight', 'Elm St', 'Oak Rd', '↑', 'Continue onto Elm St'],
    ['new name', 'straight', 'Oak Rd', 'Oak Rd', '↑', 'Continue on Oak Rd'],
    ['continue', '', '', 'Oak Rd', '↑', 'Continue on the road'],
    ['notification', '', 'Toll ahead', '', 'ℹ️', 'Toll ahead'],
    ['exit roundabout', 'left', 'Oak Rd', '', '↰', 'Left onto Oak Rd'],
    ['exit rotary', 'right', 'Oak Rd', '', '↱', 'Right onto Oak Rd'],
    ['use lane', 'straight', 'Oak Rd', '', '→', 'Oak Rd'],
  ];
  for (const [type, modifier, road, current, icon, text] of cases) {
    assert.deepEqual(formatManeuver(type, modifier, road, current), { icon, text }, `${type} / ${modifier}`);
  }
});

test('an unnamed road reads "the road"; a missing modifier is no modifier', () => {
  assert.deepEqual(formatManeuver('turn', 'left', '', ''), { icon: '↰', text: 'Turn left onto the road' });
  assert.deepEqual(formatManeuver('turn', undefined, undefined, undefined), { icon: '→', text: 'Turn onto the road' });
  // The bar passes the word Continue for an unnamed next step.
  assert.equal(formatManeuver('turn', 'left', 'Continue', '').text, 'Turn left onto Continue');
});

test('distances: feet below 160 m or 0.1 mi, one decimal below 10 mi, whole miles above', () => {
  const cases = [
    [0, '0 ft'],
    [150, '492 ft'],
    [159.9, '525 ft'],
    [160, '525 ft'],
    [161, '0.1 mi'],
    [1609.34, '1.0 mi'],
    [15000, '9.3 mi'],
    [16093.4, '10 mi'],
    [20000, '12 mi'],
    [NaN, '--'],
    [Infinity, '--'],
  ];
  for (const [m, text] of cases) assert.equal(formatDistance(m), text, `${m} m`);
});

test('times: whole minutes, halves up, hours past 59.5 minutes; nothing for a bad value', () => {
  const cases = [
    [0, '0m'],
    [29, '0m'],
    [30, '1m'],
    [89, '1m'],
    [59 * 60 + 29, '59m'],
    [59 * 60 + 40, '1h 0m'],
    [59 * 60 + 59, '1h 0m'],
    [2 * 3600 + 5 * 60, '2h 5m'],
    [-1, ''],
    [NaN, ''],
    [Infinity, ''],
    [undefined, ''],
  ];
  for (const [s, text] of cases) assert.equal(formatEta(s), text, `${s} s`);
});
