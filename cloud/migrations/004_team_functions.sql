-- Sign-in, token renewal and team settings. Tokens are HS256 JWTs signed
-- with the secret in qb_private.settings ('jwt_secret'); on a hosted project
-- that is the project's JWT secret.

drop function if exists public.team_login(text, text);
drop function if exists public.team_renew_token();
drop function if exists public.team_save(text, text);
drop type if exists public.team_session;
create type public.team_session as (
  team_id     uuid,
  team_name   text,
  login_name  text,
  token       text
);

create or replace function qb_private.base64url(data bytea) returns text
language sql immutable as $$
  select translate(rtrim(encode(data, 'base64'), '='), E'+/\n', '-_')
$$;

create or replace function qb_private.team_token(p_team_id uuid) returns text
language plpgsql stable set search_path = qb_private, extensions, pg_temp
as $$
declare
  secret text;
  head text := qb_private.base64url(convert_to('{"alg":"HS256","typ":"JWT"}', 'utf8'));
  body text;
  now_s bigint := extract(epoch from now())::bigint;
begin
  select value into secret from qb_private.settings where name = 'jwt_secret';
  if secret is null or length(secret) < 32 then
    raise exception 'token signing is not configured' using errcode = '55000';
  end if;
  body := qb_private.base64url(convert_to(json_build_object(
    'role', 'authenticated', 'aud', 'authenticated', 'iss', 'quenbrook',
    'team_id', p_team_id, 'iat', now_s, 'exp', now_s + 30 * 86400)::text, 'utf8'));
  return head || '.' || body || '.' ||
    qb_private.base64url(extensions.hmac(convert_to(head || '.' || body, 'utf8'), convert_to(secret, 'utf8'), 'sha256'));
end $$;

-- bcrypt ($2a$/$2b$/$2y$ are the same algorithm; pgcrypto reads $2a$). A
-- stored value in no hash format was written before hashing and is
-- compared as it stands.
create or replace function qb_private.is_password_hash(p_stored text) returns boolean
language sql immutable as $$
  select p_stored ~ '^\$2[aby]\$[0-9]{2}\$[./A-Za-z0-9]{53}$'
$$;

create or replace function qb_private.password_matches(p_typed text, p_stored text) returns boolean
language plpgsql stable set search_path = qb_private, extensions, pg_temp
as $$
declare
  normal text;
begin
  if p_typed is null or p_stored is null then
    return false;
  end if;
  if qb_private.is_password_hash(p_stored) then
    normal := '$2a$' || substr(p_stored, 5);
    return extensions.crypt(p_typed, normal) = normal;
  end if;
  return p_typed = p_stored;
end $$;

create or replace function qb_private.hash_password(p_password text) returns text
language sql volatile set search_path = qb_private, extensions, pg_temp
as $$
  select extensions.crypt(p_password, extensions.gen_salt('bf', 10))
$$;

create or replace function public.team_login(p_login_name text, p_password text)
returns public.team_session
language plpgsql volatile security definer set search_path = public, pg_temp
as $$
declare
  t public.map_teams;
begin
  select * into t from public.map_teams where login_name = lower(btrim(coalesce(p_login_name, '')));
  if not found or t.active is false or not qb_private.password_matches(p_password, t.password) then
    raise exception 'Team name or password is incorrect.' using errcode = '28P01';
  end if;
  if not qb_private.is_password_hash(t.password) then
    update public.map_teams set password = qb_private.hash_password(p_password) where id = t.id;
  end if;
  return (t.id, t.name, t.login_name, qb_private.team_token(t.id))::public.team_session;
end $$;

create or replace function public.team_renew_token()
returns public.team_session
language plpgsql volatile security definer set search_path = public, pg_temp
as $$
declare
  t public.map_teams;
begin
  select * into t from public.map_teams where id = public.qb_request_team_id();
  if not found then
    raise exception 'no active team session' using errcode = '28000';
  end if;
  return (t.id, t.name, t.login_name, qb_private.team_token(t.id))::public.team_session;
end $$;

-- The admin console's "Save Team": the display name, and a new password
-- when one is given (hashed here; at least 4 characters).
create or replace function public.team_save(p_name text, p_password text default null)
returns public.team_session
language plpgsql volatile security definer set search_path = public, pg_temp
as $$
declare
  t public.map_teams;
  new_name text := btrim(coalesce(p_name, ''));
begin
  if public.qb_request_team_id() is null then
    raise exception 'no active team session' using errcode = '28000';
  end if;
  if new_name = '' then
    raise exception 'Team name is required.' using errcode = '22023';
  end if;
  if p_password is not null and p_password <> '' and length(p_password) < 4 then
    raise exception 'Password must be at least 4 characters.' using errcode = '22023';
  end if;
  update public.map_teams
     set name = new_name,
         password = case when coalesce(p_password, '') = '' then password
                         else qb_private.hash_password(p_password) end,
         updated_at = now()
   where id = public.qb_request_team_id()
  returning * into t;
  return (t.id, t.name, t.login_name, qb_private.team_token(t.id))::public.team_session;
end $$;

revoke all on function public.team_login(text, text) from public;
revoke all on function public.team_renew_token() from public;
revoke all on function public.team_save(text, text) from public;
grant execute on function public.team_login(text, text) to anon, authenticated, service_role;
grant execute on function public.team_renew_token() to authenticated, service_role;
grant execute on function public.team_save(text, text) to authenticated, service_role;

-- Closes the runs of the caller's team left open without activity for
-- longer than p_idle_hours: ended_at becomes the last activity (the start,
-- the newest fix or the newest pickup event), end_reason "auto_closed".
-- Runs as the caller, so row-level security keeps it to the caller's team.
create or replace function public.map_close_stale_route_sessions(p_idle_hours double precision)
returns integer
language plpgsql volatile security invoker set search_path = public, pg_temp
as $$
declare
  closed integer;
begin
  if p_idle_hours is null or p_idle_hours < 0 then
    raise exception 'p_idle_hours must be a number of hours, 0 or more' using errcode = '22023';
  end if;
  with activity as (
    select s.id,
           greatest(coalesce(s.started_at, s.created_at),
                    (select max(l.recorded_at) from public.map_truck_locations l where l.session_id = s.id),
                    (select max(e.recorded_at) from public.map_waypoint_pickup_events e where e.session_id = s.id)) as last_at
      from public.map_route_sessions s
     where s.ended_at is null
  )
  update public.map_route_sessions s
     set ended_at = a.last_at, end_reason = 'auto_closed'
    from activity a
   where s.id = a.id
     and a.last_at < now() - p_idle_hours * interval '1 hour';
  get diagnostics closed = row_count;
  return closed;
end $$;
revoke all on function public.map_close_stale_route_sessions(double precision) from public;
grant execute on function public.map_close_stale_route_sessions(double precision) to authenticated, service_role;
