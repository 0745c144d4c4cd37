// Tile numbering, the offline resource list of a box and what counts as a
// response worth caching.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildTileUrlList, countTiles, isGoodResponse, lineBox, lonLatToTile, tileKeyOf, tileRange, TILE_SYNC_ZOOMS } from '../../web/shared/tile-list.js';

test('points fall on their published slippy-map tiles, and the edges of the world stay on it', () => {
  const cases = [
    [[13.405, 52.52, 10], { x: 550, y: 335 }], // Berlin
    [[0, 0, 1], { x: 1, y: 1 }],
    [[-0.0001, 0.0001, 1], { x: 0, y: 0 }],
    [[180, 0, 3], { x: 7, y: 4 }],
    [[-180, 85.06, 3], { x: 0, y: 0 }],
    [[179.99, -85.06, 4], { x: 15, y: 15 }],
  ];
  for (const [[lon, lat, z], want] of cases) assert.deepEqual(lonLatToTile(lon, lat, z), want, `${lon},${lat} z${z}`);
});

test('a box spans its west to east columns and north to south rows, both inclusive', () => {
  // Columns 8901-8903 and rows 5666-5668 at zoom 14 around Krems (by the asinh form of the formula).
  const box = { west: 15.6, south: 48.39, east: 15.63, north: 48.42 };
  const r = tileRange(box, 14);
  assert.deepEqual(r, { z: 14, x0: 8901, x1: 8903, y0: 5666, y1: 5668 });
  assert.ok(r.y0 < r.y1, 'north is the smaller row');
  // A box inside one tile still has that tile at every zoom.
  assert.equal(countTiles({ west: 15.601, south: 48.401, east: 15.6011, north: 48.4011 }), TILE_SYNC_ZOOMS.length);
  assert.equal(countTiles(null), 0);
  assert.equal(countTiles({ west: 'x', south: 1, east: 2, north: 3 }), 0);
});

test('the resource list: every tile zoom by zoom, x then y, then the service files on the template origin', () => {
  const box = { west: 15.6, south: 48.39, east: 15.63, north: 48.42 };
  const urls = buildTileUrlList(box, 'https://tiles.example.org/planet/20250101/{z}/{x}/{y}.pbf');
  const tiles = countTiles(box);
  assert.equal(urls.length, tiles + 8);
  const first = tileRange(box, 8);
  assert.equal(urls[0], `https://tiles.example.org/planet/20250101/8/${first.x0}/${first.y0}.pbf`);
  const z14 = tileRange(box, 14);
  assert.equal(urls[tiles - 1], `https://tiles.example.org/planet/20250101/14/${z14.x1}/${z14.y1}.pbf`);
  const zooms = urls.slice(0, tiles).map((u) => Number(u.split('/').at(-3)));
  assert.deepEqual(zooms, [...zooms].sort((a, b) => a - b), 'zoom order');
  // Within zoom 14: y runs fastest.
  const z14urls = urls.slice(0, tiles).filter((u) => u.includes('/14/'));
  assert.equal(z14urls[1], `https://tiles.example.org/planet/20250101/14/${z14.x0}/${z14.y0 + 1}.pbf`);
  assert.deepEqual(urls.slice(tiles), [
    'https://tiles.example.org/styles/bright',
    'https://tiles.example.org/planet',
    'https://tiles.example.org/sprites/ofm_f384/ofm.json',
    'https://tiles.example.org/sprites/ofm_f384/ofm.png',
    'https://tiles.example.org/sprites/ofm_f384/ofm@2x.json',
    'https://tiles.example.org/sprites/ofm_f384/ofm@2x.png',
    'https://tiles.example.org/fonts/Noto Sans Regular/0-255.pbf',
    'https://tiles.example.org/fonts/Noto Sans Regular/256-511.pbf',
  ]);
});

test('tile keys come from vector-tile addresses only', () => {
  const cases = [
    ['https://t.example/planet/v3/14/8902/5647.pbf', '/14/8902/5647.pbf'],
    ['http://127.0.0.1:9/planet/8/139/88.pbf?key=1', '/8/139/88.pbf'],
    ['https://t.example/fonts/Noto Sans Regular/0-255.pbf', null],
    ['https://t.example/14/8902/5647.png', null],
  ];
  for (const [url, want] of cases) assert.equal(tileKeyOf(url), want, url);
});

test('only ok answers with a body are worth caching', () => {
  const res = (status, headers = {}) => new Response(status === 204 ? null : 'x', { status, headers });
  assert.equal(isGoodResponse(res(200)), true);
  assert.equal(isGoodResponse(res(200, { 'content-length': '0' })), false);
  assert.equal(isGoodResponse(res(204)), false);
  assert.equal(isGoodResponse(res(404)), false);
  assert.equal(isGoodResponse(null), false);
});

test('a route line box is its bounds plus the margin; a line without points has none', () => {
  const box = lineBox([[15.6, 48.4], [15.7, 48.3], [15.65, 48.45]], 0.03);
  const want = { west: 15.57, south: 48.27, east: 15.73, north: 48.48 };
  for (const k of Object.keys(want)) assert.ok(Math.abs(box[k] - want[k]) < 1e-9, k);
  assert.equal(lineBox([], 0.03), null);
  assert.equal(lineBox([[null, 48]], 0.03), null);
  // Long lines do not overflow the call stack.
  const long = Array.from({ length: 300000 }, (_, i) => [i * 1e-6, 1]);
  assert.ok(Math.abs(lineBox(long, 0).east - 0.299999) < 1e-12);
});
