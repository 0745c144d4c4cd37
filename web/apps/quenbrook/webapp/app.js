// The driver app: the page a driver looks at all day. Start-up in order:
// team gate, theme and updates, mode chrome, cloud client, map, positions,
// a stored home to look at, then the route.
import { requireTeamSession } from '../../../shared/team-auth.js';
import { applyTheme } from '../../../shared/theme.js';
import { initAutoUpdate } from '../../../shared/updater.js';
import { QUENBROOK_VERSION } from '../../../shared/version.js';
import { buildAdminReturnUrl } from '../../../shared/page-urls.js';
import { loadRouteOffline } from '../../../shared/offline-store.js';
import { CAPTURE_FROM_DRIVER, IS_CAPTURE, IS_SIMULATION, params, state, $ } from './state.js';
import { createMapView, frameStoredHome, setMapViewMode, view } from './map-view.js';
import { askJumpToRecord, initSidebar, initVersionPanel, setJumpHandler, showRouteNotes } from './stop-list.js';
import { loadUserWaypoints, setAfterLoad } from './route.js';
import { presentRouteStartPrompt } from './gate.js';
import { initPositions } from './position.js';
import { updateOfflineStatusPanel } from './readiness.js';
import { initRecording } from './recording.js';
import { initSessionLifecycle } from './session.js';
import { initRun, jumpDuringRun } from './run.js';
import { initArrivalRadius } from './arrival-radius.js';
import { initSyncSheet } from './sync-sheet.js';
import { initSyncDebug } from './sync-debug.js';
import { initGuidance } from './guidance.js';
import { _showOfflineWarning } from './toasts.js';

requireTeamSession('../../../login/');
applyTheme();
initAutoUpdate();
window.__quenbrookRouteActive = false;

function drawModeChrome() {
  const box = $('mode-chrome');
  if (!IS_SIMULATION && !IS_CAPTURE) return;
  const badge = document.createElement('span');
  badge.className = 'mode-badge';
  badge.textContent = IS_SIMULATION ? 'simulator' : 'capture order';
  const link = document.createElement('a');
  link.className = 'mode-link';
  if (IS_CAPTURE && CAPTURE_FROM_DRIVER) {
    link.textContent = '← Routes';
    link.title = 'Return to your route list';
    const back = new URLSearchParams();
    if (params.driverId) back.set('driver', params.driverId);
    if (params.truckId) back.set('truck', params.truckId);
    link.href = '../../../' + (back.toString() ? '?' + back : '');
  } else {
    link.textContent = '← Admin';
    link.title = 'Return to Map Admin';
    link.href = buildAdminReturnUrl(params.routeNumber);
  }
  box.append(badge, link);
  $('logo').removeAttribute('href');
}

function startLogo() {
  const logo = $('logo');
  const letters = [...'QUENBROOK'].map((ch) => Object.assign(document.createElement('span'), { textContent: ch }));
  logo.replaceChildren(...letters);
  let lit = 0;
  setInterval(() => {
    letters[lit].classList.remove('lit');
    lit = (lit + 1) % letters.length;
    letters[lit].classList.add('lit');
  }, 320);
}

async function cloudClient() {
  try {
    return (await import('../../../shared/supabase.js')).supabase;
  } catch (e) {
    console.error('The cloud client could not be made:', e);
    _showOfflineWarning('This build has no cloud connection set up; only routes stored on this device can open.');
    return null;
  }
}

async function frameFromDeviceCopy() {
  try {
    const record = await loadRouteOffline(params.routeNumber);
    const rows = Array.isArray(record?.waypoints) ? record.waypoints : [];
    const home = rows.find((r) => r?.is_home === true) ?? rows[0];
    if (home && Number.isFinite(home.lat) && Number.isFinite(home.lon)) frameStoredHome(home.lat, home.lon);
  } catch {
    // no device copy: the neutral view stays
  }
}

async function start() {
  $('app-version').textContent = 'v' + QUENBROOK_VERSION;
  startLogo();
  if (document.readyState === 'loading') await new Promise((ok) => document.addEventListener('DOMContentLoaded', ok, { once: true }));
  drawModeChrome();
  initSidebar();
  initVersionPanel();
  const db = await cloudClient();
  try {
    await createMapView({ onMapTap: () => !state.routeStarted && presentRouteStartPrompt(), onStopTap: askJumpToRecord });
  } catch (e) {
    console.error('The map could not be created:', e);
    _showOfflineWarning('The map could not be shown on this device; the stop list still works.');
  }
  $('map-view-toggle').addEventListener('click', () => setMapViewMode(view.mapViewMode === 'auto' ? 'manual' : 'auto'));
  $('route-notes-btn').addEventListener('click', showRouteNotes);
  initSyncSheet({ client: db });
  initSyncDebug();
  initGuidance();
  setJumpHandler(jumpDuringRun);
  setAfterLoad(() => presentRouteStartPrompt());
  initRecording(db);
  initSessionLifecycle(db);
  initRun();
  initArrivalRadius();
  initPositions();
  frameFromDeviceCopy();
  setTimeout(async () => {
    $('directions-bar').hidden = false;
    try {
      await loadUserWaypoints(db);
    } catch (e) {
      console.error('Loading the route failed:', e);
      _showOfflineWarning('The route could not be loaded: ' + (e?.message ?? e));
    }
    await updateOfflineStatusPanel();
  }, 500);
}

start();
