// The shared device sync as the route rows use it: the same module the
// driver app syncs with, so both leave identical device copies. It is loaded
// on first use; a build without it says so instead of pretending to sync.
import * as offlineStore from '../shared/offline-store.js';
import { syncSettings } from '../shared/sync-settings.js';

export const SYNC_MODULE = '../shared/route-sync.js';

export function createDeviceSync({ client, refreshRouteMeta, importModule = (path) => import(path) }) {
  let loaded = null;
  let missing = false; // status checks stop asking once loading failed; a SYNC press tries again
  const load = () => {
    loaded ??= importModule(SYNC_MODULE).then((mod) => {
      missing = false;
      return mod;
    }, (e) => {
      loaded = null;
      missing = true;
      throw new Error(`The device sync could not be loaded (${e?.message ?? e}).`);
    });
    return loaded;
  };

  async function run({ routeNumber, onProgress }) {
    const { syncRouteOffline } = await load();
    return syncRouteOffline({
      routeNumber,
      supabase: client,
      deps: { saveRouteOffline: offlineStore.saveRouteOffline, refreshRouteMeta },
      settings: syncSettings(),
      onProgress,
    });
  }

  // The device store's own check when it has one, else the sync's status record.
  async function isSynced(routeNumber, tileBbox) {
    if (typeof offlineStore.isDeviceFullySynced === 'function') {
      return !!(await offlineStore.isDeviceFullySynced(routeNumber, tileBbox));
    }
    if (missing) return false;
    let mod;
    try {
      mod = await load();
    } catch {
      return false;
    }
    const status = await mod.getRouteSyncStatus({
      routeNumber,
      deps: { getOfflineStatus: offlineStore.getOfflineStatus, getTileBboxFromOffline: async () => tileBbox ?? null },
    });
    return !!status?.allReady;
  }

  return { run, isSynced };
}
