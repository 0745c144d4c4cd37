// Confines every query on a team table to the signed-in team: reads,
// updates and deletes are filtered by team_id, new rows are stamped with
// it and upserts conflict on the team's key. The cloud enforces the same
// rule; this keeps the pages' queries honest and explicit.
import { getTeamSession } from './team-auth.js';

export const TEAM_TABLES = Object.freeze([
  'map_users',
  'map_trucks',
  'map_routes',
  'map_driver_routes',
  'map_driver_trucks',
  'map_trip_log',
  'map_truck_locations',
  'map_truck_locations_latest',
  'map_published_waypoints',
  'map_customers',
  'map_waypoint_pickup_events',
  'map_route_sessions',
  'map_waypoints',
  'map_waypoint_services',
  'map_route_waypoints',
  'map_services',
  'map_home_settings',
]);
const TEAM_TABLE_SET = new Set(TEAM_TABLES);

const sessionTeamId = () => getTeamSession()?.teamId ?? null;

function stampRow(row, teamId) {
  if (!row || typeof row !== 'object' || Array.isArray(row)) return row;
  if (row.team_id !== null && row.team_id !== undefined) return row;
  return { ...row, team_id: teamId };
}

export function stampRows(rows, teamId) {
  return Array.isArray(rows) ? rows.map((r) => stampRow(r, teamId)) : stampRow(rows, teamId);
}

// Keys of team tables are unique per team, so an upsert's conflict target
// names team_id too (the schema has a team variant of every unique key).
export function withTeamKey(options) {
  if (!options || typeof options.onConflict !== 'string') return options;
  const columns = options.onConflict.split(',').map((c) => c.trim()).filter(Boolean);
  if (columns.length === 0 || columns.includes('team_id')) return options;
  return { ...options, onConflict: ['team_id', ...columns].join(',') };
}

export function withTeamScope(client, resolveTeamId = sessionTeamId) {
  const from = client.from.bind(client);
  client.from = (table) => {
    const builder = from(table);
    if (!TEAM_TABLE_SET.has(table)) return builder;
    const teamId = resolveTeamId();
    if (teamId === null || teamId === undefined || teamId === '') return builder;
    const { select, insert, upsert, update } = builder;
    const remove = builder.delete;
    builder.select = (...args) => select.apply(builder, args).eq('team_id', teamId);
    builder.insert = (rows, options) => insert.call(builder, stampRows(rows, teamId), options);
    builder.upsert = (rows, options) => upsert.call(builder, stampRows(rows, teamId), withTeamKey(options));
    builder.update = (values, options) => update.call(builder, values, options).eq('team_id', teamId);
    builder.delete = (options) => remove.call(builder, options).eq('team_id', teamId);
    return builder;
  };
  return client;
}
