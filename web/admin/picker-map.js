// The pin-drop map under a waypoint's address editor: one draggable marker;
// a click or a drop moves it, the point is reverse-geocoded and handed to onPick.
import * as L from '../shared/vendor/leaflet.js';
import { SETTINGS } from '../shared/settings.js';
import { usableCoords } from '../shared/geocoding.js';

const maps = new Set();

// Maps whose container left the page are removed, so redraws never pile them up.
function sweep() {
  for (const entry of maps) {
    if (!entry.container.isConnected) {
      entry.map.remove();
      maps.delete(entry);
    }
  }
}

// `pick(lat, lon)` does the reverse geocoding and the caller's work.
export function ensurePickerMap(container, { onPick, lat, lon, home }) {
  sweep();
  const existing = [...maps].find((e) => e.container === container);
  if (existing) {
    existing.onPick = onPick;
    if (usableCoords(lat, lon)) updatePickerMapView(container, lat, lon);
    return existing.map;
  }
  let view = [0, 0, 2];
  if (usableCoords(lat, lon)) view = [Number(lat), Number(lon), 16];
  else if (usableCoords(home?.lat, home?.lon)) view = [Number(home.lat), Number(home.lon), 13];
  const map = L.map(container, { zoomControl: true }).setView([view[0], view[1]], view[2]);
  if (SETTINGS.tileUrl) L.tileLayer(SETTINGS.tileUrl, { subdomains: SETTINGS.tileSubdomains || 'abc', maxZoom: 19 }).addTo(map);
  // A drawn pin: the page tree carries no marker images.
  const icon = L.divIcon({ className: 'picker-pin', html: '<span></span>', iconSize: [26, 26], iconAnchor: [13, 26] });
  const marker = L.marker([view[0], view[1]], { draggable: true, icon }).addTo(map);
  const entry = { container, map, marker, onPick };
  const picked = (latlng) => {
    // A wrapped world gives longitudes beyond ±180; the same place has one within.
    const p = latlng.wrap();
    marker.setLatLng(p);
    if (map.getZoom() < 15) map.setView(p, 15);
    entry.onPick(p.lat, p.lng);
  };
  map.on('click', (e) => picked(e.latlng));
  marker.on('dragend', () => picked(marker.getLatLng()));
  maps.add(entry);
  return map;
}

export function updatePickerMapView(container, lat, lon) {
  const entry = [...maps].find((e) => e.container === container);
  if (!entry || !usableCoords(lat, lon)) return;
  entry.marker.setLatLng([Number(lat), Number(lon)]);
  entry.map.setView([Number(lat), Number(lon)], 16);
}
