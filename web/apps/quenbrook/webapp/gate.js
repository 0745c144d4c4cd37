// The route gate before a run (GO, SYNC or RESTART), starting a route and
// leaving the driver app.
import { buildAdminReturnUrl } from '../../../shared/page-urls.js';
import { buildProgressPayload, PROGRESS_KEY } from '../../../shared/route-progress.js';
import { formatWaypointLabel } from '../../../shared/driver-stops.js';
import { QUENBROOK_VERSION } from '../../../shared/version.js';
import { CAPTURE_FROM_DRIVER, IS_CAPTURE, IS_SIMULATION, legTracker, params, state, $ } from './state.js';
import { closePopup, el, showPopup } from './popups.js';
import { getLastSyncStatus, missingText, onSyncStatus, readinessRouteNumber } from './readiness.js';
import { syncOfflineNow } from './sync-sheet.js';
import { _resetTurnVoiceState, updateDirections } from './guidance.js';
import { setFollowView, setMapViewMode, view } from './map-view.js';
import { refreshStopViews } from './stop-list.js';
import { updateRouteSegments } from './route.js';
import { _showOfflineWarning } from './toasts.js';

let gate = null; // { main, warning, restart }

export function returnToRouteList() {
  if (IS_CAPTURE && !CAPTURE_FROM_DRIVER) {
    location.href = buildAdminReturnUrl(params.routeNumber);
    return;
  }
  const back = new URLSearchParams();
  if (params.driverId) back.set('driver', params.driverId);
  if (params.truckId) back.set('truck', params.truckId);
  location.href = '../../../' + (back.toString() ? '?' + back : '');
}

function paintReadiness() {
  if (!gate) return;
  const status = getLastSyncStatus();
  if (status?.allReady) {
    gate.main.textContent = gate.restart ? 'RESTART →' : 'GO →';
    gate.main.title = '';
    gate.main.dataset.action = 'go';
    gate.warning.hidden = true;
    gate.warning.textContent = '';
  } else {
    if (gate.main.dataset.action !== 'sync' || !status?.syncing) gate.main.textContent = 'SYNC';
    gate.main.title = 'Route not fully synced — sync now to start';
    gate.main.dataset.action = 'sync';
    gate.warning.hidden = false;
    gate.warning.textContent = `Not fully synced${missingText(status)} — sync before starting.`;
  }
}

onSyncStatus(paintReadiness);

export function presentRouteStartPrompt({ restart = false } = {}) {
  if (IS_CAPTURE) return;
  if (state.displayList.length === 0 || state.popupShown || state.routeStarted) return;
  const index = Math.min(Math.max(state.currentStopIndex, 0), state.displayList.length - 1);
  const target = state.displayList[index] ?? state.displayList[0];
  state.popupShown = true;
  showPopup((card) => {
    const title = el('h2', 'popup-title');
    const name = state.loadedRouteName || formatWaypointLabel(target);
    if (restart) title.append('Ready to run ', el('b', '', name), ' again?');
    else title.append('Ready to start ', el('b', '', name));
    card.append(title);
    if (!restart && state.loadedRouteNotes) card.append(el('p', 'popup-notes', state.loadedRouteNotes));
    const warning = el('p', 'gate-warning');
    const buttons = el('div', 'popup-buttons');
    const back = el('button', 'btn', 'BACK');
    const main = el('button', 'btn primary gate-main');
    back.type = main.type = 'button';
    back.addEventListener('click', returnToRouteList);
    main.addEventListener('click', () => (main.dataset.action === 'go' ? startRoute() : requestSync()));
    buttons.append(back, main);
    card.append(warning, buttons, el('p', 'popup-version', 'v' + QUENBROOK_VERSION));
    gate = { main, warning, restart };
    paintReadiness();
  }, { className: 'gate-card' });
}

function requestSync() {
  $('offline-footer').hidden = true;
  syncOfflineNow(readinessRouteNumber());
}

export function saveProgress() {
  if (IS_SIMULATION || state.activeRouteNumber === null) return;
  try {
    const payload = buildProgressPayload({
      routeNumber: state.activeRouteNumber,
      currentStopIndex: state.currentStopIndex,
      routeStarted: state.routeStarted,
      servicedStopIds: state.servicedStopIds,
    });
    localStorage.setItem(PROGRESS_KEY, JSON.stringify(payload));
  } catch {
    // storage full or unavailable: the run goes on
  }
}

export function startRoute() {
  if (IS_CAPTURE) return;
  const status = getLastSyncStatus();
  if (!status?.allReady) {
    _showOfflineWarning(`Route not synced${missingText(status)}. Tap SYNC to start.`);
    $('offline-footer').hidden = false;
    return;
  }
  closePopup();
  gate = null;
  state.popupShown = false;
  state.routeStarted = true;
  window.__quenbrookRouteActive = true;
  $('offline-footer').hidden = true;
  legTracker.resetLegProgress();
  saveProgress();
  refreshStopViews();
  updateRouteSegments();
  $('directions-bar').hidden = false;
  _resetTurnVoiceState();
  updateDirections();
  $('drive-hud').hidden = false;
  if (state.userLatLng && !IS_SIMULATION) {
    if (view.mapViewMode === 'auto') setFollowView(...state.userLatLng);
    else setMapViewMode('auto');
  }
  window.dispatchEvent(new CustomEvent('quenbrook-route-started'));
}

export function jumpTo(index) {
  state.currentStopIndex = index;
  legTracker.resetLegProgress();
  saveProgress();
  refreshStopViews();
  updateRouteSegments();
}
