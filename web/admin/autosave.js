// One route save at a time. A call while a save runs asks for exactly one
// more save after it, however many calls arrive meanwhile: the follow-up
// reads the draft when it starts, so it stores everything asked for.
export function createCoalescedSaver(save, { onError = (e) => console.error('save failed', e) } = {}) {
  let running = null;
  let pending = false;

  async function loop() {
    try {
      do {
        pending = false;
        try {
          await save();
        } catch (e) {
          onError(e);
        }
      } while (pending);
    } finally {
      running = null;
    }
  }

  // Resolves when the save this call asked for (possibly the follow-up) is done.
  return function request() {
    if (running) {
      pending = true;
      return running;
    }
    running = loop();
    return running;
  };
}

const sameList = (a, b) => a.length === b.length && a.every((v, i) => String(v) === String(b[i]));

// After a save's reload: the stored values replace the draft only where the
// draft still equals what this save took, so an edit made during the save
// stays on screen for the follow-up save.
export function reconcileDraft(draft, snapshot, stored) {
  return {
    waypointIds: sameList(draft.waypointIds, snapshot.waypointIds) ? stored.waypointIds.slice() : draft.waypointIds,
    name: draft.name === snapshot.name ? stored.name : draft.name,
    notes: draft.notes === snapshot.notes ? stored.notes : draft.notes,
  };
}
