// The shared route sync against a scripted cloud, network, tile cache and
// host: what is asked for, what is stored, and the result and status the
// driver sees, including the partial rule and the bad answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  cacheTiles,
  cacheWaypointPhotos,
  getRouteSyncStatus,
  getTileCacheStatus,
  precomputeRoutePolyline,
  syncRouteOffline,
  TILE_CACHE_NAME,
} from '../../web/shared/route-sync.js';
import { buildTileUrlList, countTiles } from '../../web/shared/tile-list.js';
import { fakeCaches } from './support/fake-caches.js';

const TEMPLATE = 'https://tiles.test/planet/v1/{z}/{x}/{y}.pbf';
// 992 tiles over the synced zooms: with the 8 service files, 1000 resources.
const BOX_1000 = { west: 1.342, south: 42.373, east: 1.74, north: 42.96 };
const SMALL_BOX = { west: 15.6, south: 48.39, east: 15.63, north: 48.42 };
const ANSWER = { distance: 1200, duration: 200, geometry: { type: 'LineString', coordinates: [[15.61, 48.4], [15.62, 48.41]] }, legs: [{ steps: [] }] };
const ROWS = [
  { id: 1, route_number: 4, sort_order: 0, is_home: true, lat: 48.4, lon: 15.61 },
  { id: 2, route_number: 4, sort_order: 1, lat: 48.41, lon: 15.62, photo_url: 'https://cloud.test/storage/v1/object/public/waypoint-photos/a.jpg', photo_status: 'found' },
  { id: 3, route_number: 4, sort_order: 2, lat: 48.42, lon: 15.63, photo_url: 'https://cloud.test/storage/v1/object/public/waypoint-photos/b.jpg', photo_status: 'missing' },
];

// A supabase-js stand-in: reads of map_routes and map_published_waypoints,
// updates of map_routes; every call is recorded.
function fakeCloud({ route = {}, rows = ROWS, stopsError = null, updateError = null } = {}) {
  const calls = [];
  const state = { route: { ...route } };
  const from = (table) => {
    const q = { table, filters: [] };
    const chain = {
      select: (cols) => ((q.select = cols), chain),
      eq: (k, v) => (q.filters.push([k, v]), chain),
      order: () => chain,
      update: (values) => ((q.update = values), chain),
      range: (a, b) => {
        calls.push({ ...q, range: [a, b] });
        if (stopsError) return Promise.resolve({ data: null, error: { message: stopsError } });
        return Promise.resolve({ data: rows.slice(a, b + 1), error: null });
      },
      maybeSingle: () => {
        calls.push({ ...q, single: true });
        return Promise.resolve({ data: { ...state.route }, error: null });
      },
      then: (ok, bad) => {
        calls.push({ ...q });
        if (q.update) {
          if (updateError) return Promise.resolve({ error: { message: updateError } }).then(ok, bad);
          Object.assign(state.route, q.update);
        }
        return Promise.resolve({ error: null }).then(ok, bad);
      },
    };
    return chain;
  };
  return { client: { from }, calls, state };
}

// A network: `answer(url)` → Response or Error; counts requests in flight.
function fakeNet(answer) {
  const net = { requests: [], inFlight: 0, maxInFlight: 0 };
  net.fetch = async (url) => {
    net.requests.push(url);
    net.inFlight += 1;
    net.maxInFlight = Math.max(net.maxInFlight, net.inFlight);
    try {
      await new Promise((r) => setTimeout(r, 0));
      const a = await answer(url);
      if (a instanceof Error) throw a;
      return a;
    } finally {
      net.inFlight -= 1;
    }
  };
  return net;
}
const tileBody = (status = 200, headers = { 'content-type': 'application/x-protobuf' }) => new Response(status === 204 ? null : new Uint8Array([26, 0]), { status, headers });
const tileJson = () => new Response(JSON.stringify({ tiles: [TEMPLATE] }), { headers: { 'content-type': 'application/json' } });

