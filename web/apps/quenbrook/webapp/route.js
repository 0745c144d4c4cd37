// Loading the route (cloud first, the device copy when offline), the day's
// stops, the route line before a run, the tab's route cache and progress.
import { SETTINGS } from '../../../shared/settings.js';
import { readAllPages } from '../../../shared/cloud-reads.js';
import { formatLocalDate } from '../../../shared/scheduling.js';
import {
  contextLine,
  isMissingOptionalColumn,
  isRouteAnswer,
  lineOnlyAnswer,
  readRouteAnswer,
  routeBounds,
  routeInfoLine,
  routeServiceUrl,
  stopsBounds,
  stopsForDay,
  storedRouteRecord,
  usableOfflineRecord,
} from '../../../shared/driver-route.js';
import { buildDisplayList, buildStopRecords } from '../../../shared/driver-stops.js';
import { routeSegments } from '../../../shared/leg-progress.js';
import { PROGRESS_KEY, parseProgressPayload, restoreProgress } from '../../../shared/route-progress.js';
import { loadRouteOffline, saveRouteOffline } from '../../../shared/offline-store.js';
import { IS_SIMULATION, legTracker, params, state, $ } from './state.js';
import {
  _rebuildWaypointMarkers,
  centerOnHomeOrGps,
  clearAllRouteSources,
  clearRouteSource,
  fitRouteBounds,
  setRemainderOpacity,
  setRouteSourceCoords,
  updateMarkerOpacity,
  view,
} from './map-view.js';
import { refreshStopViews, renderWaypointList, setRouteNotesButton } from './stop-list.js';
import { _showOfflineWarning } from './toasts.js';

const CACHE_KEY = 'quenbrook_cached_route';
const PUBLISHED_COLUMNS = '*';
const META_COLUMNS = 'name, notes, polyline_coords, tile_bbox, osrm_response';

let afterLoad = () => {};
export const setAfterLoad = (fn) => {
  afterLoad = fn;
};

export function cacheRouteData(answer) {
  try {
    sessionStorage.setItem(CACHE_KEY, JSON.stringify(answer));
  } catch {
    // A full storage only loses the tab's copy.
  }
}

