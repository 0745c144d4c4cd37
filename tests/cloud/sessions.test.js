// Team sessions that last, and sign-in that neither reveals which team
// names exist nor lets a name be guessed at full speed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { performance } from 'node:perf_hooks';
import { randomUUID } from 'node:crypto';
import { client, makeTeam, signToken, sql } from '../support/cloud.js';

const REFUSED = { team_id: null, team_name: null, login_name: null, token: null };
const claims = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url'));
const login = (name, password) => client().rpc('team_login', { p_login_name: name, p_password: password });

async function addRoute(team) {
  const { error } = await team.db.from('map_routes').insert({ route_number: 1, name: 'R' });
  assert.equal(error, null);
}

// What a token can still do: read the team's route, and trade itself in.
async function tokenWorks(token) {
  const db = client(token);
  const read = await db.from('map_routes').select('route_number');
  const renew = await db.rpc('team_renew_token');
  return { rows: read.data?.length ?? -1, renewed: renew.error === null, status: renew.status };
}

test('tokens carry no expiry; one older than a password change is refused, the new one works', async () => {
  const team = await makeTeam();
  await addRoute(team);
  assert.equal(claims(team.token).exp, undefined);
  assert.deepEqual(await tokenWorks(team.token), { rows: 1, renewed: true, status: 200 });

  const saved = await team.db.rpc('team_save', { p_name: 'Renamed', p_password: 'new password' });
  assert.equal(saved.error, null);
  assert.deepEqual(await tokenWorks(team.token), { rows: 0, renewed: false, status: 403 });
  assert.deepEqual(await tokenWorks(saved.data.token), { rows: 1, renewed: true, status: 200 });
  const write = await team.db.from('map_trucks').insert({ name: 'late' });
  assert.equal(write.error.code, '42501');

  // A new name alone ends no session.
  const renamed = await client(saved.data.token).rpc('team_save', { p_name: 'Renamed again' });
  assert.equal(renamed.error, null);
  assert.deepEqual(await tokenWorks(saved.data.token), { rows: 1, renewed: true, status: 200 });
});

test('a 40-day-old token of an unchanged active team is accepted; while the team is inactive it is not', async () => {
  const team = await makeTeam();
  await addRoute(team);
  sql(`update map_teams set credentials_changed_at = now() - interval '41 days' where id = '${team.id}'`);
  const iat = Math.floor(Date.now() / 1000) - 40 * 86400;
  const old = signToken({ role: 'authenticated', aud: 'authenticated', iss: 'quenbrook', team_id: team.id, iat });
  assert.deepEqual(await tokenWorks(old), { rows: 1, renewed: true, status: 200 });

  sql(`update map_teams set active = false where id = '${team.id}'`);
  assert.deepEqual(await tokenWorks(old), { rows: 0, renewed: false, status: 403 });
  sql(`update map_teams set active = true where id = '${team.id}'`);
  assert.deepEqual(await tokenWorks(old), { rows: 1, renewed: true, status: 200 });
});

test('a password changed outside the pages also ends older sessions; the first rehash of a clear password does not', async () => {
  const team = await makeTeam(); // signed in once: the clear password is now a hash
  await addRoute(team);
  assert.deepEqual(await tokenWorks(team.token), { rows: 1, renewed: true, status: 200 });
  const claimless = signToken({ role: 'authenticated', team_id: team.id });
  assert.equal((await tokenWorks(claimless)).rows, 0, 'a token without an issue time is refused');
  sql(`update map_teams set password = 'typed by hand' where id = '${team.id}'`);
  assert.equal((await tokenWorks(team.token)).rows, 0);
});

test('sign-in answers are the same for wrong, unknown and locked names, and a name is locked after five failures', async () => {
  const team = await makeTeam();
  const unknown = `nobody-${randomUUID().slice(0, 8)}`;
  for (let i = 0; i < 4; i++) assert.deepEqual((await login(team.loginName, 'wrong')).data, REFUSED);
  assert.equal((await login(team.loginName, team.password)).data.team_id, team.id, 'a success before the limit clears the count');
  for (let i = 0; i < 5; i++) {
    const wrong = await login(team.loginName, 'wrong');
    const nobody = await login(unknown, 'wrong');
    assert.deepEqual([wrong.status, wrong.error, wrong.data], [200, null, REFUSED]);
    assert.deepEqual([nobody.status, nobody.error, nobody.data], [200, null, REFUSED]);
  }
  const locked = await login(team.loginName, team.password);
  assert.deepEqual([locked.status, locked.error, locked.data], [200, null, REFUSED], 'the right password waits out the lock');
  assert.equal(sql(`select count(*) from qb_private.login_failures
                     where login_name in ('${team.loginName}', '${unknown}') and locked_until > now()`), '2');

  sql(`update qb_private.login_failures set locked_until = now() - interval '1 second' where login_name = '${team.loginName}'`);
  assert.equal((await login(team.loginName, team.password)).data.team_id, team.id);
  assert.equal(sql(`select count(*) from qb_private.login_failures where login_name = '${team.loginName}'`), '0');
});

test('sign-in of an unknown team takes as long as of a known one (median of 20, within 20 %)', async () => {
  const team = await makeTeam();
  const timed = async (name) => {
    const start = performance.now();
    const r = await login(name, 'not the password');
    assert.deepEqual(r.data, REFUSED);
    return performance.now() - start;
  };
  const median = (xs) => xs.sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  const known = [];
  const unknown = [];
  await timed(team.loginName); // warm the connection
  for (let i = 0; i < 20; i++) {
    known.push(await timed(team.loginName));
    unknown.push(await timed(`nobody-${randomUUID().slice(0, 8)}`));
  }
  const [k, u] = [median(known), median(unknown)];
  assert.ok(Math.abs(k - u) <= 0.2 * Math.max(k, u), `known ${k.toFixed(1)} ms, unknown ${u.toFixed(1)} ms`);
  assert.ok(u > 5, `an unknown name is checked against a real hash (${u.toFixed(1)} ms)`);
});
