// Where the hosted service differs from a naive stand-in and pages would
// break in production: the row cap, long request lines, conflict targets
// that are no key, and how text sorts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { client, http, makeTeam } from '../support/cloud.js';
import { readAllIn, readAllPages } from '../../web/shared/cloud-reads.js';
import { withTeamScope } from '../../web/shared/team-scope.js';

async function insertCustomers(team, count) {
  const rows = Array.from({ length: count }, (_, i) => ({ name: `C${String(i).padStart(4, '0')}`, active: true }));
  const ids = [];
  for (let i = 0; i < rows.length; i += 500) {
    const { data, error } = await team.db.from('map_customers').insert(rows.slice(i, i + 500)).select('id');
    assert.equal(error, null);
    ids.push(...data.map((r) => r.id));
  }
  return ids;
}

test('answers stop at 1,000 rows; the paging reader gets all 1,500', async () => {
  const team = await makeTeam();
  const ids = await insertCustomers(team, 1500);
  const plain = await team.db.from('map_customers').select('id');
  assert.equal(plain.error, null);
  assert.equal(plain.data.length, 1000);
  const asked = await http('/rest/v1/map_customers?select=id&limit=5000', { token: team.token });
  assert.equal(asked.json.length, 1000, 'a larger limit is capped too');
  assert.equal(asked.headers.get('content-range'), '0-999/*');

  const all = await readAllPages(() => team.db.from('map_customers').select('id').order('id'));
  assert.equal(all.error, null);
  assert.equal(all.data.length, 1500);
  assert.deepEqual(new Set(all.data.map((r) => r.id)), new Set(ids));
});

test('a 500-id in list goes through the splitting reader, and a 16 KiB request line is served', async () => {
  const team = await makeTeam();
  const ids = await insertCustomers(team, 600);
  const wanted = ids.slice(50, 550);
  const read = await readAllIn(() => team.db.from('map_customers').select('id'), 'id', wanted);
  assert.equal(read.error, null);
  assert.deepEqual(new Set(read.data.map((r) => r.id)), new Set(wanted));

  // As many ids as fit in a 16 KiB request line ("GET " + path + " HTTP/1.1").
  const lineOf = (n) => `GET /rest/v1/map_customers?select=id&id=in.(${ids.slice(0, n).join(',')}) HTTP/1.1`;
  let n = 0;
  while (lineOf(n + 1).length <= 16 * 1024) n += 1;
  assert.ok(lineOf(n).length > 16 * 1024 - 40, String(lineOf(n).length));
  const long = await http(`/rest/v1/map_customers?select=id&id=in.(${ids.slice(0, n).join(',')})`, { token: team.token });
  assert.equal(long.status, 200);
  assert.equal(long.json.length, n);
});

test('upserts: route_number through the team scope updates in place; raw on_conflict=route_number gets 42P10', async () => {
  const team = await makeTeam();
  const scoped = withTeamScope(client(team.token), () => team.id);
  for (const name of ['first', 'second']) {
    const r = await scoped.from('map_routes').upsert({ route_number: 4, name }, { onConflict: 'route_number' });
    assert.equal(r.error, null);
  }
  const rows = await team.db.from('map_routes').select('route_number, name');
  assert.deepEqual(rows.data, [{ route_number: 4, name: 'second' }]);

  const raw = await http('/rest/v1/map_routes?on_conflict=route_number', {
    method: 'POST', token: team.token, headers: { Prefer: 'resolution=merge-duplicates' },
    body: [{ route_number: 4, name: 'third' }],
  });
  assert.equal(raw.status, 400);
  assert.deepEqual(raw.json, {
    code: '42P10',
    details: null,
    hint: null,
    message: 'there is no unique or exclusion constraint matching the ON CONFLICT columns',
  });
  const after = await team.db.from('map_routes').select('name');
  assert.deepEqual(after.data, [{ name: 'second' }], 'the refused upsert changed nothing');
});

test('text sorts as on a hosted database, not in byte order', async () => {
  const team = await makeTeam();
  const names = ['b', 'Z', 'a', 'B', 'ä', 'A'];
  const { error } = await team.db.from('map_routes').insert(names.map((name, i) => ({ route_number: i + 1, name })));
  assert.equal(error, null);
  const { data } = await team.db.from('map_routes').select('name').order('name');
  assert.deepEqual(data.map((r) => r.name), ['a', 'A', 'ä', 'b', 'B', 'Z']);
});
