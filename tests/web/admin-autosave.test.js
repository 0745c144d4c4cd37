import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCoalescedSaver, reconcileDraft } from '../../web/admin/autosave.js';

// A save that waits until the test lets it finish, recording the draft it took.
function gatedSaves(draft) {
  const taken = [];
  const gates = [];
  const save = () => {
    taken.push(draft.ids.slice());
    return new Promise((ok) => gates.push(ok));
  };
  const release = async () => {
    await new Promise((r) => setImmediate(r));
    gates.shift()?.();
    await new Promise((r) => setImmediate(r));
  };
  return { taken, save, release };
}

test('calls during a save give exactly one more save, which stores the newest draft', async () => {
  const draft = { ids: ['a'] };
  const { taken, save, release } = gatedSaves(draft);
  const request = createCoalescedSaver(save);
  const first = request();
  draft.ids.push('b');
  const second = request();
  draft.ids.push('c');
  const third = request();
  assert.equal(second, third, 'coalesced callers share one promise');
  await release();
  await release();
  await Promise.all([first, second, third]);
  assert.deepEqual(taken, [['a'], ['a', 'b', 'c']]);
  // Idle again: the next call starts a fresh save.
  const fourth = request();
  await release();
  await fourth;
  assert.equal(taken.length, 3);
});

test('a failed save does not stall the queue', async () => {
  const errors = [];
  let n = 0;
  const request = createCoalescedSaver(async () => {
    n += 1;
    if (n === 1) throw new Error('network');
  }, { onError: (e) => errors.push(e.message) });
  const a = request();
  const b = request();
  await Promise.all([a, b]);
  assert.deepEqual([n, errors], [2, ['network']]);
});

test('after a save, only fields unchanged since the snapshot take the stored values', () => {
  const snapshot = { waypointIds: ['a', 'b'], name: 'North', notes: '' };
  const stored = { waypointIds: ['a', 'b'], name: 'North', notes: '' };
  assert.deepEqual(reconcileDraft({ waypointIds: ['a', 'b'], name: 'North', notes: '' }, snapshot, stored), stored);
  const edited = reconcileDraft({ waypointIds: ['a', 'b', 'c'], name: 'North 2', notes: '' }, snapshot, stored);
  assert.deepEqual(edited, { waypointIds: ['a', 'b', 'c'], name: 'North 2', notes: '' });
});