test('tiles: at most 6 in flight, good answers stored, failures counted and the first 20 kept', async () => {
  const caches = fakeCaches();
  let n = 0;
  const net = fakeNet((url) => {
    n += 1;
    if (n % 10 === 0) return new TypeError('network down');
    if (n % 10 === 5) return tileBody(503);
    return tileBody();
  });
  const progress = [];
  const out = await cacheTiles(SMALL_BOX, { template: TEMPLATE, io: { caches, fetch: net.fetch }, onProgress: (d, t) => progress.push([d, t]) });
  const total = countTiles(SMALL_BOX) + 8;
  assert.equal(out.total, total);
  assert.equal(out.done + out.failed, total);
  assert.equal(out.failed, Math.floor(total / 10) + Math.floor((total + 5) / 10));
  assert.equal(out.ok, true);
  assert.ok(out.failures.length <= 20 && out.failures.length > 0);
  assert.deepEqual(Object.keys(out.failures.find((f) => f.status)), ['url', 'status', 'contentLength', 'contentType']);
  assert.equal(out.failures.find((f) => f.error).error, 'TypeError');
  assert.equal(net.maxInFlight, 6);
  assert.deepEqual(progress[0], [6, total]);
  assert.deepEqual(progress.at(-1), [total, total]);
  assert.equal(caches.stores.get(TILE_CACHE_NAME).size, out.done);

  // A second run fetches only what is missing.
  const again = fakeNet(() => tileBody());
  const top = await cacheTiles(SMALL_BOX, { template: TEMPLATE, io: { caches, fetch: again.fetch } });
  assert.equal(again.requests.length, out.failed);
  assert.deepEqual([top.done, top.failed], [total, 0]);
});

test('tiles: a 204, an empty 200 and an HTML page are neither stored nor counted done', async () => {
  const caches = fakeCaches();
  const urls = buildTileUrlList(SMALL_BOX, TEMPLATE);
  const bad = new Map([
    [urls[0], () => tileBody(204)],
    [urls[1], () => new Response('', { status: 200, headers: { 'content-length': '0' } })],
    [urls[2], () => new Response('<html>Sign in to the network</html>', { status: 200, headers: { 'content-type': 'text/html; charset=utf-8' } })],
  ]);
  const net = fakeNet((url) => (bad.get(url) ?? (() => tileBody()))());
  const out = await cacheTiles(SMALL_BOX, { template: TEMPLATE, io: { caches, fetch: net.fetch } });
  assert.equal(out.failed, 3);
  const cache = await caches.open(TILE_CACHE_NAME);
  for (const url of urls.slice(0, 3)) assert.equal(await cache.match(url), undefined, url);
  assert.equal(out.failures.find((f) => f.url === urls[2]).contentType, 'text/html; charset=utf-8');
});

test('tiles: without a cache, a template or a box the run cannot start, and says why', async () => {
  const net = fakeNet(() => tileBody());
  assert.equal((await cacheTiles(SMALL_BOX, { template: TEMPLATE, io: { caches: null, fetch: net.fetch } })).reason, 'Cache API unavailable');
  assert.equal((await cacheTiles(SMALL_BOX, { template: null, io: { caches: fakeCaches(), fetch: net.fetch } })).reason, 'Tile server unreachable');
  assert.equal((await cacheTiles(null, { template: TEMPLATE, io: { caches: fakeCaches(), fetch: net.fetch } })).reason, 'No bbox');
  assert.equal(net.requests.length, 0);
});

test('tiles: a full device stops the run with its reason instead of failing every tile', async () => {
  const net = fakeNet(() => tileBody());
  const out = await cacheTiles(BOX_1000, { template: TEMPLATE, io: { caches: fakeCaches({ quotaAfter: 40 }), fetch: net.fetch } });
  assert.equal(out.ok, false);
  assert.equal(out.storageFull, true);
  assert.equal(out.done, 40);
  assert.ok(net.requests.length < 60, `stopped early (${net.requests.length} requests)`);
  assert.match(out.reason, /^Device storage is full: cached 40\/1000 map files/);
});

