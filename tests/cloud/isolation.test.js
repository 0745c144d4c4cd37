// Team isolation and bad input, with hand-made HTTP requests: what any
// program holding the public key or one team's token can and cannot do.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { ANON_KEY, http, makeTeam, signToken, sql } from '../support/cloud.js';

let a;
let b;
let bRoute;
let bUser;

before(async () => {
  a = await makeTeam('a');
  b = await makeTeam('b');
  const route = await http('/rest/v1/map_routes', {
    method: 'POST', token: b.token, headers: { Prefer: 'return=representation' },
    body: { route_number: 1, name: 'B route', notes: 'secret of b' },
  });
  assert.equal(route.status, 201);
  bRoute = route.json[0];
  const user = await http('/rest/v1/map_users', {
    method: 'POST', token: b.token, headers: { Prefer: 'return=representation' },
    body: { name: 'B admin', role: 'administrator', password: '$2a$10$abcdefghijklmnopqrstuuLd9JRkAd7n5jX4bJpQqvX0m8aXuK0S6' },
  });
  bUser = user.json[0];
});

const bRouteNow = () => JSON.parse(sql(`select row_to_json(r) from map_routes r where id = '${bRoute.id}'`));

test('without a team token no team rows are visible and map_teams cannot be read', async () => {
  const anonToken = ANON_KEY;
  const cases = [
    { apikey: null, token: null },
    { apikey: anonToken, token: null },
    { apikey: anonToken, token: anonToken },
  ];
  for (const c of cases) {
    for (const table of ['map_routes', 'map_users', 'map_teams']) {
      const r = await http(`/rest/v1/${table}?select=*`, { apikey: c.apikey, token: c.token });
      assert.equal(r.status, 401, `${table} ${JSON.stringify(c)}`);
      assert.equal(r.json.code, '42501');
      assert.doesNotMatch(r.text, /secret of b|\$2a\$/);
    }
  }
  const teams = await http('/rest/v1/map_teams?select=*', { token: a.token });
  assert.equal(teams.status, 403);
  const insert = await http('/rest/v1/map_routes', { method: 'POST', body: { route_number: 5, team_id: b.id } });
  assert.equal(insert.status, 401);
});

test('a team token can neither read, change, delete nor insert another team\'s rows', async () => {
  const read = await http(`/rest/v1/map_routes?id=eq.${bRoute.id}&select=*`, { token: a.token });
  assert.deepEqual([read.status, read.json], [200, []]);
  const all = await http('/rest/v1/map_users?select=*', { token: a.token });
  assert.deepEqual(all.json, []);

  const patch = await http(`/rest/v1/map_routes?id=eq.${bRoute.id}`, {
    method: 'PATCH', token: a.token, headers: { Prefer: 'return=representation' }, body: { name: 'hijacked' },
  });
  assert.deepEqual(patch.json, []);
  const move = await http(`/rest/v1/map_routes?id=eq.${bRoute.id}`, {
    method: 'PATCH', token: b.token, body: { team_id: a.id },
  });
  assert.equal(move.status, 403);
  const del = await http(`/rest/v1/map_routes?id=eq.${bRoute.id}`, { method: 'DELETE', token: a.token });
  assert.equal(del.status, 204);
  assert.equal(bRouteNow().name, 'B route');

  const forged = await http('/rest/v1/map_routes', { method: 'POST', token: a.token, body: { route_number: 77, team_id: b.id } });
  assert.equal(forged.status, 403);
  assert.equal(forged.json.code, '42501');
  const forgedMany = await http('/rest/v1/map_routes?columns=%22route_number%22,%22team_id%22', {
    method: 'POST', token: a.token, body: [{ route_number: 78 }, { route_number: 79, team_id: b.id }],
  });
  assert.equal(forgedMany.status, 403);
  assert.equal(sql(`select count(*) from map_routes where route_number in (77, 78, 79)`), '0');

  const upsertOver = await http('/rest/v1/map_routes?on_conflict=id', {
    method: 'POST', token: a.token, headers: { Prefer: 'resolution=merge-duplicates' },
    body: { id: bRoute.id, route_number: 1, name: 'taken over' },
  });
  assert.ok(upsertOver.status >= 400);
  assert.equal(bRouteNow().name, 'B route');
  assert.equal(bRouteNow().team_id, b.id);
});

