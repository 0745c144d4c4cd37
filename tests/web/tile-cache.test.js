// Map files served from the tile cache: cache first, the network stores
// what it brings, and a miss everywhere is a 504, never an empty tile. The
// map's protocol handler asks for the style's files through it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isTileRequest, serveFromTileCache, styleThroughCache, tileProtocolHandler, trimCache } from '../../web/shared/tile-cache.js';
import { TILE_CACHE_NAME } from '../../web/shared/route-sync.js';
import { fakeCaches } from './support/fake-caches.js';

const TILE = 'https://tiles.test/planet/v1/14/8901/5666.pbf';
const pbf = () => new Response(new Uint8Array([26, 3, 1, 2, 3]), { headers: { 'content-type': 'application/x-protobuf' } });

test('a cached tile is served without the network; a fetched one is stored; a miss offline is a 504', async () => {
  const caches = fakeCaches();
  const asked = [];
  const online = async (url) => (asked.push(url), pbf());
  const first = await serveFromTileCache(TILE, { caches, fetch: online });
  assert.equal(first.status, 200);
  assert.deepEqual(asked, [TILE]);
  const offline = async () => {
    throw new TypeError('Load failed');
  };
  const second = await serveFromTileCache(TILE, { caches, fetch: offline });
  assert.deepEqual([...new Uint8Array(await second.arrayBuffer())], [26, 3, 1, 2, 3]);
  const miss = await serveFromTileCache('https://tiles.test/planet/v1/14/1/1.pbf', { caches, fetch: offline });
  assert.equal(miss.status, 504);
  assert.equal(miss.statusText, 'Offline, no cached tile');
  assert.equal(await miss.text(), '');
});

test('empty, 204, error and HTML answers pass through but are never stored', async () => {
  const answers = [
    new Response(null, { status: 204 }),
    new Response('', { headers: { 'content-length': '0' } }),
    new Response('busy', { status: 503 }),
    new Response('<html>portal</html>', { headers: { 'content-type': 'text/html' } }),
  ];
  const caches = fakeCaches();
  for (const answer of answers) {
    const res = await serveFromTileCache(TILE, { caches, fetch: async () => answer });
    assert.equal(res.status, answer.status);
  }
  assert.equal((await caches.open(TILE_CACHE_NAME)).entries.size, 0);
});

test('trimming keeps the newest entries below the limit', async () => {
  const caches = fakeCaches();
  const cache = await caches.open(TILE_CACHE_NAME);
  for (let i = 0; i < 12; i += 1) await cache.put(`https://tiles.test/${i}.pbf`, pbf());
  await trimCache(cache, 8);
  assert.deepEqual([...cache.entries.keys()].map((u) => u.split('/').at(-1)), ['4.pbf', '5.pbf', '6.pbf', '7.pbf', '8.pbf', '9.pbf', '10.pbf', '11.pbf']);
});

test('the style asks for its sources, sprite and glyphs through the cache protocol, and TileJSON tiles follow', async () => {
  const style = styleThroughCache({
    version: 8,
    sprite: 'http://127.0.0.1:9/sprites/ofm_f384/ofm',
    glyphs: 'http://127.0.0.1:9/fonts/{fontstack}/{range}.pbf',
    sources: { openmaptiles: { type: 'vector', url: 'http://127.0.0.1:9/planet' }, local: { type: 'geojson', data: { type: 'FeatureCollection', features: [] } } },
    layers: [],
  });
  assert.equal(style.sprite, 'qbcache://http://127.0.0.1:9/sprites/ofm_f384/ofm');
  assert.equal(style.glyphs, 'qbcache://http://127.0.0.1:9/fonts/{fontstack}/{range}.pbf');
  assert.equal(style.sources.openmaptiles.url, 'qbcache://http://127.0.0.1:9/planet');
  assert.deepEqual(style.sources.local.data.features, []);

  const caches = fakeCaches();
  const net = async (url) =>
    url.endsWith('/planet') ? new Response(JSON.stringify({ tiles: ['http://127.0.0.1:9/planet/{z}/{x}/{y}.pbf'], maxzoom: 14 })) : pbf();
  const handler = tileProtocolHandler({ caches, fetch: net });
  const tileJson = await handler({ url: style.sources.openmaptiles.url, type: 'json' }, new AbortController());
  assert.deepEqual(tileJson.data, { tiles: ['qbcache://http://127.0.0.1:9/planet/{z}/{x}/{y}.pbf'], maxzoom: 14 });
  const tile = await handler({ url: 'qbcache://http://127.0.0.1:9/planet/14/1/2.pbf', type: 'arrayBuffer' }, new AbortController());
  assert.equal(tile.data.byteLength, 5);
  // Offline and not cached: the handler rejects, so the map leaves the tile empty.
  const offlineHandler = tileProtocolHandler({ caches, fetch: async () => { throw new TypeError('offline'); } });
  await assert.rejects(offlineHandler({ url: 'qbcache://http://127.0.0.1:9/planet/14/9/9.pbf', type: 'arrayBuffer' }, new AbortController()), /504 Offline, no cached tile/);
  // The cached tile still answers offline.
  assert.equal((await offlineHandler({ url: 'qbcache://http://127.0.0.1:9/planet/14/1/2.pbf', type: 'arrayBuffer' }, new AbortController())).data.byteLength, 5);
});

test('which requests the service worker handles', () => {
  const cases = [
    ['https://tiles.openfreemap.org/planet/1/2/3.pbf', true],
    ['https://tiles.stadiamaps.com/tiles/x/1/2/3.png', true],
    ['https://a.basemaps.cartocdn.com/light_all/1/2/3.png', true],
    ['https://b.tile.openstreetmap.org/1/2/3.png', true],
    ['https://proj.supabase.co/storage/v1/object/public/waypoint-photos/a.jpg', true],
    ['https://maps.googleapis.com/maps/api/staticmap?x=1', false],
    ['https://proj.supabase.co/rest/v1/map_routes', false],
    ['not a url', false],
  ];
  for (const [url, want] of cases) assert.equal(isTileRequest(url), want, url);
  assert.equal(isTileRequest('http://127.0.0.1:9/planet/1/2/3.pbf', ['http://127.0.0.1:9']), true);
});
