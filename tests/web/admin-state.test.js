import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createState, serviceRepairs, fillCollections, repairState } from '../../web/admin/state.js';

test('service base records: Trash becomes Garbage, defaults added only when missing in any case', () => {
  const cases = [
    [[{ id: 1, name: 'Trash' }, { id: 2, name: 'recycling' }], [1], []],
    [[], [], ['Garbage', 'Recycling']],
    [[{ id: 1, name: 'Trash' }, { id: 2, name: 'GARBAGE' }], [], ['Recycling']],
    [[{ id: 3, name: 'Yard waste' }], [], ['Garbage', 'Recycling']],
  ];
  for (const [services, renames, inserts] of cases) {
    const r = serviceRepairs(services);
    assert.deepEqual([r.renameIds, r.inserts.map((s) => s.name)], [renames, inserts], JSON.stringify(services));
  }
});

function results(overrides = {}) {
  return {
    clients: [{ id: 'c1' }], services: [], waypoints: [{ id: 'w1' }, { id: 'w2' }],
    waypointServices: [{ waypoint_id: 'w1', service_id: 's' }, { waypoint_id: 'gone', service_id: 's' }],
    routeWaypoints: [{ route_number: 3, waypoint_id: 'w2', sort_order: 0 }, { route_number: 3, waypoint_id: 'w1', sort_order: 1 }],
    home: null, routes: [{ route_number: 3 }],
    users: [{ id: 'u1', name: 'Ana' }, { id: 'sim', is_simulator: true }, { id: 'sim2', is_simulator: true }],
    trucks: [{ id: 't1', is_simulator: true }, { id: 't2' }],
    driverRoutes: [], driverTrucks: [],
    ...overrides,
  };
}

test('collections: simulator pair taken out of the lists, default home, services only of known waypoints', () => {
  const state = createState();
  fillCollections(state, results());
  assert.deepEqual(state.home, { name: 'Home', address: '', lat: null, lon: null, notes: '' });
  assert.equal(state.simulatorDriver.id, 'sim');
  assert.deepEqual(state.drivers.map((u) => u.id), ['u1', 'sim2']);
  assert.deepEqual([state.simulatorTruck.id, state.trucks.map((t) => t.id)], ['t1', ['t2']]);
  assert.deepEqual(state.waypointServices.map((e) => e.waypoint_id), ['w1']);
});

test('repair: gone waypoints leave the draft, an empty open draft refills, a gone route closes', () => {
  const state = createState();
  fillCollections(state, results());
  const order = () => ['w2', 'w1'];
  Object.assign(state, { selectedRouteNumber: 3, routeDraftWaypointIds: ['w1', 'deleted'], selectedClientId: 'new', selectedTruckId: 'x' });
  repairState(state, order);
  assert.deepEqual(state.routeDraftWaypointIds, ['w1']);
  assert.deepEqual([state.selectedClientId, state.selectedTruckId], ['new', null]);
  state.routeDraftWaypointIds = ['deleted'];
  repairState(state, order);
  assert.deepEqual(state.routeDraftWaypointIds, ['w2', 'w1']);
  fillCollections(state, results({ routes: [] }));
  state.routeDraftName = 'draft';
  repairState(state, order);
  assert.deepEqual([state.selectedRouteNumber, state.routeDraftWaypointIds, state.routeDraftName], [null, [], '']);
});
