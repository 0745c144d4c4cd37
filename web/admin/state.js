// The console's one in-memory model. Every table is read into it whole and
// replaced together on each reload; drafts and selections live beside them.
export const TABLES = Object.freeze({
  clients: 'map_customers',
  services: 'map_services',
  waypoints: 'map_waypoints',
  waypointServices: 'map_waypoint_services',
  routeWaypoints: 'map_route_waypoints',
  homeSettings: 'map_home_settings',
  routes: 'map_routes',
  publishedWaypoints: 'map_published_waypoints',
  users: 'map_users',
  trucks: 'map_trucks',
  driverRoutes: 'map_driver_routes',
  driverTrucks: 'map_driver_trucks',
  tripLog: 'map_trip_log',
});

export const DEFAULT_SERVICES = Object.freeze([
  { name: 'Garbage', color: '#3b82f6' },
  { name: 'Recycling', color: '#22c55e' },
]);

export const DEFAULT_HOME = Object.freeze({ name: 'Home', address: '', lat: null, lon: null, notes: '' });

export function createState() {
  return {
    clients: [],
    services: [],
    waypoints: [],
    waypointServices: [],
    routeWaypoints: [],
    home: { ...DEFAULT_HOME },
    routes: [],
    drivers: [],
    trucks: [],
    simulatorDriver: null,
    simulatorTruck: null,
    driverRoutes: [],
    driverTrucks: [],
    pickupEventsByCustomer: {},
    activeTab: 'routes',
    selectedRouteNumber: null,
    selectedClientId: null,
    selectedServiceId: null,
    selectedDriverId: null,
    selectedTruckId: null,
    ...emptyRouteDrafts(),
    hideInactive: true,
  };
}

export function emptyRouteDrafts() {
  return {
    routeDraftWaypointIds: [],
    routeDraftName: '',
    routeDraftNotes: '',
    routeDraftWeekdays: [],
    lastMoveTransforms: {},
    routeAddrEditorOpenWpId: null,
    addingRouteWaypoint: false,
    creatingRouteWaypoint: false,
  };
}

// The base-record step: which services to rename and which defaults to add.
// "Trash" becomes "Garbage" only when no Garbage exists, so the rename never
// makes a second one.
export function serviceRepairs(services) {
  const lower = (s) => String(s.name ?? '').trim().toLowerCase();
  const names = new Set(services.map(lower));
  const renames = names.has('garbage') ? [] : services.filter((s) => lower(s) === 'trash').slice(0, 1);
  if (renames.length) names.add('garbage');
  const inserts = DEFAULT_SERVICES.filter((d) => !names.has(d.name.toLowerCase()));
  return { renameIds: renames.map((s) => s.id), inserts };
}

// Results of the reads → the collections.
export function fillCollections(state, r) {
  state.clients = r.clients;
  state.services = r.services;
  state.waypoints = r.waypoints;
  const ids = new Set(r.waypoints.map((w) => String(w.id)));
  state.waypointServices = r.waypointServices.filter((e) => ids.has(String(e.waypoint_id)));
  state.routeWaypoints = r.routeWaypoints;
  state.home = r.home ? { ...r.home } : { ...DEFAULT_HOME };
  state.routes = r.routes;
  state.simulatorDriver = r.users.find((u) => u.is_simulator === true) ?? null;
  state.simulatorTruck = r.trucks.find((t) => t.is_simulator === true) ?? null;
  state.drivers = r.users.filter((u) => u !== state.simulatorDriver);
  state.trucks = r.trucks.filter((t) => t !== state.simulatorTruck);
  state.driverRoutes = r.driverRoutes;
  state.driverTrucks = r.driverTrucks;
}

const keepIfPresent = (selected, list) =>
  selected === null || selected === 'new' || list.some((x) => String(x.id) === String(selected)) ? selected : null;

// After a reload: forget what no longer exists, refill an empty open draft.
export function repairState(state, storedOrderOf) {
  const ids = new Set(state.waypoints.map((w) => String(w.id)));
  state.routeDraftWaypointIds = state.routeDraftWaypointIds.filter((id) => ids.has(String(id)));
  if (state.selectedRouteNumber !== null
      && !state.routes.some((r) => Number(r.route_number) === Number(state.selectedRouteNumber))) {
    state.selectedRouteNumber = null;
    Object.assign(state, emptyRouteDrafts());
  }
  if (state.selectedRouteNumber !== null && state.routeDraftWaypointIds.length === 0) {
    state.routeDraftWaypointIds = storedOrderOf(state.selectedRouteNumber);
  }
  state.selectedClientId = keepIfPresent(state.selectedClientId, state.clients);
  state.selectedServiceId = keepIfPresent(state.selectedServiceId, state.services);
  state.selectedDriverId = keepIfPresent(state.selectedDriverId, state.drivers);
  state.selectedTruckId = keepIfPresent(state.selectedTruckId, state.trucks);
}
