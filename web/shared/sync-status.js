// What the CONFIG sheet and the route gate read from a route's sync state:
// the status items, whether the route may start, and how full a progress
// label's bar is.

export const READY_TILE_SHARE = 0.8;
export const PARTIAL_FAILED_SHARE = 0.1;

// offline: the device store's status ({ hasWaypoints, hasOsrm, hasMeta,
// syncedAt }); tileStatus { cached, total }; inHost and hasGraph for the
// optional road graph.
export function buildSyncStatus({ offline, tileStatus, inHost, hasGraph }) {
  const tiles = { cached: Number(tileStatus?.cached) || 0, total: Number(tileStatus?.total) || 0 };
  const items = [
    { key: 'waypoints', label: 'Waypoints', ok: Boolean(offline?.hasWaypoints) },
    { key: 'directions', label: 'Directions', ok: Boolean(offline?.hasOsrm) },
    { key: 'meta', label: 'Route meta', ok: Boolean(offline?.hasMeta) },
    {
      key: 'tiles',
      label: 'Map tiles',
      ok: tiles.total > 0 && tiles.cached >= Math.ceil(READY_TILE_SHARE * tiles.total),
      detail: tiles.total > 0 ? `${tiles.cached}/${tiles.total}` : '—',
    },
    inHost
      ? { key: 'reroute', label: 'Reroute directions', ok: Boolean(hasGraph), ...(hasGraph ? {} : { detail: 'Optional — online fallback' }), optional: true }
      : { key: 'reroute', label: 'Reroute directions', ok: true, detail: 'Desktop only' },
  ];
  const missing = items.filter((i) => !i.optional && !i.ok).map((i) => i.label);
  return { items, allReady: missing.length === 0, missing, syncedAt: offline?.syncedAt ?? null, tileStatus: tiles };
}

// More than a tenth of the tiles failed: the sync only half worked.
export const isPartialTileRun = (tileResult) =>
  Number(tileResult?.total) > 0 && Number(tileResult.failed) / Number(tileResult.total) > PARTIAL_FAILED_SHARE;

export function partialReason(tileResult) {
  return `Only cached ${tileResult.done}/${tileResult.total} tiles (${tileResult.failed} failed). Connection unstable; tap Sync now again to top up.`;
}

// Percent of a progress label's bar: "12 / 40" counts, else the step's word.
export function progressFill(label) {
  const text = String(label ?? '');
  const m = text.match(/(\d+)\s*\/\s*(\d+)/);
  if (m && Number(m[2]) > 0) return Math.min(100, Math.max(0, Math.round((100 * Number(m[1])) / Number(m[2]))));
  const lower = text.toLowerCase();
  if (lower.includes('synced')) return 100;
  if (lower.includes('saving') || lower.includes('fetching')) return 25;
  if (lower.includes('computing') || lower.includes('resolving') || lower.includes('building')) return 8;
  return 0;
}

export function syncedAgoText(syncedAt, nowMs) {
  if (!Number.isFinite(syncedAt)) return 'Never synced';
  return `Synced ${Math.round((nowMs - syncedAt) / 60000)}m ago`;
}

export function configHeader(status) {
  if (!status) return '○ CONFIG UNAVAILABLE';
  return status.allReady ? '● CONFIG READY' : '○ NEEDS SYNC';
}
