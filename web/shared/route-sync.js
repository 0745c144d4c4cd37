// Syncing a route for offline driving, shared by the driver app and the
// office console: the route's precomputed road route, its stops and route
// answer in the device store, map tiles and curb photos in the tile cache,
// and, inside the desktop host, the road graph for offline rerouting.
// Every outside effect comes in through arguments (`io`, `deps`), so both
// pages, and the tests, run this same code.
import { readAllPages } from './cloud-reads.js';
import { buildSyncStatus, isPartialTileRun, partialReason } from './sync-status.js';
import { buildTileUrlList, countTiles, forEachTile, growBox, isGoodResponse, isTileBox, lineBox, tileKeyOf, TILE_SYNC_ZOOMS } from './tile-list.js';

export const TILE_CACHE_NAME = 'quenbrook-tiles-v3';
export const ROUTING_GRAPH_BUFFER_DEG = 0.08;
export const SYNC_CONSTANTS = Object.freeze({ TILE_SYNC_ZOOMS, TILE_CACHE_NAME, ROUTING_GRAPH_BUFFER_DEG });
export const POLYLINE_BBOX_BUFFER_DEG = 0.03;
export const OSRM_TIMEOUT_MS = 60000;
export const OSRM_RETRY_ATTEMPTS = 2;
export const TILE_FETCH_TIMEOUT_MS = 10000;
export const TILE_FETCH_BATCH = 6;
export const FAILURE_LOG_CAP = 20;
const PRECOMPUTE_QUERY = 'overview=full&geometries=geojson&steps=true&continue_straight=true';
const TIMEOUT_REASON = 'OSRM timed out after 60s';

// The page's own world: Cache API, fetch, and the host bridge when present.
export function defaultIo() {
  const bridge = globalThis.hostBridge;
  return {
    caches: globalThis.caches ?? null,
    fetch: globalThis.fetch?.bind(globalThis) ?? null,
    invoke: bridge?.core?.invoke ? (command, args) => bridge.core.invoke(command, args) : null,
  };
}
const withIo = (io) => ({ ...defaultIo(), ...(io ?? {}) });
const messageOf = (e) => e?.message ?? String(e);

async function fetchWithTimeout(io, url, ms) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  try {
    return await io.fetch(url, { signal: controller.signal });
  } finally {
    clearTimeout(timer);
  }
}

export async function fetchPublishedWaypoints(client, routeNumber) {
  const { data, error } = await readAllPages(() =>
    client.from('map_published_waypoints').select('*').eq('route_number', routeNumber).order('sort_order', { ascending: true }).order('id'),
  );
  if (error) throw new Error(error.message ?? String(error));
  return data ?? [];
}

// The stops in order, then home again, as "lon,lat" pairs.
export function precomputeRouteUrl(osrmUrl, rows) {
  const home = rows.find((r) => r?.is_home === true) ?? rows[0];
  const points = [...rows, home].map((r) => `${Number(r.lon)},${Number(r.lat)}`).join(';');
  return `${String(osrmUrl).replace(/\/+$/, '')}/route/v1/driving/${points}?${PRECOMPUTE_QUERY}`;
}

class StatusError extends Error {}

// OSRM explains a refusal (too many points, no segment) in its JSON body.
async function statusError(res) {
  let detail = '';
  try {
    const body = JSON.parse(await res.text());
    if (body?.code) detail = ` (${body.code}${body.message ? `: ${body.message}` : ''})`;
  } catch {
    // not JSON: the status alone
  }
  return new StatusError(`HTTP ${res.status}${detail}`);
}

async function requestRoute(url, { io, onProgress, timeoutMs }) {
  let lastError = null;
  for (let attempt = 1; attempt <= OSRM_RETRY_ATTEMPTS; attempt += 1) {
    if (attempt > 1) onProgress?.(`OSRM slow, retrying (attempt ${attempt})…`);
    try {
      const res = await fetchWithTimeout(io, url, timeoutMs);
      if (!res.ok) throw await statusError(res);
      return await res.json();
    } catch (e) {
      lastError = e;
      const retry = e?.name === 'AbortError' || e?.name === 'TimeoutError' || e instanceof StatusError || e instanceof TypeError;
      if (!retry) break;
    }
  }
  if (lastError?.name === 'AbortError' || lastError?.name === 'TimeoutError') {
    throw new Error(`${TIMEOUT_REASON} (the public router is overloaded; try again in a moment)`);
  }
  throw new Error(`OSRM unreachable: ${messageOf(lastError)}`);
}

