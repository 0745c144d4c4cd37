// supabase-js (the pages' client) against quenbrook-cloud: every operation
// the pages use, on a fresh team per test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { client, demoPassword, makeTeam, sql } from '../support/cloud.js';
import { startPrivateCloud } from '../support/private-cloud.js';
import { withTeamScope } from '../../web/shared/team-scope.js';

async function customerWithWaypoint(db, address = 'Main St 1') {
  const c = await db.from('map_customers').insert({ name: 'Cust', active: true }).select().single();
  assert.equal(c.error, null);
  const w = await db.from('map_waypoints')
    .insert({ customer_id: c.data.id, address, label: 'W', lat: 48.4, lon: 15.6, active: true }).select().single();
  assert.equal(w.error, null);
  return { customer: c.data, waypoint: w.data };
}

test('an inserted row without team_id is stamped with the signed-in team, with or without a returned row', async () => {
  const team = await makeTeam();
  const one = await team.db.from('map_trucks').insert({ name: 'T1' }).select('id, team_id, gps_baud, active').single();
  assert.equal(one.error, null);
  assert.equal(one.data.team_id, team.id);
  assert.equal(one.data.gps_baud, 9600);
  const many = await team.db.from('map_trucks').insert([{ name: 'T2' }, { name: 'T3', vin: 'V' }]);
  assert.equal(many.error, null);
  assert.equal(many.status, 201);
  assert.equal(many.data, null);
  const all = await team.db.from('map_trucks').select('name, team_id, vin').order('name');
  assert.deepEqual(all.data.map((r) => [r.name, r.team_id, r.vin]),
    [['T1', team.id, null], ['T2', team.id, null], ['T3', team.id, 'V']]);
});

test('filters eq, in, gte, lte, is null and not null, ordered by several columns with limit', async () => {
  const team = await makeTeam();
  const rows = [
    { route_number: 1, name: 'b', notes: null, is_active: true },
    { route_number: 2, name: 'a', notes: 'x', is_active: false },
    { route_number: 3, name: 'a', notes: null, is_active: true },
    { route_number: 4, name: 'c, d (x)', notes: 'y', is_active: true },
  ];
  assert.equal((await team.db.from('map_routes').insert(rows)).error, null);
  const nums = async (q) => {
    const { data, error } = await q;
    assert.equal(error, null);
    return data.map((r) => r.route_number);
  };
  const base = () => team.db.from('map_routes').select('route_number');
  const cases = [
    [base().eq('name', 'a').order('route_number'), [2, 3]],
    [base().in('name', ['b', 'c, d (x)']).order('route_number'), [1, 4]],
    [base().gte('route_number', 2).lte('route_number', 3).order('route_number'), [2, 3]],
    [base().is('notes', null).order('route_number'), [1, 3]],
    [base().not('notes', 'is', null).order('route_number'), [2, 4]],
    [base().eq('is_active', true).order('name').order('route_number', { ascending: false }), [3, 1, 4]],
    [base().order('name', { ascending: false }).order('route_number').limit(2), [4, 1]],
  ];
  for (const [q, want] of cases) assert.deepEqual(await nums(q), want);
});

test('2,500 rows read in pages of 1,000 come back whole, and an exact count can come alone', async () => {
  const team = await makeTeam();
  const rows = Array.from({ length: 2500 }, (_, i) => ({ name: `C${String(i).padStart(4, '0')}`, active: true }));
  for (let i = 0; i < rows.length; i += 500) {
    assert.equal((await team.db.from('map_customers').insert(rows.slice(i, i + 500))).error, null);
  }
  const seen = [];
  for (let from = 0; ; from += 1000) {
    const { data, error } = await team.db.from('map_customers').select('name').order('name').range(from, from + 999);
    assert.equal(error, null);
    seen.push(...data.map((r) => r.name));
    if (data.length < 1000) break;
  }
  assert.equal(seen.length, 2500);
  assert.deepEqual(seen, rows.map((r) => r.name));
  const head = await team.db.from('map_customers').select('*', { count: 'exact', head: true });
  assert.equal(head.error, null);
  assert.equal(head.count, 2500);
  assert.equal(head.data, null);
  const counted = await team.db.from('map_customers').select('id', { count: 'exact' }).gte('name', 'C2000').limit(3);
  assert.equal(counted.count, 500);
  assert.equal(counted.data.length, 3);
});

