// Serving map files from the tile cache the sync fills. The desktop host
// has no service worker, so the map asks for its files through a MapLibre
// protocol handler that answers from this cache; plain browsers use the same
// path, and their service worker the same rules.
import { isGoodResponse } from './tile-list.js';
import { TILE_CACHE_NAME } from './route-sync.js';

export const CACHE_PROTOCOL = 'qbcache';
export const MAX_TILE_CACHE_ITEMS = 8000;
export const OFFLINE_STATUS_TEXT = 'Offline, no cached tile';
const TRIM_CHANCE = 0.01;
const PHOTO_PATH = '/storage/v1/object/public/waypoint-photos/';
const TILE_HOSTS = [/(^|\.)openfreemap\.org$/, /(^|\.)stadiamaps\.com$/, /(^|\.)basemaps\.cartocdn\.com$/, /(^|\.)tile\.openstreetmap\.org$/];

// Requests the cache serves: the tile services and the curb photos, never
// the Google Maps Platform. `extraOrigins` adds the build's own tile service.
export function isTileRequest(url, extraOrigins = []) {
  let u;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (!/^https?:$/.test(u.protocol) || /(^|\.)googleapis\.com$|(^|\.)google\.com$/.test(u.hostname)) return false;
  return TILE_HOSTS.some((re) => re.test(u.hostname)) || u.href.includes(PHOTO_PATH) || extraOrigins.includes(u.origin);
}

export const offlineResponse = () => new Response(null, { status: 504, statusText: OFFLINE_STATUS_TEXT });

// Keeps the newest entries (the end of key order) below the limit.
export async function trimCache(cache, limit = MAX_TILE_CACHE_ITEMS) {
  const keys = await cache.keys();
  for (let i = 0; i < keys.length - limit; i += 1) await cache.delete(keys[i]);
}

// Cache first, then the network (a good answer is stored), else a 504:
// never an empty 200 that would later be stored as a tile.
export async function serveFromTileCache(url, { caches, fetch, signal, random = Math.random } = {}) {
  const cache = caches ? await caches.open(TILE_CACHE_NAME) : null;
  const hit = cache ? await cache.match(url) : null;
  if (hit) return hit;
  let res;
  try {
    res = await fetch(url, signal ? { signal } : undefined);
  } catch (e) {
    if (e?.name === 'AbortError') throw e;
    return offlineResponse();
  }
  if (cache && isGoodResponse(res) && !/text\/html/i.test(res.headers.get('content-type') ?? '')) {
    try {
      await cache.put(url, res.clone());
      if (random() < TRIM_CHANCE) await trimCache(cache);
    } catch (e) {
      console.warn('A map file was not cached:', e?.message ?? e);
    }
  }
  return res;
}

// "qbcache://https://host/path" ↔ "https://host/path".
export const throughCache = (url) => (typeof url === 'string' && /^https?:\/\//.test(url) ? `${CACHE_PROTOCOL}://${url}` : url);
export const fromCacheUrl = (url) => String(url).slice(CACHE_PROTOCOL.length + 3);

// The style's sources, sprite and glyphs asked for through the handler.
export function styleThroughCache(style) {
  const out = { ...style, sources: {} };
  if (style.sprite) out.sprite = throughCache(style.sprite);
  if (style.glyphs) out.glyphs = throughCache(style.glyphs);
  for (const [id, source] of Object.entries(style.sources ?? {})) {
    const copy = { ...source };
    if (copy.url) copy.url = throughCache(copy.url);
    if (Array.isArray(copy.tiles)) copy.tiles = copy.tiles.map(throughCache);
    out.sources[id] = copy;
  }
  return out;
}

// A TileJSON's tile addresses go through the handler too.
function tileJsonThroughCache(doc) {
  return doc && Array.isArray(doc.tiles) ? { ...doc, tiles: doc.tiles.map(throughCache) } : doc;
}

// The MapLibre protocol handler. A miss everywhere rejects, so the map
// leaves that tile empty and keeps drawing the rest.
export function tileProtocolHandler({ caches, fetch }) {
  return async (params, abortController) => {
    const url = fromCacheUrl(params.url);
    const res = await serveFromTileCache(url, { caches, fetch, signal: abortController?.signal });
    if (!res.ok) throw new Error(`${res.status} ${res.statusText || 'map file unavailable'}: ${url}`);
    if (params.type === 'json') return { data: tileJsonThroughCache(await res.json()) };
    if (params.type === 'string') return { data: await res.text() };
    return { data: await res.arrayBuffer() };
  };
}

export function registerTileProtocol(maplibregl, io = { caches: globalThis.caches ?? null, fetch: globalThis.fetch.bind(globalThis) }) {
  maplibregl.addProtocol(CACHE_PROTOCOL, tileProtocolHandler(io));
}
