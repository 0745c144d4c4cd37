// Positions: the truck's receiver (through the host or Web Serial) or the
// web view's geolocation, filtered, then the truck, camera, route line and
// readouts follow.
import { SETTINGS } from '../../../shared/settings.js';
import { createSerialSource } from '../../../shared/serial-source.js';
import { createWeatherThrottle, weatherText, weatherUrl } from '../../../shared/driver-route.js';
import { courseFor, createPositionFilter, gpsStatusLabel, headingText, speedText } from '../../../shared/location-recording.js';
import { IS_SIMULATION, state, $ } from './state.js';
import { placeTruck, setFollowView, view } from './map-view.js';
import { updateRouteSegments } from './route.js';
import { presentRouteStartPrompt } from './gate.js';
import { onGuidedPosition } from './guidance.js';

const filter = createPositionFilter();
let lastFix = null;
let lastFixAt = null;
let watchId = null;
let weatherLabel = '--';
const weatherDue = createWeatherThrottle();
// Told of every accepted fix ({ lat, lon, accuracy, speed, heading, timestamp }).
const fixListeners = new Set();
export const onAcceptedFix = (fn) => fixListeners.add(fn);
export const lastAcceptedFix = () => lastFix;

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

function showReadouts(fix) {
  const mph = speedText(fix.speed);
  for (const id of ['speed', 'nav-speed', 'hud-speed']) $(id).textContent = mph;
  const dir = headingText(fix.heading);
  $('nav-heading').textContent = dir;
  $('hud-heading').textContent = dir;
  $('nav-weather').textContent = weatherLabel;
}

// One position report ({ coords, timestamp }); answers whether it was taken.
export function handleGpsPosition(report, nowMs = performance.now()) {
  const c = report?.coords ?? {};
  const fix = filter.accept({ lat: c.latitude, lon: c.longitude, accuracy: c.accuracy, speed: c.speed, heading: c.heading, timestamp: report?.timestamp }, nowMs);
  if (!fix) return false;
  lastFix = fix;
  lastFixAt = nowMs;
  state.userLatLng = [fix.lat, fix.lon];
  const course = courseFor(fix, { routeCoords: state.routeStarted ? state.routeData?.geometry?.coordinates : null, lastHeading: state.heading });
  if (Number.isFinite(course)) {
    state.heading = course;
    view.targetBearing = course;
  }
  placeTruck(fix.lat, fix.lon, state.heading);
  view.initialFramingDone = true;
  if (view.mapViewMode === 'auto' && (state.routeStarted || !state.waypoints.length)) setFollowView(fix.lat, fix.lon);
  if (state.routeStarted) {
    updateRouteSegments();
    $('drive-hud').hidden = true;
  } else {
    presentRouteStartPrompt();
  }
  showReadouts(fix);
  refreshGpsLabel();
  refreshWeather(fix.lat, fix.lon);
  for (const fn of fixListeners) {
    try {
      fn(fix);
    } catch (e) {
      console.error('A position listener failed:', e);
    }
  }
  onGuidedPosition(fix.lat, fix.lon, fix.speed);
  return true;
}

function refreshGpsLabel() {
  const text = lastFixAt === null ? 'GPS --' : gpsStatusLabel(lastFixAt, lastFix?.accuracy, performance.now());
  $('nav-gps').textContent = text;
  $('hud-gps').textContent = text;
  $('nav-gps').dataset.ok = String(text === 'GPS OK');
}

export function startGeolocation() {
  if (IS_SIMULATION || watchId !== null || !navigator.geolocation) return;
  watchId = navigator.geolocation.watchPosition(
    (p) => handleGpsPosition(p),
    (e) => console.warn('GPS error:', e?.message ?? e),
    { enableHighAccuracy: true, maximumAge: 2000, timeout: 30000 },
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
  // Accepted and skipped counts, for the diagnostics.
  window.__quenbrookPositionFilter = filter;
}
