// Map geometry of run reports (stop numbering, bounds, the Web-Mercator
// viewport, tiles, the scale bar) and the trail map image for the PDF.
// Everything is pure except renderTripPathMapDataUrl, which draws on a canvas.

import { METERS_PER_MILE, MILES_PER_METER, colorForTruck, drawablePathSegments } from './reporting.js';

export const TILE_SIZE = 256;
export const SCALE_BAR_MILES = Object.freeze([0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500]);
export const MAP_BACKGROUND = '#e8e4dc';

export function hasMapCoords(point) {
  const lat = point?.lat;
  const lon = point?.lon;
  return Number.isFinite(lat) && Number.isFinite(lon) && !(lat === 0 && lon === 0);
}

export function boundsForPoints(points) {
  let minLat = Infinity;
  let maxLat = -Infinity;
  let minLon = Infinity;
  let maxLon = -Infinity;
  for (const p of Array.isArray(points) ? points : []) {
    if (!hasMapCoords(p)) continue;
    minLat = Math.min(minLat, p.lat);
    maxLat = Math.max(maxLat, p.lat);
    minLon = Math.min(minLon, p.lon);
    maxLon = Math.max(maxLon, p.lon);
  }
  if (minLat === Infinity) return { minLat: 0, maxLat: 0, minLon: 0, maxLon: 0 };
  return { minLat, maxLat, minLon, maxLon };
}

export function padBounds(bounds, { latRatio = 0.1, lonRatio = 0.1, minPad = 0.0008 } = {}) {
  const latPad = Math.max((bounds.maxLat - bounds.minLat) * latRatio, minPad);
  const lonPad = Math.max((bounds.maxLon - bounds.minLon) * lonRatio, minPad);
  return {
    minLat: bounds.minLat - latPad,
    maxLat: bounds.maxLat + latPad,
    minLon: bounds.minLon - lonPad,
    maxLon: bounds.maxLon + lonPad,
  };
}

export function collectMapPoints(fixes, waypoints) {
  const withCoords = (list) => (Array.isArray(list) ? list.filter(hasMapCoords) : []);
  return [...withCoords(fixes), ...withCoords(waypoints)];
}

// Home is "H"; customer stops are numbered 1, 2, … counting only those that
// can be drawn, so the numbers match the pins on the map.
export function labelRouteStops(routeStops) {
  const labelled = [];
  let n = 0;
  for (const stop of Array.isArray(routeStops) ? routeStops : []) {
    if (!hasMapCoords(stop)) continue;
    const isHome = Boolean(stop.is_home || stop.isHome);
    const label = typeof stop.label === 'string' ? stop.label.trim() : '';
    labelled.push({
      waypointId: stop.id,
      lat: stop.lat,
      lon: stop.lon,
      label: isHome ? 'H' : String((n += 1)),
      isHome,
      name: label || stop.address || '',
    });
  }
  return labelled;
}

export function lonLatToWorldPx(lon, lat, zoom) {
  const size = TILE_SIZE * 2 ** zoom;
  const sin = Math.sin((lat * Math.PI) / 180);
  return {
    x: ((lon + 180) / 360) * size,
    y: (0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI)) * size,
  };
}

export function metersPerPixelAtLat(lat, zoom) {
  return (156543.03392 * Math.cos((lat * Math.PI) / 180)) / 2 ** zoom;
}

function worldRect(bounds, zoom) {
  const nw = lonLatToWorldPx(bounds.minLon, bounds.maxLat, zoom);
  const se = lonLatToWorldPx(bounds.maxLon, bounds.minLat, zoom);
  return { nw, width: se.x - nw.x, height: se.y - nw.y };
}

export function chooseMercatorZoom(bounds, width, height, padding = 16) {
  for (let zoom = 18; zoom >= 5; zoom -= 1) {
    const rect = worldRect(bounds, zoom);
    if (rect.width <= width - 2 * padding && rect.height <= height - 2 * padding) return zoom;
  }
  return 5;
}

