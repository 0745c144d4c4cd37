// A run from GO to the home: arrivals in any order, pickups, the next
// target, the route line while stops are visited out of order, and the
// end of the run.
import { SETTINGS } from '../../../shared/settings.js';
import { findArrivedCustomerStop, findArrivedReturnHome, isCustomerStop, isStopServiced, stopIdentity } from '../../../shared/arrival.js';
import { isOffConfiguredOrder, isReusableRouteResponse, remainingStopsForNav, stepForwardIndex } from '../../../shared/any-order.js';
import { nextNavIndexAfterService, PROGRESS_KEY } from '../../../shared/route-progress.js';
import { expectedFullLegCount } from '../../../shared/leg-progress.js';
import { liveRouteUrl, offlineFallbackLines, remainingRouteInfo } from '../../../shared/run-route-line.js';
import { readRouteAnswer } from '../../../shared/driver-route.js';
import { getDistanceMeters } from '../../../shared/route-geometry.js';
import { buildPickupEventPayload } from '../../../shared/driver-events.js';
import { QUENBROOK_VERSION } from '../../../shared/version.js';
import { IS_CAPTURE, IS_SIMULATION, legTracker, params, state, $ } from './state.js';
import { closePopupNow, el, showPopup } from './popups.js';
import { clearAllRouteSources, clearRouteSource, setRouteSourceCoords } from './map-view.js';
import { cacheRouteData, getCachedRouteData, updateRouteSegments } from './route.js';
import { refreshStopViews } from './stop-list.js';
import { jumpTo, presentRouteStartPrompt, returnToRouteList, saveProgress } from './gate.js';
import { lastAcceptedFix, onAcceptedFix } from './position.js';
import { showArrivalPopup } from './arrival-popup.js';
import { getEffectiveArrivalRadiusMeters, recomputeArrivalContexts, updateArrivalRadiusVisual } from './arrival-radius.js';
import { recordNow, writeRow } from './recording.js';
import { addPickupToCurrent, currentSessionId, endSession, setSkippedOnCurrent, startSession } from './session.js';

// Last distance to each stop, so a stop fires only while approached.
const arrivalMemory = new Map();
const resetArrivalMemory = () => arrivalMemory.clear();
const position = () => (state.userLatLng && Number.isFinite(state.userLatLng[0]) && Number.isFinite(state.userLatLng[1]) ? state.userLatLng : null);
const clampedCursor = () => Math.min(Math.max(state.currentStopIndex, 0), state.displayList.length - 1);

function refreshArrivedButton() {
  const at = state.displayList[state.currentStopIndex];
  const show = state.routeStarted && !IS_CAPTURE && isCustomerStop(at) && !isStopServiced(at, state.servicedStopIds) && !state.popupShown;
  $('mark-arrived-btn').hidden = !show;
}

function refreshRunChrome() {
  refreshArrivedButton();
  updateArrivalRadiusVisual();
}

function clearProgress() {
  if (IS_SIMULATION) return;
  try {
    localStorage.removeItem(PROGRESS_KEY);
  } catch {
    // nothing saved to forget
  }
}

export function checkArrival(lat, lon) {
  if (IS_CAPTURE || state.waypoints.length === 0 || state.displayList.length === 0) return;
  if (state.popupShown && state.routeStarted) return;
  if (!state.routeStarted) {
    presentRouteStartPrompt();
    return;
  }
  const scan = {
    lat,
    lon,
    displayList: state.displayList,
    servicedIds: state.servicedStopIds,
    radiusFn: getEffectiveArrivalRadiusMeters,
    distanceFn: getDistanceMeters,
    prevById: arrivalMemory,
  };
  const hit = findArrivedCustomerStop(scan);
  if (hit) {
    if (hit.index !== state.currentStopIndex) {
      state.currentStopIndex = hit.index;
      saveProgress();
      refreshStopViews();
      refreshRunChrome();
    }
    openArrival(hit.stop);
    return;
  }
  const home = findArrivedReturnHome(scan);
  if (home) {
    state.currentStopIndex = home.index;
    refreshStopViews();
    showRouteCompletePopup();
  }
}

