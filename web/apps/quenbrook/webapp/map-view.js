// The map: style, route and arrival sources, stop markers, the truck arrow
// and the camera that follows the truck from behind.
import { SETTINGS } from '../../../shared/settings.js';
import { prepareStyle, tileServiceRoot } from '../../../shared/map-style.js';
import { registerTileProtocol, styleThroughCache } from '../../../shared/tile-cache.js';
import { ROUTE_COLOR, followPadding, hasCoords, targetArrayIndex } from '../../../shared/driver-stops.js';
import { IS_SIMULATION, state, $ } from './state.js';
import { addStopMarkerLayer, drawStopMarkers, paintStopTarget, stopMarkerAt } from './stop-markers.js';

export const AUTO_ZOOM_LEVEL = 17;
export const ROUTE_LINE_WIDTH_SOLID = 9;
export const ROUTE_LINE_WIDTH_DASHED = 6;
export const ROUTE_LINE_DASH_PX = [3.75, 3.75];
const ROUTE_SOURCES = ['route-current', 'route-remainder', 'offline-current', 'offline-remainder'];
const INTERACTIONS = ['dragPan', 'scrollZoom', 'doubleClickZoom', 'touchZoomRotate', 'keyboard', 'dragRotate', 'touchPitch'];
const MANUAL_ON = ['dragPan', 'scrollZoom', 'doubleClickZoom', 'touchZoomRotate', 'keyboard'];

export const view = {
  map: null,
  loaded: false,
  mapViewMode: 'auto',
  targetBearing: 0,
  initialFramingDone: false,
  truck: null,
  truckOnMap: false,
  tileErrorLogged: false,
};

const emptyLine = () => ({ type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates: [] } });

function isDark() {
  return document.documentElement.getAttribute('data-theme') === 'dark';
}

async function loadStyle() {
  const response = await fetch('./vendor/map-style-bright.json');
  const doc = await response.json();
  return styleThroughCache(prepareStyle(doc, { tileRoot: tileServiceRoot(SETTINGS.mapStyleUrl), dark: isDark() }));
}

function addRouteLayers(map) {
  for (const id of ROUTE_SOURCES) map.addSource(id, { type: 'geojson', data: emptyLine() });
  map.addSource('arrival-radius', { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
  const line = (id, solid) => ({
    id,
    type: 'line',
    source: id,
    layout: { 'line-cap': 'round', 'line-join': 'round' },
    paint: solid
      ? { 'line-color': ROUTE_COLOR, 'line-width': ROUTE_LINE_WIDTH_SOLID, 'line-opacity': 1 }
      : { 'line-color': ROUTE_COLOR, 'line-width': ROUTE_LINE_WIDTH_DASHED, 'line-opacity': 0.28, 'line-dasharray': ROUTE_LINE_DASH_PX },
  });
  map.addLayer(line('route-remainder', false));
  map.addLayer(line('offline-remainder', false));
  map.addLayer(line('route-current', true));
  map.addLayer(line('offline-current', true));
  map.addLayer({ id: 'arrival-radius-fill', type: 'fill', source: 'arrival-radius', paint: { 'fill-color': '#00ff88', 'fill-opacity': 0.1 } });
  map.addLayer({
    id: 'arrival-radius-outline',
    type: 'line',
    source: 'arrival-radius',
    paint: { 'line-color': '#00ff88', 'line-width': 2, 'line-opacity': 0.6, 'line-dasharray': [2, 2] },
  });
  addStopMarkerLayer(map);
}

function truckElement() {
  const el = document.createElement('div');
  el.className = 'truck-marker';
  el.innerHTML =
    '<span class="truck-pulse"></span>' +
    `<svg width="40" height="48" viewBox="0 0 40 48" aria-hidden="true"><path d="M20 3 L37 44 L20 34 L3 44 Z" fill="${ROUTE_COLOR}" stroke="#fff" stroke-width="2.5" stroke-linejoin="round"/></svg>`;
  return el;
}

// `onStopTap(recordIndex)` for a tap on a stop marker, `onMapTap()` elsewhere.
export async function createMapView({ onMapTap, onStopTap }) {
  const maplibregl = window.maplibregl;
  if (!maplibregl) throw new Error('The map library did not load.');
  registerTileProtocol(maplibregl);
  let style;
  try {
    style = await loadStyle();
  } catch (e) {
    console.warn('Map style unavailable, drawing without a base map:', e);
    style = { version: 8, sources: {}, layers: [{ id: 'background', type: 'background', paint: { 'background-color': isDark() ? '#07111f' : '#f8f4f0' } }] };
  }
  const options = { container: 'map', style, center: [-95, 39], zoom: 3, bearing: 0, pitch: 0, attributionControl: { compact: true } };
  for (const name of INTERACTIONS) options[name] = false;
  const map = new maplibregl.Map(options);
  view.map = map;
  // Tests and the host's test build read what the map draws through it.
  window.__quenbrookMap = map;
  map.on('load', () => {
    addRouteLayers(map);
    view.loaded = true;
    _rebuildWaypointMarkers();
    document.dispatchEvent(new CustomEvent('quenbrook-map-loaded'));
  });
  // A failing tile service leaves the route, stops and truck on a plain map.
  map.on('error', (event) => {
    if (view.tileErrorLogged) return;
    view.tileErrorLogged = true;
    console.warn('Map data failed to load (the route is still drawn):', event?.error?.message ?? event);
  });
  map.on('click', (event) => {
    const stop = stopMarkerAt(map, event.point);
    if (stop === null) onMapTap?.();
    else onStopTap?.(stop);
  });
  view.truck = new maplibregl.Marker({ element: truckElement(), anchor: 'center', rotationAlignment: 'map', pitchAlignment: 'viewport' });
  startRotationLoop();
  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (state.userLatLng) setFollowView(...state.userLatLng);
    }, 120);
  });
  return map;
}