test('single and maybe-single reads', async () => {
  const team = await makeTeam();
  await team.db.from('map_routes').insert([{ route_number: 5, name: 'five' }, { route_number: 6, name: 'six' }]);
  const none = await team.db.from('map_routes').select('name').eq('route_number', 99).maybeSingle();
  assert.deepEqual([none.data, none.error], [null, null]);
  const one = await team.db.from('map_routes').select('name').eq('route_number', 5).maybeSingle();
  assert.deepEqual(one.data, { name: 'five' });
  const two = await team.db.from('map_routes').select('name').maybeSingle();
  assert.equal(two.error.code, 'PGRST116');
  const single = await team.db.from('map_routes').select('name').eq('route_number', 6).single();
  assert.deepEqual(single.data, { name: 'six' });
  const missing = await team.db.from('map_routes').select('name').eq('route_number', 99).single();
  assert.equal(missing.error.code, 'PGRST116');
  assert.equal(missing.status, 406);
});

test('through the team scope, routes upsert on route_number and sessions and fixes on id, so a row sent twice is stored once', async () => {
  const team = await makeTeam();
  const scoped = withTeamScope(client(team.token), () => team.id);
  const route = (name) => scoped.from('map_routes')
    .upsert({ route_number: 7, name, caption: name, weekdays: ['Mon', 'Wed'] }, { onConflict: 'route_number' });
  assert.equal((await route('first')).error, null);
  assert.equal((await route('second')).error, null);
  const routes = await team.db.from('map_routes').select('name, weekdays').eq('route_number', 7);
  assert.deepEqual(routes.data, [{ name: 'second', weekdays: ['Mon', 'Wed'] }]);

  const other = await makeTeam();
  const otherScoped = withTeamScope(client(other.token), () => other.id);
  assert.equal((await otherScoped.from('map_routes').upsert({ route_number: 7, name: 'theirs' }, { onConflict: 'route_number' })).error, null);
  assert.equal((await team.db.from('map_routes').select('name').eq('route_number', 7).single()).data.name, 'second');

  const session = { id: randomUUID(), route_number: 7, started_at: new Date().toISOString(), stops_serviced: 1 };
  for (const stops of [1, 2]) {
    const r = await scoped.from('map_route_sessions').upsert({ ...session, stops_serviced: stops }, { onConflict: 'id' });
    assert.equal(r.error, null);
  }
  const sessions = await team.db.from('map_route_sessions').select('stops_serviced, superseded_by_split').eq('id', session.id);
  assert.deepEqual(sessions.data, [{ stops_serviced: 2, superseded_by_split: false }]);

  const fix = { id: randomUUID(), truck_id: randomUUID(), lat: 48.41, lon: 15.6, recorded_at: '2026-01-05T10:00:00Z' };
  for (let i = 0; i < 2; i++) assert.equal((await scoped.from('map_truck_locations').upsert([fix], { onConflict: 'id' })).error, null);
  const fixes = await team.db.from('map_truck_locations').select('id', { count: 'exact', head: true }).eq('truck_id', fix.truck_id);
  assert.equal(fixes.count, 1);
});