export function getCachedRouteData() {
  try {
    const text = sessionStorage.getItem(CACHE_KEY);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

async function readOnline(db, routeNumber) {
  const stopsQuery = readAllPages(() =>
    db.from('map_published_waypoints').select(PUBLISHED_COLUMNS).eq('route_number', routeNumber).order('sort_order', { ascending: true }).order('id'),
  );
  const metaQuery = (columns) => db.from('map_routes').select(columns).eq('route_number', routeNumber).maybeSingle();
  const nameOf = (table, id) => (id ? db.from(table).select('name').eq('id', id).maybeSingle() : Promise.resolve({ data: null }));
  const [stops, metaFirst, driver, truck] = await Promise.all([
    stopsQuery,
    metaQuery(META_COLUMNS + ', weekdays'),
    nameOf('map_users', params.driverId),
    nameOf('map_trucks', params.truckId),
  ]);
  let meta = metaFirst;
  if (meta.error && isMissingOptionalColumn(meta.error)) meta = await metaQuery(META_COLUMNS);
  if (stops.error) throw new Error(stops.error.message);
  if (meta.error) console.warn('Route details could not be read:', meta.error.message);
  return { stops: stops.data ?? [], meta: meta.data ?? {}, driverName: driver?.data?.name ?? null, truckName: truck?.data?.name ?? null };
}

async function readOffline(routeNumber) {
  try {
    const record = await loadRouteOffline(routeNumber);
    const usable = usableOfflineRecord(record);
    if (record && !usable) console.warn('The device copy of route', routeNumber, 'is unreadable and was not used.');
    return usable;
  } catch (e) {
    console.warn('The device store could not be read:', e);
    return null;
  }
}

function readSavedProgress(routeNumber) {
  if (IS_SIMULATION) return null;
  try {
    const text = localStorage.getItem(PROGRESS_KEY);
    if (!text) return null;
    const parsed = parseProgressPayload(JSON.parse(text), routeNumber);
    if (!parsed) localStorage.removeItem(PROGRESS_KEY);
    return parsed;
  } catch {
    return null;
  }
}

function applyProgress(routeNumber) {
  const restored = restoreProgress(readSavedProgress(routeNumber), state.displayList, { position: state.userLatLng });
  if (!restored) {
    if (!IS_SIMULATION) {
      try {
        localStorage.removeItem(PROGRESS_KEY);
      } catch {
        // nothing saved to forget
      }
    }
    state.servicedStopIds = new Set();
    return;
  }
  state.servicedStopIds = restored.servicedStopIds;
  state.currentStopIndex = restored.currentStopIndex;
}

export async function loadUserWaypoints(db) {
  const routeNumber = params.routeNumber;
  let loaded = null;
  let offline = false;
  try {
    if (!db) throw new Error('no cloud client');
    loaded = await readOnline(db, routeNumber);
    saveRouteOffline(routeNumber, storedRouteRecord(loaded)).catch((e) => console.warn('Saving the route on this device failed:', e));
  } catch (e) {
    console.warn('Loading the route from the cloud failed, trying the device copy:', e?.message ?? e);
    loaded = await readOffline(routeNumber);
    offline = true;
    if (!loaded) {
      console.warn('No offline data available for route', routeNumber);
      $('driver-truck-info').textContent = 'OFFLINE';
      _showOfflineWarning(`Route ${routeNumber} is not stored on this device. Connect to the network to load it.`);
      renderWaypointList();
      return;
    }
  }

  const { stops, meta } = loaded;
  state.activeRouteNumber = routeNumber;
  state.loadedRouteName = meta.name || `Route ${routeNumber}`;
  state.loadedRouteNotes = String(meta.notes ?? '').trim();
  setRouteNotesButton();
  state.routeData = null;
  if (isRouteAnswer(meta.osrm_response)) {
    state.routeData = { ...meta.osrm_response, _liveRemainingCount: 0 };
    cacheRouteData(meta.osrm_response);
  } else if (meta.polyline_coords?.coordinates) {
    cacheRouteData(lineOnlyAnswer(meta.polyline_coords));
  }
  if (meta.tile_bbox && Number.isFinite(Number(meta.tile_bbox.west))) state.tileBbox = meta.tile_bbox;

  const context = [loaded.driverName, loaded.truckName, offline ? 'OFFLINE' : null];
  if (stops.length === 0) {
    $('driver-truck-info').textContent = contextLine(context);
    if (!offline) _showOfflineWarning(`Route ${routeNumber} has no published stops.`);
    resetRoute([]);
    return;
  }
  const day = stopsForDay(stops, meta.weekdays, formatLocalDate(new Date()));
  $('driver-truck-info').textContent = contextLine([...context, day.suffix]);

  resetRoute(day.rows);
  applyProgress(routeNumber);
  renderWaypointList();
  if (state.routeData?.legs?.length) {
    updateRouteSegments();
    $('route-info').textContent = routeInfoLine(state.routeData);
    centerOnHomeOrGps();
  } else {
    centerOnHomeOrGps();
    await updateRoute();
    // Without a line the driver still sees every stop.
    if (!state.routeData) fitRouteBounds(stopsBounds(state.waypoints));
  }
  updateMarkerOpacity();
  navigator.storage?.persist?.().catch(() => {});
  setTimeout(() => afterLoad(), 300);
}

function resetRoute(rows) {
  state.routeStarted = false;
  state.currentStopIndex = 0;
  state.waypoints = buildStopRecords(rows);
  state.displayList = buildDisplayList(state.waypoints);
  state.loadedStopOrder = state.waypoints.filter((w) => !w.isHome).map((w) => w.id);
  _rebuildWaypointMarkers();
  refreshStopViews();
  if (state.waypoints.length === 0) {
    clearAllRouteSources();
    drawnRemainder = null;
    $('route-info').textContent = 'Add waypoints to create a route';
  }
}

// The remainder last written to the map; it only changes with the leg.
let drawnRemainder = null;
let drawnOnMap = false;

export function updateRouteSegments() {
  const seg = routeSegments({
    routeData: state.routeData,
    tracker: legTracker,
    displayListLength: state.displayList.length,
    routeStarted: state.routeStarted,
    cursor: state.currentStopIndex,
    position: state.userLatLng,
    autoDriveRunning: state.autoDriveRunning,
  });
  if (!seg) return;
  if (seg.current.length >= 2) setRouteSourceCoords('route-current', seg.current);
  else clearRouteSource('route-current');
  if (seg.remainder !== drawnRemainder || !drawnOnMap) {
    if (seg.remainder.length >= 2) setRouteSourceCoords('route-remainder', seg.remainder);
    else clearRouteSource('route-remainder');
    drawnRemainder = seg.remainder;
    drawnOnMap = view.loaded;
  }
  setRemainderOpacity();
  updateMarkerOpacity();
}

// Lines drawn before the map finished loading were dropped: draw them again.
document.addEventListener('quenbrook-map-loaded', () => {
  if (state.routeData) updateRouteSegments();
});

function drawAnswer(answer) {
  state.routeData = { ...answer, _liveRemainingCount: 0 };
  updateRouteSegments();
  $('route-info').textContent = routeInfoLine(answer);
  fitRouteBounds(routeBounds(answer));
}

// The route line before a run: the stored answer, else the route service.
export async function updateRoute() {
  clearAllRouteSources();
  drawnRemainder = null;
  const count = state.waypoints.length;
  if (count === 0) {
    $('route-info').textContent = 'Add waypoints to create a route';
    return;
  }
  if (count === 1) {
    $('route-info').textContent = '1 waypoint - add more to create route';
    return;
  }
  if (state.routeData?.legs?.length && state.routeData.geometry) {
    drawAnswer(state.routeData);
    return;
  }
  if (!SETTINGS.osrmUrl) return;
  let response;
  try {
    response = await fetch(routeServiceUrl(SETTINGS.osrmUrl, state.waypoints));
  } catch (e) {
    console.warn('The route service is unreachable; no line before the run:', e?.message ?? e);
    return;
  }
  const result = readRouteAnswer(await response.text().catch(() => ''));
  if (result.error) {
    $('route-info').textContent = result.error;
    return;
  }
  cacheRouteData(result.route);
  drawAnswer(result.route);
}
