import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installMemoryStorage } from './support/memory-storage.js';
import { fakeToken } from './support/tokens.js';
import {
  TEAM_SESSION_KEY,
  NO_SESSION_MESSAGE,
  SIGN_OUT_QUESTION,
  parseTeamSession,
  getTeamSession,
  setTeamSession,
  normalizeLoginName,
  requireTeamSession,
  signOutTeam,
  loginTeam,
  renewTeamSession,
} from '../../web/shared/team-auth.js';

const token = fakeToken({ team_id: 't1' });

let storage;
beforeEach(() => {
  storage = installMemoryStorage();
});

test('stored session values that count as no session', () => {
  const cases = [
    ['missing', null],
    ['empty', ''],
    ['not JSON', '{teamId:'],
    ['JSON text', '"t1"'],
    ['JSON array', '[{"teamId":"t1"}]'],
    ['JSON null', 'null'],
    ['no teamId', JSON.stringify({ teamName: 'Acme', token })],
    ['empty teamId', JSON.stringify({ teamId: '', token })],
    ['no token', JSON.stringify({ teamId: 't1', teamName: 'Acme' })],
    ['malformed token', JSON.stringify({ teamId: 't1', token: 'abc.def' })],
  ];
  for (const [name, raw] of cases) assert.equal(parseTeamSession(raw), null, name);
});

test('a session with a well-formed token is read back as stored, also long after its issue or an old expiry', () => {
  // An offline truck stays signed in; only the server may refuse the token.
  const longAgo = Date.parse('2020-01-01T00:00:00Z') / 1000;
  for (const t of [token, fakeToken({ team_id: 't1', iat: longAgo }), fakeToken({ exp: longAgo })]) {
    const raw = JSON.stringify({ teamId: 't1', teamName: 'Acme', loginName: 'acme', token: t });
    assert.deepEqual(parseTeamSession(raw), { teamId: 't1', teamName: 'Acme', loginName: 'acme', token: t });
  }
});

test('setTeamSession stores exactly the four members', () => {
  setTeamSession({ teamId: 't1', teamName: 'Acme', loginName: 'acme', token, extra: 'x' });
  assert.deepEqual(Object.keys(JSON.parse(storage.getItem(TEAM_SESSION_KEY))), [
    'teamId',
    'teamName',
    'loginName',
    'token',
  ]);
});

test('setTeamSession with the three members keeps the token of the same team, never of another', () => {
  setTeamSession({ teamId: 't1', teamName: 'Acme', loginName: 'acme', token });
  setTeamSession({ teamId: 't1', teamName: 'Acme Hauling', loginName: 'acme' });
  assert.deepEqual(getTeamSession(), { teamId: 't1', teamName: 'Acme Hauling', loginName: 'acme', token });
  setTeamSession({ teamId: 't2', teamName: 'Other', loginName: 'other' });
  assert.equal(getTeamSession(), null, 'another team without its own token is no session');
});

test('login names are trimmed and lower-cased', () => {
  for (const [typed, expected] of [
    ['  Acme  ', 'acme'],
    ['\tACME\n', 'acme'],
    ['acme', 'acme'],
    ['   ', ''],
    [null, ''],
  ]) {
    assert.equal(normalizeLoginName(typed), expected, JSON.stringify(typed));
  }
});

test('the gate sends a device without a session to sign-in with the return address, and throws', () => {
  const replaced = [];
  const location = {
    pathname: '/apps/quenbrook/webapp/',
    search: '?route=6&driver=2',
    hash: '#map',
    replace: (u) => replaced.push(u),
  };
  assert.throws(() => requireTeamSession('../../../login/', { location }), { message: NO_SESSION_MESSAGE });
  assert.deepEqual(replaced, [
    '../../../login/?return=' + encodeURIComponent('/apps/quenbrook/webapp/?route=6&driver=2#map'),
  ]);

  setTeamSession({ teamId: 't1', teamName: 'Acme', loginName: 'acme', token });
  assert.equal(requireTeamSession('./login/', { location }).teamId, 't1');
  assert.equal(replaced.length, 1);
});