export function mercatorViewport(bounds, width, height, padding = 16) {
  const zoom = chooseMercatorZoom(bounds, width, height, padding);
  const rect = worldRect(bounds, zoom);
  const worldW = Math.max(1, rect.width);
  const worldH = Math.max(1, rect.height);
  const drawW = width - 2 * padding;
  const drawH = height - 2 * padding;
  // One scale for both axes: the area is enlarged uniformly, never stretched.
  const fitScale = Math.min(drawW / worldW, drawH / worldH);
  const centreLat = (bounds.minLat + bounds.maxLat) / 2;
  return {
    zoom,
    nw: rect.nw,
    worldW,
    worldH,
    fitScale,
    offsetX: padding + (drawW - worldW * fitScale) / 2,
    offsetY: padding + (drawH - worldH * fitScale) / 2,
    metersPerPixel: metersPerPixelAtLat(centreLat, zoom) / fitScale,
  };
}

export function projectLatLonMercator(lat, lon, viewport) {
  const w = lonLatToWorldPx(lon, lat, viewport.zoom);
  return {
    x: viewport.offsetX + (w.x - viewport.nw.x) * viewport.fitScale,
    y: viewport.offsetY + (w.y - viewport.nw.y) * viewport.fitScale,
  };
}

export function tileRangeForViewport(viewport) {
  const { nw, worldW, worldH, zoom } = viewport;
  return {
    zoom,
    minX: Math.floor(nw.x / TILE_SIZE),
    maxX: Math.floor((nw.x + worldW) / TILE_SIZE),
    minY: Math.floor(nw.y / TILE_SIZE),
    maxY: Math.floor((nw.y + worldH) / TILE_SIZE),
  };
}

export function tileDrawRect(tx, ty, viewport) {
  const size = TILE_SIZE * viewport.fitScale;
  return {
    x: viewport.offsetX + (tx * TILE_SIZE - viewport.nw.x) * viewport.fitScale,
    y: viewport.offsetY + (ty * TILE_SIZE - viewport.nw.y) * viewport.fitScale,
    width: size,
    height: size,
  };
}

export function pickScaleBarMiles(metersPerPixel, targetPx = 100) {
  const limit = 1.25 * metersPerPixel * targetPx * MILES_PER_METER;
  let best = SCALE_BAR_MILES[0];
  for (const miles of SCALE_BAR_MILES) if (miles <= limit) best = miles;
  return best;
}

export function formatScaleBarLabel(miles) {
  if (miles >= 1) return `${Number.isInteger(miles) ? miles : miles.toFixed(1)} mi`;
  return `${Math.round(miles * 5280)} ft`;
}

// The tile service is a build setting. settings.js is generated at build
// time, so it is loaded only when a map is drawn: the pure functions above
// import without it.
async function tileSettings() {
  const { SETTINGS } = await import('./settings.js');
  return SETTINGS;
}

// A tile server that accepts the connection and never answers must not hang
// the export: each tile gets a time-out, and all tiles together at most three.
export const TILE_TIMEOUT_MS = 4000;

function loadTileImage(src, timeoutMs) {
  return new Promise((resolve) => {
    const img = new Image();
    const timer = setTimeout(() => {
      img.onload = img.onerror = null;
      img.src = '';
      resolve(null);
    }, timeoutMs);
    const settle = (value) => {
      clearTimeout(timer);
      resolve(value);
    };
    // CORS loading keeps the canvas exportable; a tile served without CORS
    // fails here and is painted as background instead of tainting it.
    img.crossOrigin = 'anonymous';
    img.onload = () => settle(img);
    img.onerror = () => settle(null);
    img.src = src;
  });
}

export function tileUrlFor(template, subdomains, index, zoom, x, y) {
  const hosts = subdomains && subdomains.length ? subdomains : [''];
  return template
    .replace('{s}', hosts[index % hosts.length])
    .replace('{z}', String(zoom))
    .replace('{x}', String(x))
    .replace('{y}', String(y));
}

function circle(ctx, x, y, radius, fill, stroke, lineWidth) {
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, 2 * Math.PI);
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.lineWidth = lineWidth;
  ctx.strokeStyle = stroke;
  ctx.stroke();
}