// Computes the route's full road route once and stores it, with its line
// and tile box, on the route row.
export async function precomputeRoutePolyline(client, routeNumber, { onProgress, osrmUrl, io, timeoutMs = OSRM_TIMEOUT_MS } = {}) {
  const env = withIo(io);
  let rows;
  try {
    rows = (await fetchPublishedWaypoints(client, routeNumber)).filter((r) => Number.isFinite(r?.lat) && Number.isFinite(r?.lon));
  } catch (e) {
    return { ok: false, reason: `Waypoint fetch failed: ${messageOf(e)}` };
  }
  if (rows.length < 2) return { ok: false, reason: 'No waypoints published' };
  if (!osrmUrl) return { ok: false, reason: 'OSRM unreachable: no route service is set up in this build' };
  let answer;
  try {
    answer = await requestRoute(precomputeRouteUrl(osrmUrl, rows), { io: env, onProgress, timeoutMs });
  } catch (e) {
    return { ok: false, reason: messageOf(e) };
  }
  const route = answer?.code === 'Ok' ? answer.routes?.[0] : null;
  if (!route) return { ok: false, reason: 'OSRM returned no route' };
  const tileBox = lineBox(route.geometry?.coordinates, POLYLINE_BBOX_BUFFER_DEG);
  if (!tileBox) return { ok: false, reason: 'Empty route geometry' };
  const { error } = await client
    .from('map_routes')
    .update({ polyline_coords: route.geometry, tile_bbox: tileBox, osrm_response: route })
    .eq('route_number', routeNumber);
  if (error) return { ok: false, reason: `DB write failed: ${error.message ?? error}` };
  return { ok: true, reason: null };
}

// The vector-tile URL template: the first entry of the TileJSON's `tiles`.
// → { template } or { template: null, detail }.
export async function resolveTileTemplate(tileJsonUrl, { io } = {}) {
  const env = withIo(io);
  if (!tileJsonUrl || !env.fetch) return { template: null, detail: 'no tile service is set up in this build' };
  try {
    const res = await fetchWithTimeout(env, tileJsonUrl, TILE_FETCH_TIMEOUT_MS);
    if (!res.ok) return { template: null, detail: `HTTP ${res.status} from ${tileJsonUrl}` };
    const text = await res.text();
    let doc;
    try {
      doc = JSON.parse(text);
    } catch {
      return { template: null, detail: `${tileJsonUrl} did not answer with TileJSON` };
    }
    const template = Array.isArray(doc?.tiles) ? doc.tiles[0] : null;
    if (typeof template !== 'string' || !/\{z\}/.test(template)) return { template: null, detail: `${tileJsonUrl} names no tile address` };
    return { template };
  } catch (e) {
    return { template: null, detail: messageOf(e) };
  }
}

const isQuotaError = (e) => e?.name === 'QuotaExceededError' || /quota/i.test(messageOf(e));

// Fetches and stores `urls` six at a time. Already cached counts as done.
// A full device stops the run: every later store would fail the same way.
export async function storeAll(urls, { cache, io, onBatch, keepFailures = FAILURE_LOG_CAP }) {
  const result = { done: 0, failed: 0, total: urls.length, failures: [], storageFull: false };
  const fail = (record) => {
    result.failed += 1;
    if (result.failures.length < keepFailures) result.failures.push(record);
  };
  for (let i = 0; i < urls.length && !result.storageFull; i += TILE_FETCH_BATCH) {
    await Promise.all(
      urls.slice(i, i + TILE_FETCH_BATCH).map(async (url) => {
        try {
          if (await cache.match(url)) {
            result.done += 1;
            return;
          }
          const res = await fetchWithTimeout(io, url, TILE_FETCH_TIMEOUT_MS);
          const type = res.headers?.get?.('content-type') ?? '';
          // An HTML page (a portal or an error page) is no map file.
          if (!isGoodResponse(res) || /text\/html/i.test(type)) {
            fail({ url, status: res.status, contentLength: res.headers?.get?.('content-length') ?? null, contentType: type || null });
            return;
          }
          await cache.put(url, res);
          result.done += 1;
        } catch (e) {
          if (isQuotaError(e)) result.storageFull = true;
          fail({ url, error: e?.name ?? 'Error', message: messageOf(e) });
        }
      }),
    );
    onBatch?.(result);
  }
  return result;
}