test('the latest-location table holds each truck\'s newest fix and is read-only for the pages', async () => {
  const team = await makeTeam();
  const truck = randomUUID();
  const at = (t, lat) => ({ id: randomUUID(), truck_id: truck, lat, lon: 15.6, recorded_at: t, speed_mps: 3 });
  await team.db.from('map_truck_locations').upsert([at('2026-01-05T10:00:00Z', 1), at('2026-01-05T10:02:00Z', 2)], { onConflict: 'id' });
  await team.db.from('map_truck_locations').upsert(at('2026-01-05T10:01:00Z', 3), { onConflict: 'id' });
  const latest = await team.db.from('map_truck_locations_latest')
    .select('truck_id, lat, recorded_at').gte('recorded_at', '2026-01-05T09:00:00Z');
  assert.deepEqual(latest.data, [{ truck_id: truck, lat: 2, recorded_at: '2026-01-05T10:02:00+00:00' }]);
  const write = await team.db.from('map_truck_locations_latest').delete().eq('truck_id', truck);
  assert.equal(write.error.code, '42501');
});

test('rewriting a route order leaves contiguous sort_order and none of the old rows', async () => {
  const team = await makeTeam();
  const ids = [];
  for (let i = 0; i < 4; i++) ids.push((await customerWithWaypoint(team.db, `Street ${i}`)).waypoint.id);
  const write = async (order) => {
    assert.equal((await team.db.from('map_route_waypoints').delete().eq('route_number', 3)).error, null);
    const rows = order.map((id, i) => ({ route_number: 3, waypoint_id: id, sort_order: i }));
    assert.equal((await team.db.from('map_route_waypoints').insert(rows)).error, null);
  };
  await write(ids);
  await write([ids[3], ids[1], ids[0]]);
  const { data } = await team.db.from('map_route_waypoints').select('waypoint_id, sort_order').eq('route_number', 3).order('sort_order');
  assert.deepEqual(data, [{ waypoint_id: ids[3], sort_order: 0 }, { waypoint_id: ids[1], sort_order: 1 }, { waypoint_id: ids[0], sort_order: 2 }]);
  // Deleting a waypoint removes its memberships.
  await team.db.from('map_waypoints').delete().eq('id', ids[1]);
  const left = await team.db.from('map_route_waypoints').select('waypoint_id').eq('route_number', 3).order('sort_order');
  assert.deepEqual(left.data.map((r) => r.waypoint_id), [ids[3], ids[0]]);
});

test('a duplicate waypoint answers 23505 and a missing customer 23503', async () => {
  const team = await makeTeam();
  const { customer } = await customerWithWaypoint(team.db, 'Elm 5');
  const dup = await team.db.from('map_waypoints').insert({ customer_id: customer.id, address: 'Elm 5' }).select().single();
  assert.equal(dup.error.code, '23505');
  const orphan = await team.db.from('map_waypoints').insert({ customer_id: randomUUID(), address: 'Elm 6' });
  assert.equal(orphan.error.code, '23503');
  // Another team's customer is as good as missing.
  const other = await makeTeam();
  const theirs = await other.db.from('map_waypoints').insert({ customer_id: customer.id, address: 'Elm 7' });
  assert.equal(theirs.error.code, '23503');
});

test('update and delete touch only the filtered rows', async () => {
  const team = await makeTeam();
  await team.db.from('map_services').insert([{ name: 'Trash', color: '#111111' }, { name: 'Recycling', color: '#22c55e' }]);
  const upd = await team.db.from('map_services').update({ name: 'Garbage', color: '#3b82f6' }).eq('name', 'Trash').select('name, color');
  assert.deepEqual(upd.data, [{ name: 'Garbage', color: '#3b82f6' }]);
  const del = await team.db.from('map_services').delete().eq('name', 'Recycling');
  assert.equal(del.error, null);
  const { data } = await team.db.from('map_services').select('name');
  assert.deepEqual(data, [{ name: 'Garbage' }]);
});

