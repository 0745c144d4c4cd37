// Writes of the route editor. Each resolves to { error } (plus what the
// caller needs); none throws for a refused write.
import { TABLES } from './state.js';
import { mentionsMissingColumn } from '../shared/publishing.js';

// The route row, then its stop order rewritten whole. Updating before
// inserting keeps this independent of how the conflict key is scoped, and a
// retry after any failure rewrites the same rows instead of adding more.
export async function writeRoute(client, { routeNumber, name, notes, isActive, weekdays, waypointIds }) {
  let row = { name, caption: name, notes, is_active: isActive, weekdays };
  let weekdaysMissing = false;
  let answer = await client.from(TABLES.routes).update(row).eq('route_number', routeNumber).select('route_number');
  if (answer.error && mentionsMissingColumn(answer.error, 'weekdays')) {
    weekdaysMissing = true;
    const { weekdays: _, ...rest } = row;
    row = rest;
    answer = await client.from(TABLES.routes).update(row).eq('route_number', routeNumber).select('route_number');
  }
  if (answer.error) return { error: answer.error, weekdaysMissing };
  if (!answer.data?.length) {
    const inserted = await client.from(TABLES.routes).insert({ route_number: routeNumber, ...row });
    if (inserted.error) return { error: inserted.error, weekdaysMissing };
  }
  const error = await writeStopOrder(client, routeNumber, waypointIds);
  return { error, weekdaysMissing };
}

export async function writeStopOrder(client, routeNumber, waypointIds) {
  const removed = await client.from(TABLES.routeWaypoints).delete().eq('route_number', routeNumber);
  if (removed.error) return removed.error;
  if (!waypointIds.length) return null;
  const rows = waypointIds.map((id, i) => ({ route_number: routeNumber, waypoint_id: id, sort_order: i }));
  const { error } = await client.from(TABLES.routeWaypoints).insert(rows);
  return error ?? null;
}

export async function createRoute(client, routeNumber) {
  const name = `Route ${routeNumber}`;
  const { error } = await client.from(TABLES.routes)
    .insert({ route_number: routeNumber, name, caption: name, notes: '', is_active: false });
  return { error: error ?? null };
}

// A copy with the source's stops; a copy whose stops cannot be written is removed again.
export async function duplicateRouteRows(client, { newNumber, name, notes, waypointIds }) {
  const { error } = await client.from(TABLES.routes)
    .insert({ route_number: newNumber, name, caption: name, notes: notes ?? '', is_active: false });
  if (error) return { error };
  if (!waypointIds.length) return { error: null };
  const rows = waypointIds.map((id, i) => ({ route_number: newNumber, waypoint_id: id, sort_order: i }));
  const stops = await client.from(TABLES.routeWaypoints).insert(rows);
  if (!stops.error) return { error: null };
  const undo = await client.from(TABLES.routes).delete().eq('route_number', newNumber);
  if (undo.error) console.error('duplicate: removing the half-made copy failed', undo.error);
  return { error: stops.error };
}

export async function deleteRouteRows(client, routeNumber) {
  for (const table of [TABLES.routeWaypoints, TABLES.routes, TABLES.publishedWaypoints]) {
    const { error } = await client.from(table).delete().eq('route_number', routeNumber);
    if (error) return { error };
  }
  return { error: null };
}

// A trip-log row for a simulated drive; older databases lack is_simulation.
export async function logSimulationTrip(client, { driverId, truckId, routeNumber }) {
  const row = { driver_id: driverId, truck_id: truckId, route_number: routeNumber, is_simulation: true };
  let { error } = await client.from(TABLES.tripLog).insert(row);
  if (error && mentionsMissingColumn(error, 'is_simulation')) {
    const { is_simulation: _, ...rest } = row;
    ({ error } = await client.from(TABLES.tripLog).insert(rest));
  }
  if (error) console.warn('simulate: trip log not written', error);
}

export async function readSimulatorIdentity(client) {
  const [u, t] = await Promise.all([
    client.from(TABLES.users).select('*').eq('is_simulator', true).eq('role', 'driver').limit(1),
    client.from(TABLES.trucks).select('*').eq('is_simulator', true).limit(1),
  ]);
  return { driver: u.data?.[0] ?? null, truck: t.data?.[0] ?? null };
}