export async function cacheTiles(bbox, { template, onProgress, io } = {}) {
  const env = withIo(io);
  const empty = { done: 0, failed: 0, total: 0, failures: [] };
  if (!env.caches) return { ...empty, ok: false, reason: 'Cache API unavailable' };
  if (!template) return { ...empty, ok: false, reason: 'Tile server unreachable' };
  if (!isTileBox(bbox)) return { ...empty, ok: false, reason: 'No bbox' };
  const urls = buildTileUrlList(bbox, template);
  const cache = await env.caches.open(TILE_CACHE_NAME);
  const run = await storeAll(urls, { cache, io: env, onBatch: (r) => onProgress?.(r.done + r.failed, r.total) });
  const { storageFull, ...counts } = run;
  if (storageFull) {
    return { ...counts, ok: false, storageFull: true, reason: `Device storage is full: cached ${run.done}/${run.total} map files. Free some space, then sync again.` };
  }
  return { ...counts, ok: true, reason: null };
}

export async function cacheWaypointPhotos(rows, { onProgress, io } = {}) {
  const env = withIo(io);
  const urls = [...new Set((Array.isArray(rows) ? rows : []).filter((r) => r?.photo_status === 'found' || r?.photo_status === 'manual').map((r) => r.photo_url).filter(Boolean))];
  if (!env.caches || urls.length === 0) return { done: 0, total: urls.length };
  const cache = await env.caches.open(TILE_CACHE_NAME);
  const run = await storeAll(urls, { cache, io: env, onBatch: (r) => onProgress?.(r.done, r.total), keepFailures: 0 });
  return { done: run.done, total: run.total };
}

// How many tiles of the box have some cached address ending in "/z/x/y.pbf".
export async function getTileCacheStatus(bbox, zooms = TILE_SYNC_ZOOMS, { io } = {}) {
  const env = withIo(io);
  if (!isTileBox(bbox) || !env.caches) return { cached: 0, total: 0 };
  const total = countTiles(bbox, zooms);
  const cache = await env.caches.open(TILE_CACHE_NAME);
  const have = new Set((await cache.keys()).map((req) => tileKeyOf(req.url)).filter(Boolean));
  let cached = 0;
  forEachTile(bbox, zooms, (z, x, y) => {
    if (have.has(`/${z}/${x}/${y}.pbf`)) cached += 1;
  });
  return { cached, total };
}

export async function buildReroutingGraphInHost(routeNumber, bbox, { io } = {}) {
  const env = withIo(io);
  if (!env.invoke) return { ok: true, reason: 'skipped: not inside the desktop host' };
  if (!isTileBox(bbox)) return { ok: false, reason: 'No bbox' };
  const box = growBox(bbox, ROUTING_GRAPH_BUFFER_DEG);
  try {
    const built = await env.invoke('build_routing_graph', { routeNumber: Number(routeNumber), south: box.south, west: box.west, north: box.north, east: box.east });
    return { ok: true, reason: null, nodes: built?.nodes ?? null, edges: built?.edges ?? null };
  } catch (e) {
    return { ok: false, reason: `Reroute graph build failed: ${messageOf(e)}` };
  }
}

const ROUTE_COLUMNS = 'name, polyline_coords, tile_bbox, osrm_response';

async function readRouteRow(client, routeNumber) {
  const { data, error } = await client.from('map_routes').select(ROUTE_COLUMNS).eq('route_number', routeNumber).maybeSingle();
  if (error) throw new Error(`Route read failed: ${error.message ?? error}`);
  return data ?? {};
}
const hasRouteData = (row) => Boolean(row?.polyline_coords && row?.tile_bbox && row?.osrm_response);