test('tampered, expired, foreign and unsigned tokens are refused', async () => {
  const [h, p] = a.token.split('.');
  const payload = JSON.parse(Buffer.from(p, 'base64url'));
  const swapped = `${h}.${Buffer.from(JSON.stringify({ ...payload, team_id: b.id })).toString('base64url')}.${a.token.split('.')[2]}`;
  const now = Math.floor(Date.now() / 1000);
  const tokens = {
    swapped,
    expired: signToken({ ...payload, exp: now - 10 }),
    otherSecret: signToken(payload, 'some other secret that is long enough to use'),
    unsigned: `${Buffer.from('{"alg":"none","typ":"JWT"}').toString('base64url')}.${p}.`,
    unknownRole: signToken({ ...payload, role: 'postgres' }),
    garbage: 'not-a-token',
  };
  for (const [name, token] of Object.entries(tokens)) {
    const r = await http('/rest/v1/map_routes?select=*', { token });
    assert.equal(r.status, 401, name);
    assert.match(r.json.code, /^PGRST30[13]$/, name);
    const k = await http('/rest/v1/map_routes?select=*', { apikey: token });
    assert.equal(k.status, 401, `${name} as apikey`);
  }
  const expired = await http('/rest/v1/map_routes?select=*', { token: tokens.expired });
  assert.equal(expired.json.message, 'JWT expired');
});

test('no answer carries a team password hash or another team\'s user hashes', async () => {
  const answers = [
    await http('/rest/v1/rpc/team_login', { method: 'POST', body: { p_login_name: a.loginName, p_password: a.password } }),
    await http('/rest/v1/rpc/team_renew_token', { method: 'POST', token: a.token, body: {} }),
    await http('/rest/v1/map_users?select=*', { token: a.token }),
    await http('/rest/v1/map_users?select=password,pin', { token: a.token }),
    await http('/rest/v1/map_teams?select=password', { token: a.token }),
  ];
  const hashes = sql(`select password from map_teams where id in ('${a.id}', '${b.id}')`).split('\n');
  for (const r of answers) {
    for (const hash of hashes) assert.ok(!r.text.includes(hash));
    assert.ok(!r.text.includes(bUser.password));
  }
  assert.deepEqual(Object.keys(answers[0].json).sort(), ['login_name', 'team_id', 'team_name', 'token']);
  const own = await http('/rest/v1/map_users?select=password', { token: b.token });
  assert.deepEqual(own.json, [{ password: bUser.password }]);
});

test('bad input gets a PostgREST-style error and changes nothing', async () => {
  const before = sql('select count(*) from map_routes');
  const routes = '/rest/v1/map_routes';
  const cases = [
    [`${routes}?select=*&order=.asc`, {}, 400, 'PGRST100'],
    [`${routes}?limit=ten`, {}, 400, 'PGRST100'],
    [`${routes}?route_number=in.1,2`, {}, 400, 'PGRST100'],
    [`${routes}?route_number=between.1`, {}, 400, 'PGRST100'],
    [`${routes}?or=(a.eq.1)`, {}, 400, 'PGRST100'],
    [`${routes}?nope=eq.1`, {}, 400, 'PGRST204'],
    [`${routes}?select=name,${encodeURIComponent('x"; drop table map_routes; --')}`, {}, 400, 'PGRST100'],
    [`${routes}?select=name,${encodeURIComponent('"x; drop table map_routes"')}`, {}, 400, 'PGRST204'],
    [`${routes}?order=${encodeURIComponent('name; drop table map_routes')}`, {}, 400, 'PGRST204'],
    [`/rest/v1/${encodeURIComponent('map_routes; drop table map_routes')}`, {}, 404, 'PGRST205'],
    [`${routes}?route_number=eq.${encodeURIComponent("1; drop table map_routes")}`, {}, 400, '22P02'],
    [routes, { method: 'POST', body: '{"route_number": 1,' }, 400, 'PGRST102'],
    [routes, { method: 'POST', body: '[1, 2]' }, 400, 'PGRST102'],
    [routes, { method: 'POST', body: { route_number: 1, 'name"); drop table map_routes; --': 'x' } }, 400, 'PGRST204'],
    [`${routes}?route_number=eq.1`, { method: 'PATCH', body: '"text"' }, 400, 'PGRST102'],
    ['/rest/v1/rpc/team_login', { method: 'POST', body: { p_login_name: 'x' } }, 404, 'PGRST202'],
    ['/rest/v1/rpc/pg_sleep', { method: 'POST', body: { seconds: 1 } }, 404, 'PGRST202'],
  ];
  for (const [path, opts, status, code] of cases) {
    const r = await http(path, { token: a.token, ...opts });
    assert.equal(r.status, status, `${path} ${opts.body ?? ''}`);
    assert.equal(r.json.code, code, path);
    assert.deepEqual(Object.keys(r.json).sort(), ['code', 'details', 'hint', 'message']);
  }
  // A value full of SQL is only ever a value.
  const quoted = await http(`${routes}?name=eq.${encodeURIComponent("x' or '1'='1")}&select=*`, { token: a.token });
  assert.deepEqual([quoted.status, quoted.json], [200, []]);
  const big = await http(routes, { method: 'POST', token: a.token, body: `[${'{"name":"x"},'.repeat(1_500_000)}{}]` });
  assert.equal(big.status, 413);
  assert.equal(sql('select count(*) from map_routes'), before);
});
