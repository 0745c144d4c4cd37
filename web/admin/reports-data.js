// The Reports tab's reads: the run list, the newest fix of live runs, and one
// run's pickups and trail. Errors come back as thrown Errors with the
// service's message.
import { readAllPages, readAllIn } from '../shared/cloud-reads.js';
import {
  MAX_LISTED_RUNS, LIVE_WINDOW_MIN, STALE_IDLE_HOURS, MAX_TRAIL_FIXES, MAX_LIVE_FIX_ROWS,
  dayRange, listableRuns, newestFixByRun,
} from './reports-model.js';

export const SESSIONS = 'map_route_sessions';
export const LOCATIONS = 'map_truck_locations';
export const PICKUPS = 'map_waypoint_pickup_events';
const PICKUP_COLUMNS = 'id,customer_id,waypoint_id,extra_gallons,extra_cans,pickup_outcome,note,recorded_at,route_number,session_id';
const FIX_COLUMNS = 'lat,lon,recorded_at,session_id,truck_id';

const failure = (error) => new Error(error.message ?? String(error));

// Runs idle for hours are closed at their last fix by the service; a
// failure only means the list shows them as they are.
export async function closeStaleRuns(client) {
  try {
    const { error } = await client.rpc('map_close_stale_route_sessions', { p_idle_hours: STALE_IDLE_HOURS });
    if (error) console.warn('closing stale runs failed', error);
  } catch (e) {
    console.warn('closing stale runs failed', e);
  }
}

export async function readRuns(client, { fromDay, toDay, truckId, includeSimulations }) {
  const { from, to } = dayRange(fromDay, toDay);
  let q = client.from(SESSIONS).select('*').eq('superseded_by_split', false);
  if (from) q = q.gte('started_at', from);
  if (to) q = q.lte('started_at', to);
  if (truckId) q = q.eq('truck_id', truckId);
  if (!includeSimulations) q = q.eq('is_simulation', false);
  const { data, error } = await q.order('started_at', { ascending: false }).order('id').limit(MAX_LISTED_RUNS);
  if (error) throw failure(error);
  return listableRuns(data);
}

// Newest fix time per run within the live window; empty when the read fails.
export async function readLiveFixTimes(client, runIds, nowMs = Date.now()) {
  if (!runIds.length) return new Map();
  const since = new Date(nowMs - LIVE_WINDOW_MIN * 60000).toISOString();
  try {
    const { data, error } = await readAllIn(
      () => client.from(LOCATIONS).select('session_id,recorded_at').gte('recorded_at', since)
        .order('recorded_at', { ascending: false }).order('id'),
      'session_id', runIds, { maxRows: MAX_LIVE_FIX_ROWS });
    if (error) throw failure(error);
    return newestFixByRun(data);
  } catch (e) {
    console.warn('reading live fix times failed', e);
    return new Map();
  }
}

// The run's own fixes; a run whose fixes were never stamped with its id
// falls back to its truck's trail between its start and end.
export async function readRunTrail(client, session) {
  const stamped = await readAllPages(
    () => client.from(LOCATIONS).select(FIX_COLUMNS).eq('session_id', session.id).order('recorded_at').order('id'),
    { maxRows: MAX_TRAIL_FIXES });
  if (stamped.error) throw failure(stamped.error);
  if (stamped.data.length || !session.truck_id || !session.started_at) return stamped.data;
  const byTruck = await readAllPages(() => {
    let q = client.from(LOCATIONS).select(FIX_COLUMNS).eq('truck_id', session.truck_id).gte('recorded_at', session.started_at);
    if (session.ended_at) q = q.lte('recorded_at', session.ended_at);
    return q.order('recorded_at').order('id');
  }, { maxRows: MAX_TRAIL_FIXES });
  if (byTruck.error) throw failure(byTruck.error);
  return byTruck.data;
}

export async function readRunDetail(client, session) {
  const [pickups, fixes] = await Promise.all([
    readAllPages(() => client.from(PICKUPS).select(PICKUP_COLUMNS).eq('session_id', session.id)
      .order('recorded_at').order('id')),
    readRunTrail(client, session),
  ]);
  if (pickups.error) throw failure(pickups.error);
  return { pickups: pickups.data, fixes };
}
