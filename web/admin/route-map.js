// The route editor's map: numbered stop markers, home, and the road line
// from the OSRM route service (straight dashed legs when it cannot answer).
import * as L from '../shared/vendor/leaflet.js';
import { SETTINGS } from '../shared/settings.js';
import { escapeHtml } from '../shared/html.js';
import { HOME_COLOR, ROUTE_LINE_COLOR, DEFAULT_MAP_CENTER, routeLinePoints, osrmRouteUrl } from './routes-model.js';

const REDRAW_DELAY_MS = 120;

function chipIcon(text, background) {
  return L.divIcon({
    className: 'map-chip',
    html: `<span style="background:${escapeHtml(background)}">${escapeHtml(text)}</span>`,
    iconSize: [22, 22],
    iconAnchor: [11, 11],
  });
}

export function createRouteMap({ onStopClick }) {
  let map = null;
  let layer = null;
  let timer = null;
  let drawn = 0; // which draw an OSRM answer belongs to
  let drawnKey = null; // what the current drawing shows; an unchanged view is not redrawn

  function ensure(container, home) {
    if (map && map.getContainer() === container) return;
    map?.remove();
    const center = Number.isFinite(Number(home?.lat)) && home?.lat !== null && Number.isFinite(Number(home?.lon)) && home?.lon !== null
      ? [Number(home.lat), Number(home.lon)] : DEFAULT_MAP_CENTER;
    map = L.map(container, { zoomControl: true }).setView(center, 13);
    if (SETTINGS.tileUrl) {
      L.tileLayer(SETTINGS.tileUrl, { subdomains: SETTINGS.tileSubdomains || 'abc', maxZoom: 20 }).addTo(map);
    }
    layer = L.layerGroup().addTo(map);
  }

  async function drawLine(points, seq, routeNumber, isCurrent) {
    const dashed = () => L.polyline(points, { color: ROUTE_LINE_COLOR, weight: 4, opacity: 0.5, dashArray: '8,8' }).addTo(layer);
    if (!SETTINGS.osrmUrl) {
      dashed();
      return;
    }
    let answer;
    try {
      const res = await fetch(osrmRouteUrl(SETTINGS.osrmUrl, points));
      answer = await res.json();
    } catch (e) {
      if (seq === drawn && isCurrent(routeNumber)) dashed();
      return;
    }
    // An answer for a route no longer open, or for an older drawing, is dropped.
    if (seq !== drawn || !isCurrent(routeNumber)) return;
    const geometry = answer?.code === 'Ok' ? answer.routes?.[0]?.geometry : null;
    if (!geometry?.coordinates?.length) return;
    L.polyline(geometry.coordinates.map(([lon, lat]) => [lat, lon]), {
      color: ROUTE_LINE_COLOR, weight: 5, opacity: 0.85, lineCap: 'round', lineJoin: 'round',
    }).addTo(layer);
  }

  function draw({ container, home, stops, routeNumber, isCurrent }) {
    const key = JSON.stringify([routeNumber, home?.name, home?.lat, home?.lon,
      stops.map((s) => [s.id, s.number, s.lat, s.lon, s.background, s.label, s.address])]);
    if (map && map.getContainer() === container && key === drawnKey) return;
    ensure(container, home);
    drawnKey = key;
    map.invalidateSize();
    layer.clearLayers();
    const seq = ++drawn;
    const bounds = [];
    const homeOk = home && home.lat !== null && home.lon !== null && Number.isFinite(Number(home.lat)) && Number.isFinite(Number(home.lon));
    if (homeOk) {
      L.marker([home.lat, home.lon], { icon: chipIcon('H', HOME_COLOR) })
        .bindTooltip(escapeHtml(home.name || 'Home')).addTo(layer);
      bounds.push([home.lat, home.lon]);
    }
    for (const stop of stops) {
      if (stop.lat === null || stop.lon === null || !Number.isFinite(Number(stop.lat)) || !Number.isFinite(Number(stop.lon))) continue;
      if (Number(stop.lat) === 0 && Number(stop.lon) === 0) continue;
      L.marker([stop.lat, stop.lon], { icon: chipIcon(stop.number ?? '–', stop.background) })
        .bindTooltip(escapeHtml(stop.label || stop.address || 'Stop'))
        .on('click', () => onStopClick(stop.id))
        .addTo(layer);
      bounds.push([stop.lat, stop.lon]);
    }
    if (bounds.length) map.fitBounds(L.latLngBounds(bounds).pad(0.15), { maxZoom: 17 });
    const points = routeLinePoints(home, stops);
    if (points.length) drawLine(points, seq, routeNumber, isCurrent);
  }

  return {
    // Redrawn shortly after each editor render, so typing does not redraw on every key.
    schedule(getView) {
      clearTimeout(timer);
      timer = setTimeout(() => {
        const view = getView();
        if (view) draw(view);
      }, REDRAW_DELAY_MS);
    },
    close() {
      clearTimeout(timer);
      drawn += 1;
      map?.remove();
      map = null;
      layer = null;
      drawnKey = null;
    },
  };
}