function recordPickup(stop, { outcome, cans, note }) {
  try {
    const row = buildPickupEventPayload({
      waypoint: stop,
      cans,
      note,
      outcome,
      identity: { route_number: params.routeNumber, driver_id: params.driverId, truck_id: params.truckId, sessionId: currentSessionId() },
    });
    // Serviced before anything waits, so a crash from here on restores
    // the stop as done.
    state.servicedStopIds.add(stopIdentity(stop));
    addPickupToCurrent(row);
    writeRow('map_waypoint_pickup_events', row).catch((e) => console.error('Recording the pickup failed:', e));
  } catch (e) {
    console.error('Recording the pickup failed:', e);
  }
}

function openArrival(stop) {
  showArrivalPopup(stop, (choice) => {
    recordPickup(stop, choice);
    advanceToNextStop();
  });
  refreshArrivedButton();
}

export function advanceToNextStop() {
  const at = state.displayList[state.currentStopIndex];
  closePopupNow();
  if (at && !at.isReturnHome) state.servicedStopIds.add(stopIdentity(at));
  const here = position();
  state.currentStopIndex = here
    ? nextNavIndexAfterService({ lat: here[0], lon: here[1], displayList: state.displayList, servicedIds: state.servicedStopIds, distanceFn: getDistanceMeters }).index
    : stepForwardIndex(state.displayList, state.currentStopIndex, state.servicedStopIds);
  state.popupShown = false;
  legTracker.resetLegProgress();
  resetArrivalMemory();
  saveProgress();
  refreshStopViews();
  updateRunRoute();
  updateRouteSegments();
  refreshRunChrome();
  // A truck standing inside the next circle may send no new position.
  if (here) checkArrival(here[0], here[1]);
}

export function showRouteCompletePopup() {
  closePopupNow();
  state.popupShown = true;
  refreshArrivedButton();
  showPopup(
    (card) => {
      const line = el('p', 'popup-line');
      line.append("You're back at ", el('b', '', 'Home'), '. Tap done when finished.');
      const buttons = el('div', 'popup-buttons');
      const back = el('button', 'btn', 'BACK');
      const done = el('button', 'btn primary', '✓ Done');
      back.type = done.type = 'button';
      back.addEventListener('click', () => {
        closePopupNow();
        state.popupShown = false;
        endSession('abandoned');
        state.routeStarted = false;
        window.__quenbrookRouteActive = false;
        clearProgress();
        returnToRouteList();
      });
      done.addEventListener('click', () => {
        closePopupNow();
        completeRoute();
        presentRouteStartPrompt({ restart: true });
      });
      buttons.append(back, done);
      card.append(el('h2', 'popup-title', 'Route complete'), line, buttons, el('p', 'popup-version', 'v' + QUENBROOK_VERSION));
    },
    { className: 'complete-card' },
  );
}

export function completeRoute() {
  closePopupNow();
  // The last fix is counted (synchronously) before the run's end row is made.
  recordNow(lastAcceptedFix()).catch((e) => console.warn('Recording the last position failed:', e));
  setSkippedOnCurrent();
  endSession('completed');
  state.routeStarted = false;
  window.__quenbrookRouteActive = false;
  state.currentStopIndex = 0;
  state.servicedStopIds = new Set();
  state.popupShown = false;
  resetArrivalMemory();
  clearProgress();
  refreshStopViews();
  updateRouteSegments();
  $('drive-hud').hidden = true;
  refreshRunChrome();
  window.dispatchEvent(new CustomEvent('quenbrook-route-completed'));
}

// Lines without a router: along the tab's cached line when the truck is on
// it, else straight to the target.
export function drawOfflineFallback() {
  const here = position();
  if (!state.routeStarted || !here || state.displayList.length === 0) return;
  clearAllRouteSources();
  const cached = getCachedRouteData();
  const lines = offlineFallbackLines({ position: here, target: state.displayList[clampedCursor()], cachedCoords: cached?.geometry?.coordinates });
  if (!lines) return;
  setRouteSourceCoords('offline-current', lines.current);
  if (lines.remainder.length >= 2) setRouteSourceCoords('offline-remainder', lines.remainder);
  if (lines.alongCached) {
    if (!state.routeData && cached?.legs?.length) state.routeData = cached;
    return;
  }
  $('route-info').textContent = lines.info;
}