test('photos: only found or manual photos, each address once, errors ignored', async () => {
  const rows = [...ROWS, { id: 4, photo_url: ROWS[1].photo_url, photo_status: 'manual' }, { id: 5, photo_url: 'https://cloud.test/x.jpg', photo_status: 'manual' }];
  const net = fakeNet((url) => (url.endsWith('x.jpg') ? new TypeError('offline') : tileBody(200, { 'content-type': 'image/jpeg' })));
  const out = await cacheWaypointPhotos(rows, { io: { caches: fakeCaches(), fetch: net.fetch } });
  assert.deepEqual(out, { done: 1, total: 2 });
  assert.deepEqual(net.requests.sort(), ['https://cloud.test/storage/v1/object/public/waypoint-photos/a.jpg', 'https://cloud.test/x.jpg']);
});

test('tile cache status counts the tiles of the box with any cached address ending in z/x/y.pbf', async () => {
  const caches = fakeCaches();
  const cache = await caches.open(TILE_CACHE_NAME);
  const urls = buildTileUrlList(SMALL_BOX, TEMPLATE).slice(0, 10);
  for (const [i, url] of urls.entries()) await cache.put(i % 2 ? url.replace('tiles.test', 'other.test') : url, tileBody());
  await cache.put('https://tiles.test/planet/v1/3/1/1.pbf', tileBody()); // outside the box
  assert.deepEqual(await getTileCacheStatus(SMALL_BOX, undefined, { io: { caches } }), { cached: 10, total: countTiles(SMALL_BOX) });
  assert.deepEqual(await getTileCacheStatus(null, undefined, { io: { caches } }), { cached: 0, total: 0 });
});

const osrmOk = (url) =>
  url.includes('/route/v1/driving/') ? new Response(JSON.stringify({ code: 'Ok', routes: [ANSWER] })) : url.endsWith('/planet') ? tileJson() : tileBody();

function syncRun({ route, rows, net, caches = fakeCaches(), invoke = null, deps = {} } = {}) {
  const cloud = fakeCloud({ route, rows });
  const saved = [];
  const labels = [];
  const run = syncRouteOffline({
    routeNumber: 4,
    supabase: cloud.client,
    deps: { saveRouteOffline: async (n, record) => saved.push([n, record]), ...deps },
    settings: { osrmUrl: 'https://osrm.test', tileJsonUrl: 'https://tiles.test/planet' },
    onProgress: (l) => labels.push(l),
    io: { caches, fetch: net.fetch, invoke },
  });
  return { run, cloud, saved, labels, caches };
}

test('a route row that already has its route, line and box syncs without asking the router', async () => {
  const net = fakeNet(osrmOk);
  const route = { name: 'North', polyline_coords: ANSWER.geometry, tile_bbox: SMALL_BOX, osrm_response: ANSWER };
  const { run, saved, labels } = syncRun({ route, net });
  const out = await run;
  assert.equal(out.ok, true, out.reason);
  assert.equal(net.requests.filter((u) => u.includes('/route/v1/')).length, 0);
  assert.deepEqual(saved, [[4, { waypoints: ROWS, meta: { name: 'North', polyline_coords: ANSWER.geometry, tile_bbox: SMALL_BOX }, osrmResponse: ANSWER }]]);
  assert.deepEqual(labels.slice(0, 4), ['Computing route…', 'Fetching waypoints…', 'Saving to device…', 'Resolving tile server…']);
  assert.match(labels[4], /^Caching tiles 6\/\d+$/);
  assert.deepEqual(labels.slice(-2), ['Caching photos 1/1', 'Synced']);
  assert.equal(out.rerouteResult, null, 'no graph outside the host');
});

test('a route without its precompute is computed once: stops in order then home, the box 0.03° round the line', async () => {
  const net = fakeNet(osrmOk);
  let refreshed = 0;
  const { run, cloud } = syncRun({ route: { name: 'North' }, net, deps: { refreshRouteMeta: async () => (refreshed += 1) } });
  const out = await run;
  assert.equal(out.ok, true, out.reason);
  const asked = net.requests.find((u) => u.includes('/route/v1/'));
  assert.equal(asked, 'https://osrm.test/route/v1/driving/15.61,48.4;15.62,48.41;15.63,48.42;15.61,48.4?overview=full&geometries=geojson&steps=true&continue_straight=true');
  assert.equal(refreshed, 1);
  const box = cloud.state.route.tile_bbox;
  for (const [k, v] of Object.entries({ west: 15.58, south: 48.37, east: 15.65, north: 48.44 })) assert.ok(Math.abs(box[k] - v) < 1e-9, k);
  assert.deepEqual(cloud.state.route.osrm_response, ANSWER);
});

