// The opened run's map (Leaflet): the kept trail segments as a faint ghost
// trail, start and end circles, numbered route stops, and stop focusing.
import * as L from '../shared/vendor/leaflet.js';
import { SETTINGS } from '../shared/settings.js';
import { escapeHtml } from '../shared/html.js';
import { colorForTruck } from '../shared/reporting.js';
import { labelRouteStops } from '../shared/report-map.js';
import { formatTime } from './reports-model.js';

function pinIcon(label, serviced, selected) {
  const cls = `report-pin${serviced ? ' serviced' : ''}${selected ? ' selected' : ''}`;
  return L.divIcon({ className: 'report-pin-wrap', html: `<span class="${cls}">${escapeHtml(label)}</span>`, iconSize: [28, 28], iconAnchor: [14, 14] });
}

// `segments` are the kept trail segments; `onServicedClick(waypointId)`
// runs when a serviced stop's pin is clicked.
export function createReportMapView(container, report, segments, { onServicedClick }) {
  const map = L.map(container, { zoomControl: true });
  if (SETTINGS.tileUrl) {
    L.tileLayer(SETTINGS.tileUrl, { subdomains: SETTINGS.tileSubdomains || 'abc', maxZoom: 19 }).addTo(map);
  }
  L.control.scale({ position: 'bottomright', imperial: true, metric: false }).addTo(map);
  const color = colorForTruck(report.run.truck_id);
  for (const segment of segments) {
    L.polyline(segment.map((p) => [p.lat, p.lon]), { color, weight: 3, opacity: 0.28 }).addTo(map);
  }
  const truck = escapeHtml(report.truckName);
  if (segments.length) {
    const first = segments[0][0];
    const lastSegment = segments[segments.length - 1];
    const last = lastSegment[lastSegment.length - 1];
    L.circleMarker([first.lat, first.lon], { radius: 6, color: '#22c55e', fillColor: '#22c55e', fillOpacity: 1 })
      .bindPopup(`<strong>${truck}</strong><br>Start: ${escapeHtml(formatTime(first.recorded_at))}`).addTo(map);
    L.circleMarker([last.lat, last.lon], { radius: 6, color: '#ef4444', fillColor: '#ef4444', fillOpacity: 1 })
      .bindPopup(`<strong>${truck}</strong><br>End: ${escapeHtml(formatTime(last.recorded_at))}`).addTo(map);
  }

  const servicedAt = new Map();
  for (const stop of report.stops) if (stop.waypointId && !servicedAt.has(stop.waypointId)) servicedAt.set(stop.waypointId, stop);
  const pins = new Map();
  let selected = null;
  for (const stop of labelRouteStops(report.mapStops)) {
    const id = String(stop.waypointId);
    const entry = servicedAt.get(id);
    const name = stop.name || entry?.customerName || '—';
    const line = entry ? `Serviced: ${escapeHtml(formatTime(entry.recordedAt))}` : stop.isHome ? '' : 'Not serviced this run';
    const marker = L.marker([stop.lat, stop.lon], { icon: pinIcon(stop.label, Boolean(entry), false) })
      .bindPopup(`<strong>Stop ${escapeHtml(stop.label)}</strong><br>${escapeHtml(name)}${line ? `<br>${line}` : ''}`)
      .addTo(map);
    marker.on('click', () => (entry ? onServicedClick(id) : highlight(id)));
    pins.set(id, { marker, stop, serviced: Boolean(entry) });
  }

  function highlight(id) {
    if (selected && pins.has(selected)) {
      const old = pins.get(selected);
      old.marker.setIcon(pinIcon(old.stop.label, old.serviced, false));
    }
    selected = id;
    const pin = pins.get(id);
    if (pin) pin.marker.setIcon(pinIcon(pin.stop.label, pin.serviced, true));
    return pin;
  }

  const points = [...segments.flat(), ...report.mapStops].map((p) => [p.lat, p.lon]);
  if (points.length) map.fitBounds(L.latLngBounds(points), { padding: [48, 48] });

  return {
    map,
    color,
    focus(id) {
      const pin = highlight(id);
      if (!pin) return;
      map.setView(pin.marker.getLatLng(), Math.max(14, map.getZoom()));
      pin.marker.openPopup();
    },
    resize: () => map.invalidateSize(),
    destroy: () => map.remove(),
  };
}
