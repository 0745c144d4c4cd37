// The CONFIG sheet's sync part and the driver-side sync: the status rows,
// "Sync now", progress on every sync button and the tile and road-graph
// progress of the running sync.
import { syncSettings } from '../../../shared/sync-settings.js';
import { syncRouteOffline } from '../../../shared/route-sync.js';
import { saveRouteOffline } from '../../../shared/offline-store.js';
import { configHeader, progressFill, syncedAgoText } from '../../../shared/sync-status.js';
import { state, $ } from './state.js';
import { el } from './popups.js';
import { getLastSyncStatus, onSyncStatus, readinessRouteNumber, updateOfflineStatusPanel } from './readiness.js';
import { loadUserWaypoints } from './route.js';
import { startDebugAttempt } from './sync-debug.js';
import { _showOfflineWarning } from './toasts.js';

let db = null;
let syncing = false;
let openedByDriver = false;
// What the running (or last) sync showed for tiles and the road graph.
const progress = { tiles: null, graph: null, tilesProblem: null };
let renderGpsSection = null;

const sheet = () => $('offline-footer');
const syncButtons = () => [...document.querySelectorAll('[data-action="sync"]')];

function setConfigState(value) {
  $('nav-config-toggle').dataset.state = value;
}

function paintButtons(label) {
  const pct = progressFill(label);
  for (const b of syncButtons()) {
    if (!b.dataset.idleLabel) b.dataset.idleLabel = b.textContent;
    b.disabled = true;
    b.classList.add('sync-progress');
    b.style.setProperty('--sync-fill', `${pct}%`);
    b.textContent = label;
  }
}

function restoreButtons() {
  for (const b of syncButtons()) {
    b.disabled = false;
    b.classList.remove('sync-progress');
    b.style.removeProperty('--sync-fill');
    if (b.dataset.idleLabel) b.textContent = b.dataset.idleLabel;
    delete b.dataset.idleLabel;
  }
}

function progressRows(box = el('div', 'sync-progress-rows')) {
  box.id = 'sync-progress-rows';
  box.replaceChildren();
  if (progress.tiles) {
    const { done, total } = progress.tiles;
    const row = el('div', 'sync-progress-row');
    const bar = el('div', 'sync-bar');
    const fill = el('div', 'sync-bar-fill');
    fill.style.width = `${progressFill(`${done}/${total}`)}%`;
    bar.append(fill);
    row.append(el('span', 'sync-progress-label', `Map tiles ${done}/${total}`), bar);
    box.append(row);
  }
  if (progress.tilesProblem) box.append(el('div', 'sync-progress-row graph-failed', `Map tiles: ${progress.tilesProblem}`));
  if (progress.graph) {
    const g = progress.graph;
    const text =
      g.state === 'building' ? 'Road graph: building… (downloading road data, then building)'
        : g.state === 'built' ? `Road graph: built${Number.isFinite(g.nodes) ? ` (${g.nodes.toLocaleString('en-US')} junctions)` : ''}`
          : `Road graph: ${g.reason}`;
    box.append(el('div', `sync-progress-row graph-${g.state}`, text));
  }
  return box;
}

function refreshProgress() {
  const box = document.getElementById('sync-progress-rows');
  if (box) progressRows(box);
}

