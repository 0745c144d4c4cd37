import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PATH_SCRUB_RANGE_MAX, normalizeScrubFixes, scrubTimeWindow, scrubPrefix, playheadFromRange, rangeFromPlayhead,
} from '../../web/shared/path-scrubber.js';

const T0 = Date.UTC(2024, 4, 6, 8);
const iso = (sec) => new Date(T0 + sec * 1000).toISOString();

test('normalising keeps fixes with coordinates and a time, in time order', () => {
  const fixes = [
    { id: 3, lat: 1, lon: 1, recorded_at: iso(30) },
    { id: 1, lat: 1, lon: 1, recorded_at: T0 },
    { id: 2, lat: 1, lon: 1, recorded_at: new Date(T0 + 10000) },
    { id: 'no time', lat: 1, lon: 1 },
    { id: 'bad time', lat: 1, lon: 1, recorded_at: 'later' },
    { id: 'nan time', lat: 1, lon: 1, recorded_at: NaN },
    { id: 'no lat', lat: null, lon: 1, recorded_at: iso(5) },
    { id: 'text lat', lat: '1', lon: 1, recorded_at: iso(5) },
    { id: 0, lat: 0, lon: 0, recorded_at: iso(-5) }, // 0,0 has finite coordinates
  ];
  const n = normalizeScrubFixes(fixes);
  assert.deepEqual(n.map((f) => f.id), [0, 1, 2, 3]);
  assert.deepEqual(n.map((f) => f.ms), [T0 - 5000, T0, T0 + 10000, T0 + 30000]);
  assert.equal(n[3].recorded_at, iso(30));
  assert.deepEqual(normalizeScrubFixes(null), []);
});

test('time window of a trail', () => {
  const n = normalizeScrubFixes([{ lat: 1, lon: 1, recorded_at: iso(0) }, { lat: 1, lon: 1, recorded_at: iso(90) }]);
  assert.deepEqual(scrubTimeWindow(n), { start: T0, end: T0 + 90000, duration: 90000 });
  assert.deepEqual(scrubTimeWindow(n.slice(0, 1)), { start: T0, end: T0, duration: 0 });
  assert.equal(scrubTimeWindow([]), null);
  assert.equal(scrubTimeWindow(undefined), null);
});

test('the prefix at a playhead includes fixes at exactly that time', () => {
  const n = normalizeScrubFixes([0, 10, 10, 20, 30, 40].map((s, i) => ({ i, lat: 1, lon: 1, recorded_at: iso(s) })));
  const cases = [
    [T0 - 1, 0], [T0, 1], [T0 + 9999, 1], [T0 + 10000, 3], [T0 + 25000, 4], [T0 + 40000, 6], [T0 + 1e9, 6],
    [NaN, 0], ['1715000000000', 0], [undefined, 0],
  ];
  for (const [playhead, count] of cases) assert.equal(scrubPrefix(n, playhead).length, count, String(playhead));
  assert.deepEqual(scrubPrefix(n, T0 + 10000).map((f) => f.i), [0, 1, 2]);
  // Against a plain scan over a long trail with uneven gaps.
  const long = normalizeScrubFixes(Array.from({ length: 5000 }, (_, i) => ({ lat: 1, lon: 1, recorded_at: T0 + Math.floor(i * 1.7) * 1000 })));
  for (const playhead of [T0 + 1, T0 + 4321000, T0 + 8497000, T0 + 8498000]) {
    assert.equal(scrubPrefix(long, playhead).length, long.filter((f) => f.ms <= playhead).length);
  }
  assert.deepEqual(scrubPrefix([], T0), []);
});

test('range position and playhead map onto each other, ends included', () => {
  const window = { start: T0, end: T0 + 600000, duration: 600000 };
  const max = PATH_SCRUB_RANGE_MAX;
  assert.equal(max, 1000);
  const toPlayhead = [
    [0, max, window, T0],
    [1000, max, window, T0 + 600000],
    [500, max, window, T0 + 300000],
    ['250', max, window, T0 + 150000],
    [-20, max, window, T0],
    [5000, max, window, T0 + 600000],
    [300, 0, window, T0 + 600000],
    [300, max, { start: T0, end: T0, duration: 0 }, T0],
    [300, max, null, null],
  ];
  for (const [value, m, w, playhead] of toPlayhead) assert.equal(playheadFromRange(value, m, w), playhead, `${value}/${m}`);

  const toRange = [
    [T0 + 600000, max, window, 1000],
    [T0, max, window, 0],
    [T0 + 200000, max, window, 333],
    [T0 - 5000, max, window, 0],
    [T0 + 9e9, max, window, 1000],
    [T0, max, null, 1000],
    [T0, max, { start: T0, end: T0, duration: 0 }, 1000],
    [T0, 0, window, 0],
    [T0, undefined, window, 0],
    [T0, undefined, null, 0],
  ];
  for (const [playhead, m, w, value] of toRange) assert.equal(rangeFromPlayhead(playhead, m, w), value, `${playhead - T0}/${m}`);
  for (const v of [0, 1, 137, 500, 999, 1000]) assert.equal(rangeFromPlayhead(playheadFromRange(v, max, window), max, window), v);
});
