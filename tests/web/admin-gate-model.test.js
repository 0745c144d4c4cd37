import { test } from 'node:test';
import assert from 'node:assert/strict';
import bcrypt from 'bcryptjs';
import {
  isAdministrator, gateColumns, initialOf, displayName, hasPassword, checkPassword, resumeAdmin, parseUnlocks,
  validateTeamSave,
} from '../../web/admin/gate-model.js';

test('who is an administrator', () => {
  const cases = [
    [{ role: 'administrator', active: true }, true],
    [{ role: 'administrator', active: null }, true],
    [{ role: 'driver', is_admin: true }, true],
    [{ role: 'office_staff', is_admin: false }, false],
    [{ role: 'driver', is_admin: false }, false],
    [{ role: 'administrator', active: false }, false],
    [{ role: 'driver', is_admin: true, active: false }, false],
  ];
  for (const [user, want] of cases) assert.equal(isAdministrator(user), want, JSON.stringify(user));
});

test('gate grid and cards', () => {
  assert.deepEqual([0, 1, 2, 4, 6].map(gateColumns), [1, 1, 2, 4, 4]);
  assert.deepEqual([' zoe', '', null, '  '].map(initialOf), ['Z', '?', '?', '?']);
  assert.deepEqual(['  ', 'Al'].map(displayName), ['Unnamed', 'Al']);
  assert.deepEqual([{ password: '   ' }, { password: null }, { password: 'x' }].map(hasPassword), [false, false, true]);
});

test('passwords: hashes are checked, older plain values compared and marked for hashing', async () => {
  const hash = bcrypt.hashSync('s3cret', 4);
  assert.deepEqual(await checkPassword('s3cret', hash, bcrypt), { ok: true, rehash: false });
  assert.deepEqual(await checkPassword('wrong', hash, bcrypt), { ok: false, rehash: false });
  assert.deepEqual(await checkPassword('plain', 'plain', bcrypt), { ok: true, rehash: true });
  assert.deepEqual(await checkPassword('Plain', 'plain', bcrypt), { ok: false, rehash: false });
  // Looks like a hash prefix but is not one: compared as text.
  assert.deepEqual(await checkPassword('$2b$10$short', '$2b$10$short', bcrypt), { ok: true, rehash: true });
});

test('a stored administrator id is used when still listed, forgotten otherwise', () => {
  const admins = [{ id: 'a1' }, { id: 'a2' }];
  assert.deepEqual(resumeAdmin('a2', admins), { user: admins[1], forget: false });
  assert.deepEqual(resumeAdmin('gone', admins), { user: null, forget: true });
  assert.deepEqual(resumeAdmin(null, admins), { user: null, forget: false });
  assert.deepEqual([parseUnlocks('[1,"b"]'), parseUnlocks('{'), parseUnlocks(null), parseUnlocks('{"a":1}')],
    [['1', 'b'], [], [], []]);
});

test('team settings form', () => {
  const cases = [
    [['', 'abcd'], { error: 'Enter a team display name.' }],
    [['Crew', 'abc'], { error: 'Team password must be at least 4 characters.' }],
    [['  Crew ', ''], { name: 'Crew', password: null }],
    [['Crew', 'abcd'], { name: 'Crew', password: 'abcd' }],
  ];
  for (const [[n, p], want] of cases) assert.deepEqual(validateTeamSave(n, p), want);
});
