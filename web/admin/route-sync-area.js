// The sync area of each route row: whether this device holds the route for
// offline driving, and a SYNC button that runs the shared device sync with a
// progress bar. Every attempt is recorded for the diagnostics panel.
import { escapeHtml as h } from '../shared/html.js';

// A label ending in " done/total" drives the bar; any other label is shown on an empty bar.
export function syncProgressView(label) {
  const text = String(label ?? '');
  const m = /^(.*) (\d+)\/(\d+)$/.exec(text);
  if (!m) return { percent: 0, text, done: false };
  const done = Number(m[2]);
  const total = Number(m[3]);
  const percent = total > 0 ? Math.min(100, Math.max(0, Math.round((100 * done) / total))) : 0;
  return { percent, text: total > 1 ? `${percent}% · ${m[1]}` : m[1], done: total > 0 && done >= total };
}

// A thrown error or a result without ok.
export function syncErrorText(failure) {
  const why = failure?.message || failure?.reason || 'unknown';
  return `Error: ${why} (Shift+D for details)`;
}

export function syncAreaHtml(routeNumber, view = { kind: 'first' }) {
  const n = h(routeNumber);
  if (view.kind === 'synced') return '<span class="synced">Synced</span>';
  if (view.kind === 'first' || view.kind === 'button') {
    const note = view.note ? `<span class="sync-note" role="status">${h(view.note)}</span>` : '';
    return `${note}<button type="button" class="btn small sync" data-action="sync" data-route="${n}">${view.kind === 'first' ? 'SYNC TO DEVICE' : 'SYNC'}</button>`;
  }
  const cls = view.kind === 'error' ? ' failed' : view.done ? ' done' : '';
  return `<div class="sync-bar${cls}" role="status"><i style="width:${Number(view.percent) || 0}%"></i>`
    + `<span>${h(view.text)}</span></div>`;
}

// `deviceSync`: { run({ routeNumber, onProgress }) → result, isSynced(routeNumber, tileBbox) → boolean }.
export function createSyncArea({ state, deviceSync, debug, environment }) {
  const views = new Map(); // route number → what its area shows
  const syncing = new Set();
  let refreshing = null;
  let again = false;

  const html = (n) => syncAreaHtml(n, views.get(Number(n)));

  function paint(n) {
    const area = document.querySelector(`.sync-area[data-route="${Number(n)}"]`);
    if (area) area.innerHTML = html(n);
  }

  // Route by route, while the list is on screen; routes being synced keep their bar.
  async function refreshOnce() {
    for (const route of [...state.routes]) {
      if (state.selectedRouteNumber !== null) return;
      const n = Number(route.route_number);
      if (syncing.has(n)) continue;
      let synced = false;
      try {
        synced = await deviceSync.isSynced(n, route.tile_bbox ?? null);
      } catch (e) {
        console.warn('sync status', n, e);
      }
      if (syncing.has(n)) continue;
      // A failure's message stays beside the button until the next attempt.
      const before = views.get(n);
      const note = before?.kind === 'error' ? before.text : before?.note;
      views.set(n, synced ? { kind: 'synced' } : { kind: 'button', note });
      paint(n);
    }
  }

  function refresh() {
    if (state.selectedRouteNumber !== null) return refreshing;
    if (refreshing) {
      again = true;
      return refreshing;
    }
    refreshing = (async () => {
      do {
        again = false;
        await refreshOnce();
      } while (again);
    })().finally(() => {
      refreshing = null;
    });
    return refreshing;
  }

  async function sync(n) {
    const routeNumber = Number(n);
    if (syncing.has(routeNumber)) return;
    syncing.add(routeNumber);
    const show = (view) => {
      views.set(routeNumber, view);
      paint(routeNumber);
    };
    show({ kind: 'progress', percent: 0, text: 'Starting…', done: false });
    debug.startAttempt({ routeNumber, side: 'admin', ...environment() });
    try {
      const result = await deviceSync.run({
        routeNumber,
        onProgress: (label) => {
          debug.push('progress', label);
          show({ kind: 'progress', ...syncProgressView(label) });
        },
      });
      debug.finishAttempt(result);
      show(result?.ok ? { kind: 'progress', percent: 100, text: 'Synced ✓', done: true }
        : { kind: 'error', percent: 0, text: syncErrorText(result) });
    } catch (e) {
      console.error('route sync', routeNumber, e);
      debug.recordError(e);
      show({ kind: 'error', percent: 0, text: syncErrorText(e) });
    } finally {
      syncing.delete(routeNumber);
    }
    await refresh();
  }

  return { html, refresh, sync, syncingRoutes: () => [...syncing] };
}
