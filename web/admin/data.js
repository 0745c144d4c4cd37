// The full reload: base records, every table read whole (in pages), the
// model replaced in one step.
import { readAllPages } from '../shared/cloud-reads.js';
import { TABLES, DEFAULT_HOME, serviceRepairs, fillCollections, repairState } from './state.js';
import { storedOrder } from './routes-model.js';

const fail = (what, error) => Object.assign(new Error(`${what}: ${error.message ?? error}`), { cause: error });

// Whole-table read; `applyOrder` must end in a unique column so pages neither skip nor repeat rows.
export function fetchAllRows(client, table, applyOrder) {
  return readAllPages(() => applyOrder(client.from(table).select('*')));
}

export async function ensureBaseRecords(client) {
  const home = await client.from(TABLES.homeSettings).select('id').limit(1);
  if (home.error) throw fail('home settings', home.error);
  if (!home.data?.length) {
    const { error } = await client.from(TABLES.homeSettings).insert({ ...DEFAULT_HOME });
    if (error) throw fail('home settings', error);
  }
  const services = await client.from(TABLES.services).select('id,name');
  if (services.error) throw fail('services', services.error);
  const { renameIds, inserts } = serviceRepairs(services.data ?? []);
  for (const id of renameIds) {
    const { error } = await client.from(TABLES.services).update({ name: 'Garbage' }).eq('id', id);
    if (error) throw fail('services', error);
  }
  if (inserts.length) {
    const { error } = await client.from(TABLES.services).insert(inserts.map((s) => ({ ...s })));
    if (error) throw fail('services', error);
  }
}

// Reads every table and fills `state`; rejects on the first failed read and
// then leaves the model as it was.
export async function loadAllData(client, state) {
  await ensureBaseRecords(client);
  const one = (table, order) => {
    let q = client.from(table).select('*');
    for (const [column, opts] of order) q = q.order(column, opts);
    return q;
  };
  const reads = {
    clients: fetchAllRows(client, TABLES.clients, (q) => q.order('name').order('id')),
    waypoints: fetchAllRows(client, TABLES.waypoints, (q) => q.order('created_at').order('id')),
    waypointServices: fetchAllRows(client, TABLES.waypointServices,
      (q) => q.order('waypoint_id').order('service_id')),
    routeWaypoints: fetchAllRows(client, TABLES.routeWaypoints,
      (q) => q.order('route_number').order('sort_order').order('id')),
    services: one(TABLES.services, [['name'], ['id']]),
    home: client.from(TABLES.homeSettings).select('*').limit(1),
    routes: one(TABLES.routes, [['route_number']]),
    users: one(TABLES.users, [['name'], ['id']]),
    trucks: one(TABLES.trucks, [['name'], ['id']]),
    driverRoutes: client.from(TABLES.driverRoutes).select('*'),
    driverTrucks: client.from(TABLES.driverTrucks).select('*'),
  };
  const keys = Object.keys(reads);
  const answers = await Promise.all(Object.values(reads));
  const results = {};
  answers.forEach((answer, i) => {
    if (answer.error) throw fail(keys[i], answer.error);
    results[keys[i]] = answer.data ?? [];
  });
  results.home = results.home[0] ?? null;
  fillCollections(state, results);
  repairState(state, (n) => storedOrder(state.routeWaypoints, n));
  return state;
}