function render(status) {
  const box = sheet();
  const head = el('div', 'sheet-head');
  head.append(el('strong', 'sheet-title', configHeader(status)));
  const done = el('button', 'bar-btn sheet-done', 'Done');
  done.type = 'button';
  done.addEventListener('click', () => toggleSheet(false));
  head.append(done);

  const section = el('section', 'sheet-section sync-section');
  section.append(el('h3', '', 'Offline Sync'));
  if (!status) section.append(el('p', 'sync-unavailable', 'The sync status could not be read on this device.'));
  else {
    const list = el('ul', 'sync-items');
    for (const item of status.items ?? []) {
      const row = el('li', `sync-item ${item.ok ? 'ok' : 'bad'}${item.optional ? ' optional' : ''}`);
      row.dataset.key = item.key;
      row.append(el('span', 'sync-mark', item.ok ? '✓' : '✗'), el('span', 'sync-label', item.label));
      if (item.detail) row.append(el('span', 'sync-detail', item.detail));
      list.append(row);
    }
    section.append(list, el('p', 'sync-ago', syncedAgoText(status.syncedAt, Date.now())));
  }
  section.append(progressRows());
  if (!status?.allReady || syncing) {
    const now = el('button', 'btn primary sync-now', 'Sync now');
    now.type = 'button';
    now.dataset.action = 'sync';
    now.disabled = syncing;
    now.addEventListener('click', () => syncOfflineNow(readinessRouteNumber()));
    section.append(now);
  }
  const gps = el('section', 'sheet-section gps-section');
  gps.id = 'gps-section';
  box.replaceChildren(head, section, gps);
  renderGpsSection?.(gps);
}

export function toggleSheet(open = sheet().hidden) {
  sheet().hidden = !open;
  openedByDriver = open;
  if (open) {
    if (!document.getElementById('gps-section')) updateOfflineStatusPanel();
    else renderGpsSection?.($('gps-section'));
  }
}

function onStatus(status) {
  if (!syncing) setConfigState(status ? (status.allReady ? 'ready' : 'needs-sync') : 'error');
  render(status);
  // Before a run the gate's SYNC button owns readiness: a refresh closes
  // the sheet unless the driver opened it; during a run only CONFIG does.
  if (!state.routeStarted && !openedByDriver) sheet().hidden = true;
}

export async function syncOfflineNow(routeNumber) {
  if (syncing) return;
  syncing = true;
  const attempt = startDebugAttempt({ side: 'driver', routeNumber, online: navigator.onLine, serviceWorker: Boolean(navigator.serviceWorker?.controller), inHost: Boolean(window.hostBridge) });
  progress.tiles = null;
  progress.graph = null;
  progress.tilesProblem = null;
  setConfigState('syncing');
  render(getLastSyncStatus());
  paintButtons('Starting…');
  const show = (label) => {
    attempt.progress(label);
    paintButtons(label);
  };
  try {
    const result = await syncRouteOffline({
      routeNumber,
      supabase: db,
      deps: { saveRouteOffline },
      settings: syncSettings(),
      onProgress: show,
      onTiles: (done, total) => {
        progress.tiles = { done, total };
        refreshProgress();
      },
      onGraph: (graph) => {
        progress.graph = graph;
        refreshProgress();
      },
    });
    attempt.result(result);
    window.__quenbrookLastSync = result;
    const tiles = result.tileResult;
    // A tile run that could not start leaves no failed share: say so here.
    if (tiles && tiles.ok === false && !tiles.storageFull) {
      progress.tilesProblem = tiles.detail ? `${tiles.reason} (${tiles.detail})` : tiles.reason;
      _showOfflineWarning(`Map tiles were not cached: ${progress.tilesProblem}`);
    }
    if (!result.ok) _showOfflineWarning(`Sync failed: ${result.reason || 'unknown error'} — press Shift+D for details`);
    // A reload mid-run would start the run over; the fresh data waits.
    else if (!state.routeStarted && db) await loadUserWaypoints(db);
  } catch (e) {
    attempt.error(e);
    _showOfflineWarning(`Sync failed: ${e?.message ?? e} — press Shift+D for details`);
  } finally {
    syncing = false;
    restoreButtons();
    await updateOfflineStatusPanel();
  }
}

export function initSyncSheet({ client, gpsSection }) {
  db = client;
  renderGpsSection = gpsSection ?? null;
  onSyncStatus(onStatus);
  $('nav-config-toggle').addEventListener('click', () => toggleSheet());
  window.addEventListener('online', () => updateOfflineStatusPanel());
  window.addEventListener('offline', () => updateOfflineStatusPanel());
}