test('precompute failures give their exact reasons', async () => {
  const cases = [
    ['one published stop', { rows: [ROWS[0]] }, () => tileBody(), 'No waypoints published'],
    ['the router refusing twice', {}, () => new Response(JSON.stringify({ code: 'TooBig', message: 'Too many trace coordinates' }), { status: 400 }), 'OSRM unreachable: HTTP 400 (TooBig: Too many trace coordinates)'],
    ['the router down', {}, () => new TypeError('fetch failed'), 'OSRM unreachable: fetch failed'],
    ['no route found', {}, () => new Response(JSON.stringify({ code: 'NoRoute', routes: [] })), 'OSRM returned no route'],
    ['an empty line', {}, () => new Response(JSON.stringify({ code: 'Ok', routes: [{ ...ANSWER, geometry: { coordinates: [] } }] })), 'Empty route geometry'],
    ['the cloud refusing the write', { updateError: 'permission denied' }, osrmOk, 'DB write failed: permission denied'],
    ['stops unreadable', { stopsError: 'JWT expired' }, osrmOk, 'Waypoint fetch failed: JWT expired'],
  ];
  for (const [what, cloudOptions, answer, reason] of cases) {
    const net = fakeNet(answer);
    const cloud = fakeCloud(cloudOptions);
    const labels = [];
    const out = await precomputeRoutePolyline(cloud.client, 4, { osrmUrl: 'https://osrm.test', io: { fetch: net.fetch }, onProgress: (l) => labels.push(l) });
    assert.deepEqual(out, { ok: false, reason }, what);
    if (reason.startsWith('OSRM unreachable')) {
      assert.equal(net.requests.length, 2, `${what}: two attempts`);
      assert.deepEqual(labels, ['OSRM slow, retrying (attempt 2)…']);
    }
  }
});

test('a router that never answers is given up after two timed-out attempts', async () => {
  const hang = { fetch: (url, { signal }) => new Promise((_, bad) => signal.addEventListener('abort', () => bad(Object.assign(new Error('aborted'), { name: 'AbortError' })))) };
  const out = await precomputeRoutePolyline(fakeCloud().client, 4, { osrmUrl: 'https://osrm.test', io: hang, timeoutMs: 20 });
  assert.equal(out.ok, false);
  assert.match(out.reason, /^OSRM timed out after 60s \(.+\)$/);
});

// 1000 resources of which the first `failing` tiles fail.
async function partialRun(failing) {
  let failed = 0;
  const net = fakeNet((url) => {
    if (url.endsWith('/planet')) return tileJson();
    if (url.includes('/planet/v1/') && failed < failing) {
      failed += 1;
      return tileBody(503);
    }
    return tileBody();
  });
  const route = { name: 'Big', polyline_coords: ANSWER.geometry, tile_bbox: BOX_1000, osrm_response: ANSWER };
  const { run, labels } = syncRun({ route, rows: ROWS.slice(0, 2), net });
  return { out: await run, labels };
}

test('the partial rule: 101 of 1000 tiles failing is a soft failure, 100 is synced', async () => {
  const partial = await partialRun(101);
  assert.equal(partial.out.tileResult.total, 1000);
  assert.equal(partial.out.ok, false);
  assert.equal(partial.out.partial, true);
  assert.equal(partial.out.reason, 'Only cached 899/1000 tiles (101 failed). Connection unstable; tap Sync now again to top up.');
  assert.equal(partial.labels.at(-1), 'Synced (partial)');
  const complete = await partialRun(100);
  assert.equal(complete.out.ok, true);
  assert.equal(complete.out.partial, false);
  assert.equal(complete.labels.at(-1), 'Synced');
});

