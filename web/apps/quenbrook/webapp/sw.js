// The driver app's service worker (plain browsers; the desktop host has
// none): tile requests answered by the same cache rules as the map's
// protocol handler, and a precache of a route's map files on request.
import { isTileRequest, serveFromTileCache, trimCache } from '../../../shared/tile-cache.js';
import { storeAll, TILE_CACHE_NAME } from '../../../shared/route-sync.js';
import { SETTINGS } from '../../../shared/settings.js';
import { tileServiceRoot } from '../../../shared/map-style.js';

const ASSET_CACHE_NAME = 'quenbrook-assets-v1';
const ownTileOrigin = tileServiceRoot(SETTINGS.mapStyleUrl);

self.addEventListener('install', () => self.skipWaiting());

// Caches of earlier versions may hold empty tiles: only the current two stay.
self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) if (name !== TILE_CACHE_NAME && name !== ASSET_CACHE_NAME) await caches.delete(name);
      await self.clients.claim();
    })(),
  );
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || !isTileRequest(request.url, ownTileOrigin ? [ownTileOrigin] : [])) return;
  event.respondWith(serveFromTileCache(request.url, { caches, fetch: (url, init) => fetch(url, init) }));
});

async function broadcast(message) {
  for (const client of await self.clients.matchAll({ includeUncontrolled: true })) client.postMessage(message);
}

self.addEventListener('message', (event) => {
  if (event.data?.type !== 'PRECACHE_TILES' || !Array.isArray(event.data.urls)) return;
  const urls = event.data.urls.filter((u) => typeof u === 'string' && isTileRequest(u, ownTileOrigin ? [ownTileOrigin] : []));
  event.waitUntil(
    (async () => {
      const cache = await caches.open(TILE_CACHE_NAME);
      // Every address counts as done, fetched or not: the page only shows a bar.
      const run = await storeAll(urls, { cache, io: { fetch: (url, init) => fetch(url, init) }, onBatch: (r) => broadcast({ type: 'PRECACHE_PROGRESS', done: r.done + r.failed, total: r.total }), keepFailures: 0 });
      await trimCache(cache);
      await broadcast({ type: 'PRECACHE_DONE', total: run.total, cached: run.done + run.failed });
    })(),
  );
});