test('closing stale runs closes only runs idle longer than the hours given, at their last activity', async () => {
  const team = await makeTeam();
  const other = await makeTeam();
  const ago = (h) => new Date(Date.now() - h * 3600e3).toISOString();
  const run = (started) => ({ id: randomUUID(), route_number: 1, started_at: started });
  const stale = run(ago(8));
  const busy = run(ago(9));
  const fresh = run(ago(1));
  const ended = { ...run(ago(20)), ended_at: ago(19), end_reason: 'completed' };
  await team.db.from('map_route_sessions').upsert([stale, busy, fresh, ended], { onConflict: 'id' });
  const staleFix = { id: randomUUID(), session_id: stale.id, lat: 1, lon: 1, recorded_at: ago(6) };
  await team.db.from('map_truck_locations').upsert([staleFix, { id: randomUUID(), session_id: busy.id, lat: 1, lon: 1, recorded_at: ago(7) }], { onConflict: 'id' });
  await team.db.from('map_waypoint_pickup_events').insert({ session_id: busy.id, pickup_outcome: 'collected', recorded_at: ago(2) });
  const theirs = run(ago(30));
  await other.db.from('map_route_sessions').upsert(theirs, { onConflict: 'id' });

  const r = await team.db.rpc('map_close_stale_route_sessions', { p_idle_hours: 5 });
  assert.equal(r.error, null);
  assert.equal(r.data, 1);
  const { data } = await team.db.from('map_route_sessions').select('id, ended_at, end_reason');
  const byId = Object.fromEntries(data.map((s) => [s.id, s]));
  assert.equal(byId[stale.id].end_reason, 'auto_closed');
  assert.equal(Date.parse(byId[stale.id].ended_at), Date.parse(staleFix.recorded_at));
  assert.equal(byId[busy.id].ended_at, null);
  assert.equal(byId[fresh.id].ended_at, null);
  assert.equal(byId[ended.id].end_reason, 'completed');
  const fixes = await team.db.from('map_truck_locations').select('id', { count: 'exact', head: true });
  assert.equal(fixes.count, 2);
  const mine = await other.db.from('map_route_sessions').select('ended_at').eq('id', theirs.id).single();
  assert.equal(mine.data.ended_at, null);
});

test('team_login answers the team and a token; wrong, inactive and blank-padded passwords get the same empty session', async () => {
  const team = await makeTeam('Acme');
  const anon = client();
  const ok = await anon.rpc('team_login', { p_login_name: `  ${team.loginName.toUpperCase()} `, p_password: team.password });
  assert.equal(ok.error, null);
  assert.deepEqual(Object.keys(ok.data).sort(), ['login_name', 'team_id', 'team_name', 'token']);
  assert.equal(ok.data.team_id, team.id);
  assert.equal(ok.data.login_name, team.loginName);
  // The plain-text password was replaced by its hash at the first sign-in.
  assert.match(sql(`select password from map_teams where id = '${team.id}'`), /^\$2a\$10\$/);
  const refusals = [
    { p_login_name: team.loginName, p_password: `${team.password} ` },
    { p_login_name: team.loginName, p_password: 'nope' },
    { p_login_name: 'no-such-team', p_password: team.password },
  ];
  const refused = { team_id: null, team_name: null, login_name: null, token: null };
  for (const args of refusals) {
    const r = await anon.rpc('team_login', args);
    assert.equal(r.error, null);
    assert.deepEqual(r.data, refused, JSON.stringify(args));
  }
  sql(`update map_teams set active = false where id = '${team.id}'`);
  const inactive = await anon.rpc('team_login', { p_login_name: team.loginName, p_password: team.password });
  assert.deepEqual(inactive.data, refused);
  // A token of a team made inactive sees nothing any more.
  const after = await team.db.from('map_trucks').insert({ name: 'x' });
  assert.equal(after.error.code, '42501');
  sql(`update map_teams set active = true where id = '${team.id}'`);
  assert.equal((await team.db.from('map_trucks').insert({ name: 'x' })).error, null);
});

