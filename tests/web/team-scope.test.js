import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEAM_TABLES, withTeamScope } from '../../web/shared/team-scope.js';

// A client whose builders record every call, as supabase-js chains them.
function recordingClient() {
  const log = [];
  const chain = (entry) => ({
    eq(column, value) {
      entry.filters.push(['eq', column, value]);
      return this;
    },
  });
  const client = {
    log,
    from(table) {
      const op = (name) =>
        function (...args) {
          const entry = { table, op: name, args, filters: [] };
          log.push(entry);
          return chain(entry);
        };
      return {
        select: op('select'),
        insert: op('insert'),
        upsert: op('upsert'),
        update: op('update'),
        delete: op('delete'),
      };
    },
    rpc: (fn) => log.push({ rpc: fn }),
  };
  return client;
}

test('there are seventeen team tables and map_teams is not one', () => {
  assert.equal(TEAM_TABLES.length, 17);
  assert.equal(new Set(TEAM_TABLES).size, 17);
  assert.ok(!TEAM_TABLES.includes('map_teams'));
});

test('reads, updates and deletes on team tables are filtered by the team', () => {
  const client = withTeamScope(recordingClient(), () => 'team-a');
  client.from('map_routes').select('route_number, name');
  client.from('map_users').update({ name: 'X' }).eq('id', 'u1');
  client.from('map_trucks').delete().eq('id', 'k1');
  assert.deepEqual(
    client.log.map((e) => [e.table, e.op, e.args, e.filters]),
    [
      ['map_routes', 'select', ['route_number, name'], [['eq', 'team_id', 'team-a']]],
      ['map_users', 'update', [{ name: 'X' }, undefined], [['eq', 'team_id', 'team-a'], ['eq', 'id', 'u1']]],
      ['map_trucks', 'delete', [undefined], [['eq', 'team_id', 'team-a'], ['eq', 'id', 'k1']]],
    ],
  );
});

test('inserts and upserts stamp only rows without a team', () => {
  const client = withTeamScope(recordingClient(), () => 'team-a');
  client.from('map_trip_log').insert([{ driver_id: 'd1' }, { driver_id: 'd2', team_id: 'team-b' }]);
  client.from('map_route_sessions').upsert({ id: 's1', team_id: null }, { onConflict: 'id' });
  client.from('map_customers').insert({ name: 'C', team_id: undefined });
  const [multi, single, undef] = client.log;
  assert.deepEqual(multi.args[0], [
    { driver_id: 'd1', team_id: 'team-a' },
    { driver_id: 'd2', team_id: 'team-b' },
  ]);
  assert.deepEqual(single.args, [{ id: 's1', team_id: 'team-a' }, { onConflict: 'team_id,id' }]);
  assert.deepEqual(undef.args[0], { name: 'C', team_id: 'team-a' });
  assert.ok(client.log.every((e) => e.filters.length === 0), 'writes of new rows carry no filter');
});

test('an upsert\'s conflict target names the team key', () => {
  const cases = [
    [{ onConflict: 'route_number' }, { onConflict: 'team_id,route_number' }],
    [{ onConflict: ' customer_id, address ' }, { onConflict: 'team_id,customer_id,address' }],
    [{ onConflict: 'route_number,team_id' }, { onConflict: 'route_number,team_id' }],
    [{ onConflict: 'team_id' }, { onConflict: 'team_id' }],
    [{ onConflict: 'id', ignoreDuplicates: true }, { onConflict: 'team_id,id', ignoreDuplicates: true }],
    [{ ignoreDuplicates: true }, { ignoreDuplicates: true }],
    [undefined, undefined],
  ];
  for (const [options, expected] of cases) {
    const client = withTeamScope(recordingClient(), () => 'team-a');
    client.from('map_routes').upsert({ route_number: 1 }, options);
    assert.deepEqual(client.log[0].args[1], expected, JSON.stringify(options));
  }
  const other = withTeamScope(recordingClient(), () => 'team-a');
  other.from('map_teams').upsert({ id: 't' }, { onConflict: 'id' });
  assert.deepEqual(other.log[0].args[1], { onConflict: 'id' }, 'tables outside the set keep their target');
});

test('the caller\'s rows are not changed in place', () => {
  const client = withTeamScope(recordingClient(), () => 'team-a');
  const rows = [{ driver_id: 'd1' }];
  client.from('map_trip_log').insert(rows);
  assert.deepEqual(rows, [{ driver_id: 'd1' }]);
});

test('tables outside the set, functions and a missing team are left alone', () => {
  const client = withTeamScope(recordingClient(), () => 'team-a');
  client.from('map_teams').select('*');
  client.from('map_close_stale_route_sessions_log').insert({ a: 1 });
  client.rpc('map_close_stale_route_sessions');
  const none = withTeamScope(recordingClient(), () => null);
  none.from('map_routes').select('*');
  none.from('map_routes').insert({ a: 1 });
  assert.deepEqual(client.log[0].filters, []);
  assert.deepEqual(client.log[1].args[0], { a: 1 });
  assert.deepEqual(client.log[2], { rpc: 'map_close_stale_route_sessions' });
  assert.deepEqual(none.log[0].filters, []);
  assert.deepEqual(none.log[1].args[0], { a: 1 });
});

test('the team id is read at every from()', () => {
  let team = 'team-a';
  const client = withTeamScope(recordingClient(), () => team);
  client.from('map_routes').select('*');
  team = 'team-b';
  client.from('map_routes').select('*');
  assert.deepEqual(
    client.log.map((e) => e.filters[0][2]),
    ['team-a', 'team-b'],
  );
});
