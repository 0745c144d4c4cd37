// The Live tab: one badge per truck running a route, refreshed every ten
// seconds while the tab is shown. Markers, pop-ups and legend rows are made
// once per truck and updated in place, so a refresh neither flickers nor
// leaves anything behind.
import * as L from '../shared/vendor/leaflet.js';
import { SETTINGS } from '../shared/settings.js';
import { escapeHtml } from '../shared/html.js';
import { setStatus } from './status.js';
import { readAllIn } from '../shared/cloud-reads.js';
import {
  LIVE_ACTIVE_WINDOW_MIN, LIVE_REFRESH_MS, LIVE_DEFAULT_VIEW, endedTruckIds, planLiveRefresh, liveStatusText, legendText,
  EMPTY_LEGEND,
} from './live-map-model.js';

const LATEST = 'map_truck_locations_latest';
const SESSIONS = 'map_route_sessions';

function popupHtml(e) {
  return `<strong style="color:${escapeHtml(e.color)}">${escapeHtml(e.name)}</strong><br>`
    + `${escapeHtml(e.driver)}<br>${escapeHtml(e.speed)}${e.estimated ? ' (est.)' : ''}<br>${escapeHtml(e.routeLine)}`;
}

export function createLiveMapTab(ctx) {
  const { state, client } = ctx;
  let map = null;
  let timer = null;
  let fitPending = true;
  let refreshing = false;
  let previous = new Map();
  const trucks = new Map(); // truck id → { marker, popup, pinned, legendRow }
  const $ = (sel) => document.querySelector(`#livePanel ${sel}`);
  const status = (text, kind) => setStatus($('.live-status'), text, kind);

  function initLiveMap() {
    if (map) return;
    const panel = document.getElementById('livePanel');
    panel.innerHTML = '<div class="live-head"><strong>Live trucks</strong> <span class="live-status status" role="status"></span></div>'
      + '<div class="live-body"><div class="live-map"></div><ul class="live-legend"></ul></div>';
    map = L.map($('.live-map')).setView([LIVE_DEFAULT_VIEW.lat, LIVE_DEFAULT_VIEW.lon], LIVE_DEFAULT_VIEW.zoom);
    if (SETTINGS.tileUrl) L.tileLayer(SETTINGS.tileUrl, { subdomains: SETTINGS.tileSubdomains || 'abc', maxZoom: 19 }).addTo(map);
  }

  async function readLive(nowMs) {
    const since = new Date(nowMs - LIVE_ACTIVE_WINDOW_MIN * 60000).toISOString();
    const latest = await client.from(LATEST)
      .select('truck_id,driver_id,route_number,lat,lon,recorded_at,speed_mps,heading_deg')
      .gte('recorded_at', since).order('truck_id');
    if (latest.error) throw new Error(latest.error.message);
    const rows = latest.data ?? [];
    let endedIds = new Set();
    const ids = [...new Set(rows.map((r) => r.truck_id).filter(Boolean))];
    if (ids.length) {
      // Only runs still open or ended inside the window can decide a live truck.
      const read = (filter) => readAllIn(
        () => filter(client.from(SESSIONS).select('id,truck_id,started_at,ended_at')).order('started_at', { ascending: false }).order('id'),
        'truck_id', ids);
      const [open, ended] = await Promise.all([read((q) => q.is('ended_at', null)), read((q) => q.gte('ended_at', since))]);
      const error = open.error ?? ended.error;
      if (error) console.warn('reading live runs failed', error);
      else endedIds = endedTruckIds([...open.data, ...ended.data]);
    }
    return { rows, endedIds };
  }

  function place(entry) {
    let t = trucks.get(entry.truckId);
    if (!t) {
      const icon = L.divIcon({ className: 'live-badge-wrap', html: '<span class="live-badge"></span>', iconSize: [34, 34], iconAnchor: [17, 17] });
      const marker = L.marker([entry.lat, entry.lon], { icon }).addTo(map);
      const popup = L.popup({ autoClose: false, closeOnClick: false, closeButton: false, offset: [0, -14] });
      const legendRow = document.createElement('li');
      legendRow.innerHTML = '<span class="swatch"></span><span class="legend-text"></span>';
      t = { marker, popup, pinned: false, legendRow };
      marker.on('mouseover', () => popup.setLatLng(marker.getLatLng()).addTo(map));
      marker.on('mouseout', () => {
        if (!t.pinned) popup.remove();
      });
      marker.on('click', () => {
        t.pinned = !t.pinned;
        if (t.pinned) popup.setLatLng(marker.getLatLng()).addTo(map);
        else popup.remove();
        marker.getElement()?.classList.toggle('pinned', t.pinned);
      });
      trucks.set(entry.truckId, t);
    }
    t.marker.setLatLng([entry.lat, entry.lon]);
    const badge = t.marker.getElement()?.querySelector('.live-badge');
    if (badge) {
      badge.textContent = entry.letters;
      badge.style.background = entry.color;
      badge.dataset.truck = entry.truckId;
    }
    t.popup.setContent(popupHtml(entry));
    if (map.hasLayer(t.popup)) t.popup.setLatLng([entry.lat, entry.lon]);
    t.legendRow.dataset.truck = entry.truckId;
    t.legendRow.querySelector('.swatch').style.background = entry.color;
    t.legendRow.querySelector('.legend-text').textContent = legendText(entry);
  }

  function drop(truckId) {
    const t = trucks.get(truckId);
    t.popup.remove();
    t.marker.remove();
    t.legendRow.remove();
    trucks.delete(truckId);
  }

  function renderLegend(entries) {
    const legend = $('.live-legend');
    if (!entries.length) {
      legend.replaceChildren(Object.assign(document.createElement('li'), { className: 'muted', textContent: EMPTY_LEGEND }));
      return;
    }
    // Rows are kept and only reordered, never rebuilt.
    const rows = entries.map((e) => trucks.get(e.truckId).legendRow);
    if (rows.some((row, i) => legend.children[i] !== row) || legend.children.length !== rows.length) legend.replaceChildren(...rows);
  }

  async function refreshLiveMapMarkers() {
    if (!map || refreshing) return;
    refreshing = true;
    status('Updating…');
    performance.mark('live:refresh-start');
    try {
      const nowMs = Date.now();
      const { rows, endedIds } = await readLive(nowMs);
      const truckById = new Map([...state.trucks, state.simulatorTruck].filter(Boolean).map((t) => [String(t.id), t]));
      const userById = new Map([...state.drivers, state.simulatorDriver].filter(Boolean).map((u) => [String(u.id), u]));
      const plan = planLiveRefresh(rows, {
        endedIds, previous, nowMs,
        truckName: (id) => String(truckById.get(String(id))?.name ?? '').trim(),
        driverName: (id) => String(userById.get(String(id))?.name ?? '').trim(),
      });
      previous = plan.previous;
      for (const e of plan.entries) place(e);
      const drawn = new Set(plan.entries.map((e) => e.truckId));
      for (const id of [...trucks.keys()]) if (!drawn.has(id)) drop(id);
      if (fitPending && plan.entries.length) {
        fitPending = false;
        map.fitBounds(L.latLngBounds(plan.entries.map((e) => [e.lat, e.lon])), { padding: [40, 40], maxZoom: 14 });
      }
      renderLegend(plan.entries);
      status(liveStatusText(plan.entries));
      performance.measure('live:refresh', 'live:refresh-start');
    } catch (e) {
      console.warn('live map refresh failed', e);
      status('Update failed', 'error');
    } finally {
      refreshing = false;
    }
  }

  function stopLiveMapPolling() {
    clearInterval(timer);
    timer = null;
  }

  function startLiveMapPolling() {
    stopLiveMapPolling();
    refreshLiveMapMarkers();
    timer = setInterval(refreshLiveMapMarkers, LIVE_REFRESH_MS);
  }

  return {
    enter() {
      initLiveMap();
      map.invalidateSize();
      if (!timer) startLiveMapPolling();
    },
    leave: stopLiveMapPolling,
    refreshLiveMapMarkers,
  };
}