let lineRequest = 0;

// The route line for the current target while a run is on: the answer in
// hand when it still fits, else a live answer from the truck through the
// remaining stops, else a line drawn without a router.
export async function updateRunRoute() {
  const here = position();
  if (!state.routeStarted || !here || state.currentStopIndex < 0) return;
  clearRouteSource('offline-current');
  clearRouteSource('offline-remainder');
  if (state.waypoints.length < 2) {
    $('route-info').textContent = state.waypoints.length ? '1 waypoint - add more to create route' : 'Add waypoints to create a route';
    return;
  }
  const cursor = clampedCursor();
  const remaining = remainingStopsForNav(state.displayList, cursor, state.servicedStopIds);
  if (remaining.length === 0) return;
  const targetId = stopIdentity(remaining[0]);
  const offPlan = isOffConfiguredOrder(state.displayList, cursor, state.servicedStopIds);
  const fits = (answer) =>
    !offPlan &&
    isReusableRouteResponse(answer, { expectedFullLegCount: expectedFullLegCount(state.displayList.length), remainingCount: remaining.length, targetId });
  if (fits(state.routeData)) {
    state.routeData._liveRemainingCount = remaining.length;
    updateRouteSegments();
    $('route-info').textContent = remainingRouteInfo(state.routeData);
    return;
  }
  const ask = ++lineRequest;
  let text;
  try {
    if (!SETTINGS.osrmUrl) throw new Error('no route service configured');
    const response = await fetch(liveRouteUrl(SETTINGS.osrmUrl, here, remaining, state.heading));
    text = await response.text();
  } catch (e) {
    if (ask !== lineRequest) return;
    console.warn('The route service is unreachable; drawing without it:', e?.message ?? e);
    const cached = getCachedRouteData();
    if (fits(cached)) {
      state.routeData = { ...cached, _liveRemainingCount: remaining.length };
      legTracker.resetLegProgress();
      updateRouteSegments();
      $('route-info').textContent = remainingRouteInfo(cached);
      return;
    }
    state.routeData = null;
    drawOfflineFallback();
    return;
  }
  if (ask !== lineRequest || !state.routeStarted) return;
  const result = readRouteAnswer(text);
  if (result.error) {
    $('route-info').textContent = result.error;
    return;
  }
  state.routeData = { ...result.route, _liveRemainingCount: remaining.length, _liveTargetId: targetId };
  cacheRouteData(state.routeData);
  recomputeArrivalContexts();
  legTracker.resetLegProgress();
  updateRouteSegments();
  $('route-info').textContent = remainingRouteInfo(result.route);
}

function onRouteStarted() {
  startSession({ plannedStops: state.waypoints.filter((w) => !w.isHome).length });
  resetArrivalMemory();
  recordNow(lastAcceptedFix()).catch((e) => console.warn('Recording the first position failed:', e));
  updateRunRoute();
  refreshRunChrome();
  const here = position();
  if (here) checkArrival(here[0], here[1]);
}

export function jumpDuringRun(index) {
  jumpTo(index);
  state.popupShown = false;
  resetArrivalMemory();
  updateRunRoute();
  refreshRunChrome();
}

let lineWaitsForPosition = true;

export function initRun() {
  window.addEventListener('quenbrook-route-started', () => {
    lineWaitsForPosition = !position();
    onRouteStarted();
  });
  onAcceptedFix((fix) => {
    if (!state.routeStarted) return;
    if (lineWaitsForPosition) {
      lineWaitsForPosition = false;
      updateRunRoute();
    } else if (!state.routeData) {
      drawOfflineFallback();
    }
    checkArrival(fix.lat, fix.lon);
  });
  $('mark-arrived-btn').addEventListener('click', () => {
    const at = state.displayList[state.currentStopIndex];
    if (!state.routeStarted || state.popupShown || !isCustomerStop(at) || isStopServiced(at, state.servicedStopIds)) return;
    openArrival(at);
  });
}
