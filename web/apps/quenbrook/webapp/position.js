// Positions: the truck's receiver (through the host or Web Serial) or the
// web view's geolocation, filtered, then the truck, camera, route line and
// readouts follow.
import { SETTINGS } from '../../../shared/settings.js';
import { createSerialSource } from '../../../shared/serial-source.js';
import { createWeatherThrottle, weatherText, weatherUrl } from '../../../shared/driver-route.js';
import { IS_SIMULATION, state, $ } from './state.js';
import { placeTruck, setFollowView, view } from './map-view.js';
import { updateRouteSegments } from './route.js';
import { presentRouteStartPrompt } from './gate.js';
import { onGuidedPosition } from './guidance.js';

const GPS_ACCURACY_THRESHOLD = 50;
const GPS_MIN_INTERVAL = 1000;
const HEADING_SPEED_FLOOR = 0.5;
const GPS_OK_FRESH_MS = 4000;
const GPS_OK_ACCURACY = 25;
const MPS_TO_MPH = 2.23694;

let lastAcceptedAt = -Infinity;
let lastAccuracy = null;
let watchId = null;
let weatherLabel = '--';
const weatherDue = createWeatherThrottle();

const compass = (deg) => ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'][Math.round(deg / 45) % 8];

async function refreshWeather(lat, lon) {
  if (!SETTINGS.openMeteoUrl || !weatherDue(Date.now())) return;
  try {
    const response = await fetch(weatherUrl(SETTINGS.openMeteoUrl, lat, lon));
    const text = weatherText(await response.json());
    if (text) weatherLabel = text;
  } catch (e) {
    console.warn('Weather unavailable:', e?.message ?? e);
  }
  $('nav-weather').textContent = weatherLabel;
}

function showReadouts(speedMps, heading) {
  const mph = Number.isFinite(speedMps) ? `${Math.round(speedMps * MPS_TO_MPH)} mph` : '-- mph';
  for (const id of ['speed', 'nav-speed', 'hud-speed']) $(id).textContent = mph;
  const dir = Number.isFinite(heading) ? `${Math.round(heading)}° ${compass(heading)}` : '--';
  $('nav-heading').textContent = dir;
  $('hud-heading').textContent = dir;
  $('nav-weather').textContent = weatherLabel;
}

// One position report ({ coords, timestamp }); answers whether it was taken.
export function handleGpsPosition(report, nowMs = performance.now()) {
  const c = report?.coords;
  if (!c || !Number.isFinite(c.latitude) || !Number.isFinite(c.longitude)) return false;
  if (Number.isFinite(c.accuracy) && c.accuracy > GPS_ACCURACY_THRESHOLD) return false;
  if (nowMs - lastAcceptedAt < GPS_MIN_INTERVAL) return false;
  lastAcceptedAt = nowMs;
  lastAccuracy = Number.isFinite(c.accuracy) ? c.accuracy : null;
  state.userLatLng = [c.latitude, c.longitude];
  const moving = Number.isFinite(c.speed) && c.speed >= HEADING_SPEED_FLOOR;
  if (moving && Number.isFinite(c.heading)) {
    state.heading = c.heading;
    view.targetBearing = c.heading;
  }
  placeTruck(c.latitude, c.longitude, state.heading);
  view.initialFramingDone = true;
  if (view.mapViewMode === 'auto' && (state.routeStarted || !state.waypoints.length)) setFollowView(c.latitude, c.longitude);
  if (state.routeStarted) {
    updateRouteSegments();
    $('drive-hud').hidden = true;
  } else {
    presentRouteStartPrompt();
  }
  showReadouts(c.speed, state.heading);
  onGuidedPosition(c.latitude, c.longitude, c.speed);
  refreshWeather(c.latitude, c.longitude);
  return true;
}

function refreshGpsLabel() {
  const fresh = performance.now() - lastAcceptedAt <= GPS_OK_FRESH_MS;
  const ok = fresh && lastAccuracy !== null && lastAccuracy <= GPS_OK_ACCURACY;
  const text = lastAcceptedAt === -Infinity ? 'GPS --' : ok ? 'GPS OK' : fresh ? `GPS ±${Math.round(lastAccuracy ?? 0)} m` : 'GPS lost';
  $('nav-gps').textContent = text;
  $('hud-gps').textContent = text;
  $('nav-gps').dataset.ok = String(ok);
}

export function startGeolocation() {
  if (IS_SIMULATION || watchId !== null || !navigator.geolocation) return;
  watchId = navigator.geolocation.watchPosition(
    (p) => handleGpsPosition(p),
    (e) => console.warn('Geolocation:', e?.message ?? e),
    { enableHighAccuracy: true, maximumAge: 0, timeout: 20000 },
  );
}

export function stopGeolocation() {
  if (watchId === null) return;
  navigator.geolocation.clearWatch(watchId);
  watchId = null;
}

export const serial = createSerialSource({
  listen: (name, fn) => window.hostBridge.event.listen(name, fn),
  requestPort: () => navigator.serial.requestPort(),
  onPosition: (coords) => handleGpsPosition({ coords, timestamp: Date.now() }),
  onStatus: (text, good) => {
    $('nav-config-toggle').dataset.serial = good ? 'good' : 'bad';
    $('nav-config-toggle').title = `Serial link: ${text}`;
  },
  startGeolocation,
  stopGeolocation,
});

export const _serialGpsConnect = () => serial.connect();
export const _serialGpsDisconnect = () => serial.disconnect();

export function initPositions() {
  startGeolocation();
  if (!IS_SIMULATION) serial.autoConnect().catch((e) => console.warn('Serial auto-connect failed:', e));
  setInterval(refreshGpsLabel, 1000);
  window.__quenbrookHandleGpsPosition = handleGpsPosition;
}
