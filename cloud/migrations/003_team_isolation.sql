-- Team isolation enforced by the database: a request sees and changes only
-- the rows of the team named in its verified token (claim team_id), and a
-- row inserted without team_id is stamped with that team.

-- The team of the current request, or null without one. A team that is not
-- active any more has no rows visible, even with a token still unexpired.
create or replace function public.qb_request_team_id() returns uuid
language sql stable security definer set search_path = public, pg_temp
as $$
  select t.id
    from public.map_teams t
   where t.id = (nullif(nullif(current_setting('request.jwt.claims', true), ''), 'null')::json ->> 'team_id')::uuid
     and t.active is not false
$$;
revoke all on function public.qb_request_team_id() from public;
grant execute on function public.qb_request_team_id() to anon, authenticated, service_role;

create or replace function qb_private.stamp_team() returns trigger
language plpgsql as $$
begin
  if new.team_id is null then
    new.team_id := public.qb_request_team_id();
  end if;
  return new;
end $$;

create or replace function qb_private.session_defaults() returns trigger
language plpgsql as $$
begin
  new.superseded_by_split := coalesce(new.superseded_by_split, false);
  return new;
end $$;

do $$
declare
  t text;
  team_tables text[] := array[
    'map_users', 'map_trucks', 'map_routes', 'map_driver_routes', 'map_driver_trucks',
    'map_trip_log', 'map_truck_locations', 'map_truck_locations_latest',
    'map_published_waypoints', 'map_customers', 'map_waypoint_pickup_events',
    'map_route_sessions', 'map_waypoints', 'map_waypoint_services',
    'map_route_waypoints', 'map_services', 'map_home_settings'];
begin
  foreach t in array team_tables loop
    execute format('alter table public.%I enable row level security', t);
    execute format('drop policy if exists team_rows on public.%I', t);
    execute format(
      'create policy team_rows on public.%I to authenticated '
      'using (team_id = (select public.qb_request_team_id())) '
      'with check (team_id = (select public.qb_request_team_id()))', t);
    execute format('drop trigger if exists stamp_team on public.%I', t);
    execute format(
      'create trigger stamp_team before insert on public.%I '
      'for each row execute function qb_private.stamp_team()', t);
    execute format('revoke all on public.%I from anon, authenticated', t);
    execute format('grant all on public.%I to service_role', t);
    if t = 'map_truck_locations_latest' then
      execute format('grant select on public.%I to authenticated', t);
    else
      execute format('grant select, insert, update, delete on public.%I to authenticated', t);
    end if;
  end loop;
end $$;

drop trigger if exists session_defaults on public.map_route_sessions;
create trigger session_defaults before insert or update on public.map_route_sessions
  for each row execute function qb_private.session_defaults();

-- Teams are never readable through the API; sign-in goes through team_login.
alter table public.map_teams enable row level security;
revoke all on public.map_teams from anon, authenticated;
grant all on public.map_teams to service_role;

-- Each truck's newest fix per team, kept by the database. Runs as the
-- owner because the API roles may only read the table.
create or replace function qb_private.track_latest_location() returns trigger
language plpgsql security definer set search_path = public, pg_temp
as $$
begin
  if new.truck_id is null then
    return null;
  end if;
  insert into public.map_truck_locations_latest as l
    (team_id, truck_id, driver_id, route_number, session_id, lat, lon,
     accuracy_m, speed_mps, heading_deg, recorded_at)
  values
    (new.team_id, new.truck_id, new.driver_id, new.route_number, new.session_id, new.lat, new.lon,
     new.accuracy_m, new.speed_mps, new.heading_deg, new.recorded_at)
  on conflict (team_id, truck_id) do update set
    driver_id = excluded.driver_id, route_number = excluded.route_number,
    session_id = excluded.session_id, lat = excluded.lat, lon = excluded.lon,
    accuracy_m = excluded.accuracy_m, speed_mps = excluded.speed_mps,
    heading_deg = excluded.heading_deg, recorded_at = excluded.recorded_at
  where l.recorded_at <= excluded.recorded_at;
  return null;
end $$;

drop trigger if exists track_latest_location on public.map_truck_locations;
create trigger track_latest_location after insert or update on public.map_truck_locations
  for each row execute function qb_private.track_latest_location();