test('the demo team signs in with this machine\'s password, renews its token and saves its settings', async () => {
  const login = await client().rpc('team_login', { p_login_name: 'demo', p_password: demoPassword() });
  assert.equal(login.error, null);
  const demo = client(login.data.token);
  const routes = await demo.from('map_published_waypoints').select('route_number, sort_order, is_home').eq('route_number', 1).order('sort_order');
  assert.ok(routes.data.length >= 2);
  assert.deepEqual(routes.data[0], { route_number: 1, sort_order: 0, is_home: true });

  const team = await makeTeam();
  const renewed = await team.db.rpc('team_renew_token');
  assert.equal(renewed.error, null);
  assert.equal(renewed.data.team_id, team.id);
  assert.notEqual(renewed.data.token, '');
  const saved = await team.db.rpc('team_save', { p_name: ' New Name ', p_password: 'fresh pass' });
  assert.equal(saved.error, null);
  assert.equal(saved.data.team_name, 'New Name');
  const relog = await client().rpc('team_login', { p_login_name: team.loginName, p_password: 'fresh pass' });
  assert.equal(relog.data.team_name, 'New Name');
  const short = await client(saved.data.token).rpc('team_save', { p_name: 'N', p_password: 'abc' });
  assert.equal(short.error.message, 'Password must be at least 4 characters.');
  const anonymous = await client().rpc('team_renew_token');
  assert.ok(anonymous.error);
});

test('a database without an optional column answers the schema-cache error the pages fall back on', async (t) => {
  // The schema change happens on an instance of its own, never on the shared one.
  const cloud = await startPrivateCloud();
  t.after(() => cloud.stop());
  const team = await cloud.makeTeam();
  cloud.sql('alter table map_routes rename column weekdays to weekdays_hidden');
  const read = await team.db.from('map_routes').select('name, weekdays').eq('route_number', 1).maybeSingle();
  assert.equal(read.error.code, 'PGRST204');
  assert.match(read.error.message, /weekdays/);
  assert.match(read.error.message, /schema cache/);
  const write = await team.db.from('map_routes').upsert({ route_number: 9, name: 'n', weekdays: [] }, { onConflict: 'team_id,route_number' });
  assert.match(write.error.message, /'weekdays' column of 'map_routes' in the schema cache/);
  const retried = await team.db.from('map_routes').upsert({ route_number: 9, name: 'n' }, { onConflict: 'team_id,route_number' });
  assert.equal(retried.error, null);
  const table = await team.db.from('map_users_missing').select('*');
  assert.equal(table.error.code, 'PGRST205');
  assert.match(table.error.message, /map_users_missing.*schema cache/);
});

test('photos upload, replace and read back publicly with their type and cache lifetime', async () => {
  const team = await makeTeam();
  const { waypoint } = await customerWithWaypoint(team.db);
  const bucket = team.db.storage.from('waypoint-photos');
  const name = `${waypoint.id}.jpg`;
  const opts = { upsert: true, contentType: 'image/jpeg', cacheControl: '31536000' };
  const first = await bucket.upload(name, new Blob([Buffer.from('first')], { type: 'image/jpeg' }), opts);
  assert.equal(first.error, null);
  assert.equal(first.data.path, name);
  const second = await bucket.upload(name, Buffer.from([0xff, 0xd8, 0, 1, 2]), opts);
  assert.equal(second.error, null);
  const url = bucket.getPublicUrl(name).data.publicUrl;
  assert.match(url, /\/storage\/v1\/object\/public\/waypoint-photos\//);
  const res = await fetch(url);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'image/jpeg');
  assert.equal(res.headers.get('cache-control'), 'max-age=31536000');
  assert.deepEqual([...new Uint8Array(await res.arrayBuffer())], [0xff, 0xd8, 0, 1, 2]);

  const noUpsert = await bucket.upload(name, Buffer.from('x'), { contentType: 'image/png' });
  assert.equal(noUpsert.error.statusCode, '409');
  const other = await makeTeam();
  const foreign = await other.db.storage.from('waypoint-photos').upload(name, Buffer.from('evil'), opts);
  assert.equal(foreign.error.statusCode, '403');
  const stray = await bucket.upload(`${randomUUID()}.jpg`, Buffer.from('x'), opts);
  assert.equal(stray.error.statusCode, '403');
  assert.equal((await fetch(url.replace('.jpg', '.png'))).status, 404);
});
