// Which map resources a route's area needs offline: the vector tiles of its
// box over the synced zooms (slippy-map numbering), then the style, TileJSON,
// sprites and the glyph ranges the labels use, all on the tile service.

export const TILE_SYNC_ZOOMS = Object.freeze([8, 9, 10, 11, 12, 13, 14]);

const SERVICE_PATHS = Object.freeze([
  '/styles/bright',
  '/planet',
  '/sprites/ofm_f384/ofm.json',
  '/sprites/ofm_f384/ofm.png',
  '/sprites/ofm_f384/ofm@2x.json',
  '/sprites/ofm_f384/ofm@2x.png',
  '/fonts/Noto Sans Regular/0-255.pbf',
  '/fonts/Noto Sans Regular/256-511.pbf',
]);

// Column and row of the tile holding a point; the edges of the world stay
// on its first and last tile.
export function lonLatToTile(lon, lat, z) {
  const n = 2 ** z;
  const phi = (lat * Math.PI) / 180;
  const x = Math.floor(((lon + 180) / 360) * n);
  const y = Math.floor(((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * n);
  const clamp = (v) => Math.min(n - 1, Math.max(0, v));
  return { x: clamp(x), y: clamp(y) };
}

export function isTileBox(bbox) {
  return Boolean(bbox) && ['west', 'south', 'east', 'north'].every((k) => Number.isFinite(Number(bbox[k])));
}

// The tile ranges of a box at one zoom, both ends inclusive.
export function tileRange(bbox, z) {
  const nw = lonLatToTile(Number(bbox.west), Number(bbox.north), z);
  const se = lonLatToTile(Number(bbox.east), Number(bbox.south), z);
  return { z, x0: nw.x, x1: se.x, y0: nw.y, y1: se.y };
}

export function countTiles(bbox, zooms = TILE_SYNC_ZOOMS) {
  if (!isTileBox(bbox)) return 0;
  let total = 0;
  for (const z of zooms) {
    const r = tileRange(bbox, z);
    total += Math.max(0, r.x1 - r.x0 + 1) * Math.max(0, r.y1 - r.y0 + 1);
  }
  return total;
}

// Calls fn(z, x, y) for every tile of the box, zoom by zoom, x then y.
export function forEachTile(bbox, zooms, fn) {
  if (!isTileBox(bbox)) return;
  for (const z of zooms) {
    const r = tileRange(bbox, z);
    for (let x = r.x0; x <= r.x1; x += 1) for (let y = r.y0; y <= r.y1; y += 1) fn(z, x, y);
  }
}

export function tileServiceOrigin(template) {
  try {
    return new URL(String(template).replace(/\{[zxy]\}/g, '0')).origin;
  } catch {
    return '';
  }
}

// Every resource to cache for the box; the service's own files come from
// the origin of the tile template.
export function buildTileUrlList(bbox, template) {
  const urls = [];
  forEachTile(bbox, TILE_SYNC_ZOOMS, (z, x, y) => {
    urls.push(template.replace('{z}', z).replace('{x}', x).replace('{y}', y));
  });
  const origin = tileServiceOrigin(template);
  if (origin) for (const path of SERVICE_PATHS) urls.push(origin + path);
  return urls;
}

// "/z/x/y.pbf" of a cached vector-tile address, or null.
export function tileKeyOf(url) {
  const m = String(url).match(/\/(\d+)\/(\d+)\/(\d+)\.pbf(?:$|[?#])/);
  return m ? `/${m[1]}/${m[2]}/${m[3]}.pbf` : null;
}

// Worth caching: an ok status with a body (a 204 or an empty 200 would be
// served later as a blank tile).
export function isGoodResponse(response) {
  return Boolean(response?.ok) && response.status !== 204 && response.headers?.get?.('content-length') !== '0';
}

// A route line's box, grown by `margin` degrees on every side; null when
// the line has no coordinates.
export function lineBox(coordinates, margin) {
  let box = null;
  for (const c of Array.isArray(coordinates) ? coordinates : []) {
    const [lon, lat] = Array.isArray(c) ? c : [];
    if (!Number.isFinite(lon) || !Number.isFinite(lat)) continue;
    if (!box) box = { west: lon, south: lat, east: lon, north: lat };
    else box = { west: Math.min(box.west, lon), south: Math.min(box.south, lat), east: Math.max(box.east, lon), north: Math.max(box.north, lat) };
  }
  return box && growBox(box, margin);
}

export const growBox = (bbox, margin) => ({
  west: Number(bbox.west) - margin,
  south: Number(bbox.south) - margin,
  east: Number(bbox.east) + margin,
  north: Number(bbox.north) + margin,
});
