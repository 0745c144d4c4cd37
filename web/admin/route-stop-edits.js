// Edits of one stop's waypoint made in its route-editor row (label, status
// toggles, season months). Each waypoint has its own coalesced saver, so a
// burst of toggles ends in the last state with at most one write in flight.
// Until a value is stored it is laid over the model, so a reload made by
// another save never takes it off the screen; a refused write keeps it there
// and is tried again.
import { createCoalescedSaver } from './autosave.js';
import { TABLES } from './state.js';

export function createStopEdits({ client, retryMs, onSaved, onFailed, onSaving }) {
  const pending = new Map(); // waypoint id → columns not yet sent
  const sending = new Map(); // waypoint id → columns of the write in flight
  const savers = new Map();
  const retries = new Map();

  function saverFor(id) {
    if (!savers.has(id)) {
      savers.set(id, createCoalescedSaver(async () => {
        const patch = pending.get(id);
        if (!patch) return;
        pending.delete(id);
        sending.set(id, patch);
        onSaving(id);
        const { error } = await client.from(TABLES.waypoints).update(patch).eq('id', id);
        if (error || pending.has(id)) {
          // Newer edits made meanwhile win; the rest goes again with them (the model has not reloaded yet).
          sending.delete(id);
          pending.set(id, { ...patch, ...pending.get(id) });
          if (error) throw error;
          return;
        }
        // Stays laid over the model until the reload has brought it in.
        try {
          await onSaved(id, patch);
        } finally {
          sending.delete(id);
        }
      }, {
        onError: (error) => {
          onFailed(id, error);
          clearTimeout(retries.get(id));
          retries.set(id, setTimeout(() => saverFor(id)(), retryMs));
        },
      }));
    }
    return savers.get(id);
  }

  // Stores `patch` for the waypoint; resolves when that save (or its follow-up) is done.
  function request(id, patch) {
    const key = String(id);
    clearTimeout(retries.get(key));
    pending.set(key, { ...pending.get(key), ...patch });
    return saverFor(key)();
  }

  // The waypoint as the user last set it.
  function overlay(waypoint) {
    if (!waypoint) return waypoint;
    const key = String(waypoint.id);
    const a = sending.get(key);
    const b = pending.get(key);
    return a || b ? { ...waypoint, ...a, ...b } : waypoint;
  }

  const hasUnsaved = () => pending.size > 0 || sending.size > 0;

  return { request, overlay, hasUnsaved };
}