test('sign-out asks first, then clears the session and goes to the sign-in folder', () => {
  setTeamSession({ teamId: 't1', teamName: 'Acme', loginName: 'acme', token });
  const asked = [];
  const went = [];
  assert.equal(
    signOutTeam('./login', { confirm: (q) => (asked.push(q), false), navigate: (u) => went.push(u) }),
    false,
  );
  assert.ok(getTeamSession(), 'declined: still signed in');
  assert.equal(signOutTeam('./login', { confirm: () => true, navigate: (u) => went.push(u) }), true);
  assert.equal(getTeamSession(), null);
  assert.equal(storage.getItem(TEAM_SESSION_KEY), null);
  assert.deepEqual(asked, [SIGN_OUT_QUESTION]);
  assert.deepEqual(went, ['./login/']);
});

function rpcClient(answer) {
  const calls = [];
  return {
    calls,
    rpc: async (fn, args) => {
      calls.push([fn, args]);
      if (answer instanceof Error) throw answer;
      return answer;
    },
  };
}

test('sign-in outcomes', async () => {
  const row = { team_id: 't1', team_name: 'Acme Waste', login_name: 'acme', token };
  const cases = [
    ['blank name', rpcClient({ data: [row] }), ' ', 'pw', { error: 'Enter your team name and password.' }],
    ['blank password', rpcClient({ data: [row] }), 'acme', '', { error: 'Enter your team name and password.' }],
    [
      'request failed',
      rpcClient({ data: null, error: { message: 'Failed to fetch' } }),
      'acme',
      'pw',
      { error: 'Could not reach the server (Failed to fetch). Check the connection and try again.' },
    ],
    [
      'client threw',
      rpcClient(new TypeError('NetworkError')),
      'acme',
      'pw',
      { error: 'Could not reach the server (NetworkError). Check the connection and try again.' },
    ],
    [
      'refused by the server',
      rpcClient({ data: null, error: { code: '28P01', message: 'Team name or password is incorrect.' }, status: 403 }),
      'acme',
      'pw',
      { error: 'Team name or password is incorrect.' },
    ],
    ['no row', rpcClient({ data: [], error: null }), 'acme', 'pw', { error: 'Team name or password is incorrect.' }],
    ['null', rpcClient({ data: null, error: null }), 'acme', 'pw', { error: 'Team name or password is incorrect.' }],
    [
      'empty session (refused or locked)',
      rpcClient({ data: { team_id: null, team_name: null, login_name: null, token: null }, error: null }),
      'acme',
      'pw',
      { error: 'Team name or password is incorrect.' },
    ],
  ];
  for (const [name, client, user, pw, expected] of cases) {
    assert.deepEqual(await loginTeam(client, user, pw), expected, name);
    assert.equal(getTeamSession(), null, name + ': nothing stored');
  }
});

test('sign-in sends the trimmed lower-case name and the password as typed, and stores the session', async () => {
  const row = { team_id: 't1', team_name: 'Acme Waste', login_name: 'acme', token };
  for (const data of [[row], row]) {
    storage.clear();
    const client = rpcClient({ data, error: null });
    const result = await loginTeam(client, '  ACME ', ' secret ');
    assert.deepEqual(client.calls, [['team_login', { p_login_name: 'acme', p_password: ' secret ' }]]);
    const session = { teamId: 't1', teamName: 'Acme Waste', loginName: 'acme', token };
    assert.deepEqual(result, { session });
    assert.deepEqual(getTeamSession(), session);
  }
});

test('token renewal: new token kept, inactive team signed out, network failure changes nothing', async () => {
  const fresh = fakeToken({ team_id: 't1', n: 2 });
  const base = { teamId: 't1', teamName: 'Acme', loginName: 'acme', token };
  const cases = [
    ['renewed', rpcClient({ data: fresh, error: null }), { ...base, token: fresh }],
    ['team inactive', rpcClient({ data: null, error: null }), null],
    ['refused', rpcClient({ data: null, error: { message: 'JWT expired' }, status: 401 }), null],
    ['offline', rpcClient(new TypeError('Failed to fetch')), base],
    ['server error', rpcClient({ data: null, error: { message: 'boom' }, status: 500 }), base],
  ];
  for (const [name, client, expected] of cases) {
    setTeamSession(base);
    assert.deepEqual(await renewTeamSession(client), expected, name);
    assert.deepEqual(getTeamSession(), expected, name);
  }
});
