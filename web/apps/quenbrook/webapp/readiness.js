// Whether this device holds everything the route needs to be driven
// offline: the device copy, the map tiles of its area and, in the desktop
// host, the road graph. The last status is kept for the route gate.
import { getRouteSyncStatus } from '../../../shared/route-sync.js';
import { getOfflineStatus } from '../../../shared/offline-store.js';
import { params, state } from './state.js';

let lastStatus = null;
const listeners = new Set();

export const readinessRouteNumber = () => params.routeNumber ?? 1;

export async function checkRouteReadiness() {
  return getRouteSyncStatus({
    routeNumber: readinessRouteNumber(),
    deps: { getOfflineStatus, getTileBboxFromOffline: () => state.tileBbox ?? null },
  });
}

export const getLastSyncStatus = () => lastStatus;

// status null: the check failed (the sheet shows its unavailable form).
export function setSyncStatus(status) {
  lastStatus = status;
  for (const fn of listeners) fn(status);
}

export function onSyncStatus(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export async function updateOfflineStatusPanel() {
  let status = null;
  try {
    status = await checkRouteReadiness();
  } catch (e) {
    console.warn('Route readiness check failed:', e);
  }
  setSyncStatus(status);
}

export const missingText = (status) => (status?.missing?.length ? ` (${status.missing.join(', ')})` : '');

// Statuses may also arrive as a window event from whatever runs the sync.
window.addEventListener('quenbrook-sync-status', (event) => setSyncStatus(event.detail ?? null));