// settings: { osrmUrl, tileJsonUrl }. onProgress receives label texts;
// onTiles and onGraph (optional) get the tile counts and the graph step.
export async function syncRouteOffline({ routeNumber, supabase, deps, onProgress, settings = {}, io, onTiles, onGraph } = {}) {
  if (typeof deps?.saveRouteOffline !== 'function') throw new Error('syncRouteOffline: deps.saveRouteOffline is required');
  const env = withIo(io);
  const say = (label) => onProgress?.(label);
  const fail = (reason, more = {}) => ({ ok: false, reason, tileResult: null, rerouteResult: null, partial: false, ...more });

  say('Computing route…');
  let row;
  try {
    row = await readRouteRow(supabase, routeNumber);
    if (!hasRouteData(row)) {
      const pre = await precomputeRoutePolyline(supabase, routeNumber, { onProgress: say, osrmUrl: settings.osrmUrl, io: env });
      if (!pre.ok) return fail(pre.reason);
      await deps.refreshRouteMeta?.();
      row = await readRouteRow(supabase, routeNumber);
      if (!row.osrm_response || !row.tile_bbox) return fail('Route data still missing after precompute');
    }
  } catch (e) {
    return fail(messageOf(e));
  }

  say('Fetching waypoints…');
  let waypoints;
  try {
    waypoints = await fetchPublishedWaypoints(supabase, routeNumber);
  } catch (e) {
    return fail(`Waypoint fetch failed: ${messageOf(e)}`);
  }

  say('Saving to device…');
  try {
    await deps.saveRouteOffline(routeNumber, {
      waypoints,
      meta: { name: row.name ?? null, polyline_coords: row.polyline_coords ?? null, tile_bbox: row.tile_bbox },
      osrmResponse: row.osrm_response,
    });
  } catch (e) {
    return fail(`IndexedDB save failed: ${messageOf(e)}`);
  }

  say('Resolving tile server…');
  const { template, detail } = await resolveTileTemplate(settings.tileJsonUrl, { io: env });
  if (!template) console.warn('Tile server unreachable:', detail);
  const tileResult = await cacheTiles(row.tile_bbox, {
    template,
    io: env,
    onProgress: (done, total) => {
      say(`Caching tiles ${done}/${total}`);
      onTiles?.(done, total);
    },
  });
  if (detail) tileResult.detail = detail;

  try {
    await cacheWaypointPhotos(waypoints, { io: env, onProgress: (done, total) => say(`Caching photos ${done}/${total}`) });
  } catch (e) {
    console.warn('Curb photos were not cached:', messageOf(e));
  }

  let rerouteResult = null;
  if (env.invoke) {
    say('Building reroute directions…');
    onGraph?.({ state: 'building' });
    rerouteResult = await buildReroutingGraphInHost(routeNumber, row.tile_bbox, { io: env });
    onGraph?.({ state: rerouteResult.ok ? 'built' : 'failed', ...rerouteResult });
  }

  if (tileResult.storageFull) {
    say('Synced (partial)');
    return { ok: false, reason: tileResult.reason, tileResult, rerouteResult, partial: true };
  }
  if (isPartialTileRun(tileResult)) {
    say('Synced (partial)');
    return { ok: false, reason: partialReason(tileResult), tileResult, rerouteResult, partial: true };
  }
  say('Synced');
  return { ok: true, reason: null, tileResult, rerouteResult, partial: false };
}

export async function getRouteSyncStatus({ routeNumber, deps, io } = {}) {
  if (typeof deps?.getOfflineStatus !== 'function') throw new Error('getRouteSyncStatus: deps.getOfflineStatus required');
  const env = withIo(io);
  const offline = await deps.getOfflineStatus(routeNumber);
  const bbox = (await deps.getTileBboxFromOffline?.(routeNumber)) ?? null;
  const tileStatus = bbox ? await getTileCacheStatus(bbox, TILE_SYNC_ZOOMS, { io: env }) : { cached: 0, total: 0 };
  let hasGraph = false;
  if (env.invoke) {
    try {
      hasGraph = (await env.invoke('has_routing_graph', { routeNumber: Number(routeNumber) })) === true;
    } catch {
      hasGraph = false;
    }
  }
  return buildSyncStatus({ offline, tileStatus, inHost: Boolean(env.invoke), hasGraph });
}