export async function renderTripPathMapDataUrl(fixes, {
  truckId,
  isSimulation = false,
  routeWaypoints = [],
  servicedWaypointIds = [],
  width = 1200,
  height = 420,
  tileUrl,
  tileSubdomains,
  tileTimeoutMs = TILE_TIMEOUT_MS,
} = {}) {
  if (typeof document === 'undefined') return null;
  const segments = drawablePathSegments(fixes, { isSimulation });
  if (segments.length === 0) return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;

  const stops = labelRouteStops(routeWaypoints);
  const serviced = new Set([...(servicedWaypointIds ?? [])].map(String));
  const bounds = padBounds(boundsForPoints([...segments.flat(), ...stops]));
  const viewport = mercatorViewport(bounds, width, height, 16);
  const project = (p) => projectLatLonMercator(p.lat, p.lon, viewport);

  ctx.fillStyle = MAP_BACKGROUND;
  ctx.fillRect(0, 0, width, height);

  const settings = tileUrl === undefined || tileSubdomains === undefined ? await tileSettings() : null;
  const template = tileUrl ?? settings.tileUrl;
  const hosts = tileSubdomains ?? settings.tileSubdomains;
  const range = tileRangeForViewport(viewport);
  let tileIndex = 0;
  const tilesDeadline = Date.now() + 3 * tileTimeoutMs;
  for (let ty = range.minY; ty <= range.maxY; ty += 1) {
    for (let tx = range.minX; tx <= range.maxX; tx += 1) {
      const left = tilesDeadline - Date.now();
      const img = left > 0
        ? await loadTileImage(tileUrlFor(template, hosts, tileIndex, range.zoom, tx, ty), Math.min(tileTimeoutMs, left))
        : null;
      tileIndex += 1;
      const r = tileDrawRect(tx, ty, viewport);
      if (img) {
        ctx.drawImage(img, r.x, r.y, r.width, r.height);
      } else {
        ctx.fillStyle = MAP_BACKGROUND;
        ctx.fillRect(r.x, r.y, r.width, r.height);
      }
    }
  }

  ctx.save();
  ctx.strokeStyle = colorForTruck(truckId);
  ctx.lineWidth = Math.max(3, width / 220);
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  ctx.globalAlpha = 0.9;
  for (const segment of segments) {
    ctx.beginPath();
    segment.forEach((p, i) => {
      const { x, y } = project(p);
      if (i === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    });
    ctx.stroke();
  }
  ctx.restore();

  ctx.font = 'bold 10px sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (const stop of stops) {
    const { x, y } = project(stop);
    const done = serviced.has(String(stop.waypointId));
    circle(ctx, x, y, 11, done ? '#1d4ed8' : '#ffffff', done ? '#1e3a8a' : '#64748b', 1.5);
    ctx.fillStyle = done ? '#ffffff' : '#111827';
    ctx.fillText(stop.label, x, y + 0.5);
  }

  const start = project(segments[0][0]);
  const lastSegment = segments[segments.length - 1];
  const end = project(lastSegment[lastSegment.length - 1]);
  circle(ctx, start.x, start.y, 7, '#22c55e', '#ffffff', 1.5);
  circle(ctx, end.x, end.y, 7, '#ef4444', '#ffffff', 1.5);

  const miles = pickScaleBarMiles(viewport.metersPerPixel, 90);
  const barPx = (miles * METERS_PER_MILE) / viewport.metersPerPixel;
  const right = width - 12;
  const left = right - barPx;
  const lineY = height - 22;
  ctx.strokeStyle = '#111827';
  ctx.fillStyle = '#111827';
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.moveTo(left, lineY);
  ctx.lineTo(right, lineY);
  for (const x of [left, right]) {
    ctx.moveTo(x, lineY - 4);
    ctx.lineTo(x, lineY + 4);
  }
  ctx.stroke();
  ctx.font = '10px sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'bottom';
  ctx.fillText(formatScaleBarLabel(miles), (left + right) / 2, lineY - 5);

  return canvas.toDataURL('image/jpeg', 0.92);
}
