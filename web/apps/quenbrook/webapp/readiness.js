// Whether this device holds everything the route needs to be driven
// offline. Until the device sync is part of the app, readiness comes from
// this stand-in, which never reports ready; the sync replaces
// `checkRouteReadiness` and publishes its statuses through setSyncStatus.
let lastStatus = null;
const listeners = new Set();

export async function checkRouteReadiness() {
  return { allReady: false, missing: [] };
}

export const getLastSyncStatus = () => lastStatus;

export function setSyncStatus(status) {
  lastStatus = status;
  for (const fn of listeners) fn(status);
}

export function onSyncStatus(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

// Statuses may also arrive as a window event from whatever runs the sync.
window.addEventListener('quenbrook-sync-status', (event) => setSyncStatus(event.detail ?? null));

export async function updateOfflineStatusPanel() {
  try {
    setSyncStatus(await checkRouteReadiness());
  } catch (e) {
    console.warn('Route readiness check failed:', e);
  }
}

export const missingText = (status) => (status?.missing?.length ? ` (${status.missing.join(', ')})` : '');