export function setRouteSourceCoords(sourceId, latLngCoords) {
  if (!view.loaded) return;
  view.map.getSource(sourceId)?.setData({
    type: 'Feature',
    properties: {},
    geometry: { type: 'LineString', coordinates: latLngCoords.map(([lat, lon]) => [lon, lat]) },
  });
}

export function clearRouteSource(sourceId) {
  if (!view.loaded) return;
  view.map.getSource(sourceId)?.setData(emptyLine());
}

export const clearAllRouteSources = () => ROUTE_SOURCES.forEach(clearRouteSource);

export function setRemainderOpacity() {
  if (!view.loaded) return;
  for (const id of ['route-remainder', 'offline-remainder']) view.map.setPaintProperty(id, 'line-opacity', 0.28);
}

// The record drawn as the target, so a position that changes nothing redraws nothing.
let paintedTarget = null;

export function _rebuildWaypointMarkers() {
  paintedTarget = targetArrayIndex(state.waypoints.length, state.currentStopIndex);
  if (view.loaded) drawStopMarkers(view.map, state.waypoints, paintedTarget);
}

export function updateMarkerOpacity() {
  const target = targetArrayIndex(state.waypoints.length, state.currentStopIndex);
  if (target === paintedTarget) return;
  paintedTarget = target;
  if (view.loaded) paintStopTarget(view.map, state.waypoints, target);
}

// Read on resize only: reading it after the readouts changed would force a
// layout of the whole page on every position.
let viewportHeight = window.innerHeight;
window.addEventListener('resize', () => {
  viewportHeight = window.innerHeight;
});

export function setFollowView(lat, lon) {
  if (view.mapViewMode !== 'auto' || !view.map) return;
  const padding = followPadding(viewportHeight);
  try {
    view.map.jumpTo({ center: [lon, lat], zoom: AUTO_ZOOM_LEVEL, padding });
  } catch {
    view.map.jumpTo({ center: [lon, lat], zoom: AUTO_ZOOM_LEVEL });
  }
}

export function centerOnHomeOrGps({ force = false } = {}) {
  if (!view.map || (view.initialFramingDone && !force)) return;
  const home = state.waypoints.find((w) => w.isHome) ?? state.waypoints[0];
  const at = state.userLatLng ?? (home && hasCoords(home) ? [home.lat, home.lon] : null);
  if (!at) return;
  view.initialFramingDone = true;
  view.map.jumpTo({ center: [at[1], at[0]], zoom: AUTO_ZOOM_LEVEL, padding: { top: 0, bottom: 0, left: 0, right: 0 } });
}

// Jump to a stored home before the route has loaded; no framing is used up.
export function frameStoredHome(lat, lon) {
  if (!view.map || view.initialFramingDone || state.userLatLng) return;
  view.map.jumpTo({ center: [lon, lat], zoom: AUTO_ZOOM_LEVEL });
}

export function fitRouteBounds(bounds) {
  if (!view.map || !bounds) return;
  try {
    // The directions bar lies over the top of the map.
    const bar = $('directions-bar');
    const top = bar && !bar.hidden ? bar.offsetHeight : 0;
    view.map.fitBounds(bounds, { padding: { top: 50 + top, bottom: 50, left: 50, right: 50 }, animate: false });
  } catch (e) {
    console.warn('Could not frame the route:', e);
  }
}

export function setDrivePerspective(on) {
  view.map?.setPitch(on ? 45 : 0);
}

export function setMapViewMode(mode) {
  view.mapViewMode = mode;
  const map = view.map;
  const button = $('map-view-toggle');
  button.textContent = mode === 'auto' ? 'AUTO' : 'MANUAL';
  button.classList.toggle('manual-active', mode === 'manual');
  if (!map) return;
  if (mode === 'manual') {
    map.setBearing(0);
    map.setPadding({ top: 0, bottom: 0, left: 0, right: 0 });
    map.setPitch(0);
    for (const name of MANUAL_ON) map[name].enable();
  } else {
    for (const name of INTERACTIONS) map[name].disable();
    setDrivePerspective(!(IS_SIMULATION && !state.autoDriveRunning));
    if (state.userLatLng) setFollowView(...state.userLatLng);
  }
}

export function placeTruck(lat, lon, heading) {
  if (!view.map || !view.truck) return;
  view.truck.setLngLat([lon, lat]);
  if (Number.isFinite(heading)) view.truck.setRotation(heading);
  if (!view.truckOnMap) {
    view.truck.addTo(view.map);
    view.truckOnMap = true;
  }
}

function startRotationLoop() {
  const step = () => {
    const map = view.map;
    if (map && view.mapViewMode === 'auto') {
      const current = map.getBearing();
      const diff = ((((view.targetBearing - current) % 360) + 540) % 360) - 180;
      if (Math.abs(diff) > 0.05) map.setBearing(current + diff * 0.15);
    }
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}