test('inside the host the graph is built for the box grown by 0.08°, and a failed build never fails the sync', async () => {
  const route = { name: 'North', polyline_coords: ANSWER.geometry, tile_bbox: SMALL_BOX, osrm_response: ANSWER };
  const asked = [];
  const ok = syncRun({ route, net: fakeNet(osrmOk), invoke: async (cmd, args) => (asked.push([cmd, args]), { nodes: 120, edges: 300 }) });
  const out = await ok.run;
  assert.equal(out.ok, true);
  assert.deepEqual(out.rerouteResult, { ok: true, reason: null, nodes: 120, edges: 300 });
  assert.equal(asked[0][0], 'build_routing_graph');
  const a = asked[0][1];
  assert.equal(a.routeNumber, 4);
  for (const [k, v] of Object.entries({ west: 15.52, south: 48.31, east: 15.71, north: 48.5 })) assert.ok(Math.abs(a[k] - v) < 1e-9, k);
  assert.ok(ok.labels.includes('Building reroute directions…'));

  const failing = syncRun({ route, net: fakeNet(osrmOk), invoke: async () => { throw new Error('All Overpass endpoints failed after 3 attempts: HTTP 504'); } });
  const out2 = await failing.run;
  assert.equal(out2.ok, true);
  assert.deepEqual(out2.rerouteResult, { ok: false, reason: 'Reroute graph build failed: All Overpass endpoints failed after 3 attempts: HTTP 504' });
});

test('a tile server that answers HTML for its TileJSON leaves the tiles missing with its reason', async () => {
  const net = fakeNet((url) => (url.endsWith('/planet') ? new Response('<html>maintenance</html>', { headers: { 'content-type': 'text/html' } }) : tileBody()));
  const route = { name: 'North', polyline_coords: ANSWER.geometry, tile_bbox: SMALL_BOX, osrm_response: ANSWER };
  const { run } = syncRun({ route, net });
  const out = await run;
  assert.equal(out.tileResult.reason, 'Tile server unreachable');
  assert.equal(out.tileResult.detail, 'https://tiles.test/planet did not answer with TileJSON');
  assert.equal(net.requests.filter((u) => u.endsWith('.pbf')).length, 0);
});

test('sync and status refuse to run without their device-store dependencies', async () => {
  await assert.rejects(syncRouteOffline({ routeNumber: 1, supabase: {}, deps: {} }), { message: 'syncRouteOffline: deps.saveRouteOffline is required' });
  await assert.rejects(getRouteSyncStatus({ routeNumber: 1, deps: {} }), { message: 'getRouteSyncStatus: deps.getOfflineStatus required' });
});

test('status: items from the device store, the tile cache and, in the host, the road graph', async () => {
  const caches = fakeCaches();
  const cache = await caches.open(TILE_CACHE_NAME);
  const urls = buildTileUrlList(SMALL_BOX, TEMPLATE);
  const total = countTiles(SMALL_BOX);
  for (const url of urls.slice(0, Math.ceil(0.8 * total))) await cache.put(url, tileBody());
  const offline = { hasWaypoints: true, hasOsrm: true, hasMeta: true, syncedAt: 1000 };
  const deps = { getOfflineStatus: async () => offline, getTileBboxFromOffline: () => SMALL_BOX };
  const inHost = await getRouteSyncStatus({ routeNumber: 4, deps, io: { caches, invoke: async () => { throw new Error('no graph'); } } });
  assert.equal(inHost.allReady, true);
  assert.deepEqual(inHost.items.at(-1), { key: 'reroute', label: 'Reroute directions', ok: false, detail: 'Optional — online fallback', optional: true });
  assert.deepEqual(inHost.tileStatus, { cached: Math.ceil(0.8 * total), total });
  const browser = await getRouteSyncStatus({ routeNumber: 4, deps, io: { caches, invoke: null } });
  assert.deepEqual(browser.items.at(-1), { key: 'reroute', label: 'Reroute directions', ok: true, detail: 'Desktop only' });
  const withGraph = await getRouteSyncStatus({ routeNumber: 4, deps, io: { caches, invoke: async (cmd) => cmd === 'has_routing_graph' } });
  assert.equal(withGraph.items.at(-1).ok, true);
});
