// Guards over the whole schema, read from the catalogue, so that a new
// table, key or function cannot slip past team isolation or the API rights.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeTeam, sql } from '../support/cloud.js';
import { TEAM_TABLES } from '../../web/shared/team-scope.js';

const rows = (statement) => sql(statement).split('\n').filter(Boolean).map((line) => line.split('|'));
const TEAM_RULE = '(team_id = ( SELECT qb_request_team_id() AS qb_request_team_id))';

test('every table with a team_id column is a team table with row-level security and the team policy', () => {
  const tables = rows(`
    select c.relname, c.relrowsecurity,
           coalesce((select string_agg(p.polname || ':' || p.polcmd::text || ':' || array_to_string(p.polroles::regrole[], ',') || ':' ||
                                       coalesce(pg_get_expr(p.polqual, p.polrelid), '') || ':' ||
                                       coalesce(pg_get_expr(p.polwithcheck, p.polrelid), ''), ';')
                       from pg_policy p where p.polrelid = c.oid), '')
      from pg_class c join pg_namespace n on n.oid = c.relnamespace
     where n.nspname = 'public' and c.relkind in ('r', 'p')
       and exists (select 1 from pg_attribute a where a.attrelid = c.oid and a.attname = 'team_id' and not a.attisdropped)
     order by 1`);
  assert.deepEqual(tables.map(([name]) => name), [...TEAM_TABLES].sort());
  for (const [name, rls, policies] of tables) {
    assert.equal(rls, 't', `${name}: row-level security`);
    assert.equal(policies, `team_rows:*:authenticated:${TEAM_RULE}:${TEAM_RULE}`, `${name}: policies`);
  }
});

test('every unique key of a team table has a variant with team_id, for the team scope\'s upserts', () => {
  const keys = rows(`
    select c.relname, array_to_string(array(select a.attname from unnest(i.indkey) k
                                             join pg_attribute a on a.attrelid = c.oid and a.attnum = k
                                            order by a.attname), ',')
      from pg_index i join pg_class c on c.oid = i.indrelid join pg_namespace n on n.oid = c.relnamespace
     where n.nspname = 'public' and i.indisunique and i.indpred is null`);
  const set = new Set(keys.map(([t, cols]) => `${t}:${cols}`));
  for (const [table, cols] of keys) {
    if (!TEAM_TABLES.includes(table)) continue;
    const withTeam = [...new Set([...cols.split(','), 'team_id'])].sort().join(',');
    assert.ok(set.has(`${table}:${withTeam}`), `${table} (${cols}) has no team variant`);
  }
});

test('the API roles may call only the functions meant for them', () => {
  const callable = (role) => rows(`
    select p.proname from pg_proc p join pg_namespace n on n.oid = p.pronamespace
     where n.nspname in ('public', 'qb_private') and has_function_privilege('${role}', p.oid, 'execute')
     order by 1`).map(([name]) => name);
  assert.deepEqual(callable('anon'), ['team_login']);
  assert.deepEqual(callable('authenticated'), [
    'map_close_stale_route_sessions', 'qb_own_waypoint_object', 'qb_request_team_id',
    'team_login', 'team_renew_token', 'team_save',
  ]);
});

test('new columns are there, and a route written without weekdays has none stored', async () => {
  const types = rows(`
    select table_name || '.' || column_name, data_type from information_schema.columns
     where table_schema = 'public' and (table_name, column_name) in
       (('map_waypoints', 'photo_updated_at'), ('map_trucks', 'identifier')) order by 1`);
  assert.deepEqual(types, [['map_trucks.identifier', 'text'], ['map_waypoints.photo_updated_at', 'timestamp with time zone']]);
  const team = await makeTeam();
  const { data, error } = await team.db.from('map_routes').insert({ route_number: 1, name: 'Mon North' }).select('weekdays').single();
  assert.equal(error, null);
  assert.equal(data.weekdays, null);
});
