-- Team tokens that last until the team's credentials change, sign-in that
-- reveals nothing about which team names exist and slows down guessing,
-- columns the console and driver app write, team variants of unique keys,
-- and function rights spelled out (a hosted project grants every new
-- function to the API roles by default).

-- Columns ------------------------------------------------------------------

alter table public.map_waypoints add column if not exists photo_updated_at timestamptz;
alter table public.map_trucks add column if not exists identifier text;
-- No stored weekdays (null) lets the console infer them from the route name;
-- an empty list written by the old default is indistinguishable from a
-- route deliberately scheduled on no day, so existing values stay.
alter table public.map_routes alter column weekdays drop default;

-- Team keys ----------------------------------------------------------------

-- The pages' upserts on team tables conflict on team_id plus the key they
-- name, so every unique key of a team table gets a variant that leads with
-- team_id (unless it has team_id already).
do $$
declare
  k record;
begin
  for k in
    select c.relname as tab,
           array_agg(a.attname::text order by a.attname) as cols
      from pg_index i
      join pg_class c on c.oid = i.indrelid
      join pg_namespace n on n.oid = c.relnamespace
      join pg_attribute a on a.attrelid = c.oid and a.attnum = any (i.indkey)
     where n.nspname = 'public' and i.indisunique and i.indpred is null
       and exists (select 1 from pg_attribute t where t.attrelid = c.oid and t.attname = 'team_id' and not t.attisdropped)
     group by c.relname, i.indexrelid
    having not bool_or(a.attname = 'team_id')
  loop
    execute format('create unique index if not exists %I on public.%I (team_id, %s)',
                   left(k.tab || '_team_' || array_to_string(k.cols, '_'), 63), k.tab,
                   (select string_agg(quote_ident(x), ', ') from unnest(k.cols) x));
  end loop;
end $$;

-- Credentials time ---------------------------------------------------------

-- Tokens issued before this time are refused. Existing teams start at
-- -infinity so that devices signed in before this migration stay signed in.
alter table public.map_teams add column if not exists credentials_changed_at timestamptz not null default '-infinity';
alter table public.map_teams alter column credentials_changed_at set default now();

-- A new password or login name ends every session issued before it. The
-- one-time rehash of a password stored in clear is the same credential.
create or replace function qb_private.note_credentials_change() returns trigger
language plpgsql set search_path = qb_private, pg_temp
as $$
begin
  if new.login_name is distinct from old.login_name
     or (new.password is distinct from old.password
         and not (not qb_private.is_password_hash(old.password)
                  and qb_private.is_password_hash(new.password)
                  and qb_private.password_matches(old.password, new.password))) then
    new.credentials_changed_at := now();
  end if;
  return new;
end $$;

drop trigger if exists note_credentials_change on public.map_teams;
create trigger note_credentials_change before update of password, login_name on public.map_teams
  for each row execute function qb_private.note_credentials_change();

-- The team of the current request, or null: the token must name an active
-- team and have been issued (iat, seconds with a fraction) no earlier than
-- the team's credentials last changed.
create or replace function public.qb_request_team_id() returns uuid
language sql stable security definer set search_path = public, pg_temp
as $$
  select t.id
    from (select nullif(nullif(current_setting('request.jwt.claims', true), ''), 'null')::json as c) claims
    join public.map_teams t on t.id = (claims.c ->> 'team_id')::uuid
   where t.active is not false
     and claims.c ->> 'iat' ~ '^[0-9]{1,12}(\.[0-9]{1,9})?$'
     and (claims.c ->> 'iat')::numeric >= extract(epoch from t.credentials_changed_at)
$$;

-- Tokens carry no expiry: a truck computer signed in once stays signed in,
-- also offline. The issue time has microseconds so that a token issued by
-- the same call that changes the password is the first one accepted.
create or replace function qb_private.team_token(p_team_id uuid) returns text
language plpgsql stable set search_path = qb_private, extensions, pg_temp
as $$
declare
  secret text;
  head text := qb_private.base64url(convert_to('{"alg":"HS256","typ":"JWT"}', 'utf8'));
  body text;
begin
  select value into secret from qb_private.settings where name = 'jwt_secret';
  if secret is null or length(secret) < 32 then
    raise exception 'token signing is not configured' using errcode = '55000';
  end if;
  body := qb_private.base64url(convert_to(json_build_object(
    'role', 'authenticated', 'aud', 'authenticated', 'iss', 'quenbrook',
    'team_id', p_team_id, 'iat', extract(epoch from now()))::text, 'utf8'));
  return head || '.' || body || '.' ||
    qb_private.base64url(extensions.hmac(convert_to(head || '.' || body, 'utf8'), convert_to(secret, 'utf8'), 'sha256'));
end $$;

-- Sign-in limits -----------------------------------------------------------

-- Failed sign-ins per typed name, whether or not a team has that name.
create table if not exists qb_private.login_failures (
  login_name      text primary key,
  failures        integer not null,
  last_failed_at  timestamptz not null,
  locked_until    timestamptz
);
create index if not exists login_failures_last on qb_private.login_failures (last_failed_at);
revoke all on qb_private.login_failures from public;

-- Defaults; a project may override them in qb_private.settings.
insert into qb_private.settings (name, value) values
  ('login_max_failures', '5'),
  ('login_lock_seconds', '300')
on conflict (name) do nothing;

-- Compared against when no team has the typed name, so that an unknown name
-- costs the same bcrypt work as a known one. Its password is never known.
insert into qb_private.settings (name, value)
select 'login_dummy_hash', extensions.crypt(encode(extensions.gen_random_bytes(24), 'hex'), extensions.gen_salt('bf', 10))
on conflict (name) do nothing;

create or replace function qb_private.setting_int(p_name text, p_default integer) returns integer
language sql stable set search_path = qb_private, pg_temp
as $$
  select coalesce((select value::integer from qb_private.settings where name = p_name and value ~ '^[0-9]{1,9}$'),
                  p_default)
$$;

-- Counts one failed sign-in of p_login_name. Failures older than the lock
-- time are forgotten; reaching the limit locks the name for the lock time.
create or replace function qb_private.note_login_failure(p_login_name text) returns void
language plpgsql volatile set search_path = qb_private, pg_temp
as $$
declare
  lock_time interval := make_interval(secs => qb_private.setting_int('login_lock_seconds', 300));
  max_failures integer := greatest(1, qb_private.setting_int('login_max_failures', 5));
begin
  delete from qb_private.login_failures
   where last_failed_at < now() - lock_time and (locked_until is null or locked_until < now());
  insert into qb_private.login_failures as f (login_name, failures, last_failed_at)
  values (p_login_name, 1, now())
  on conflict (login_name) do update
     set failures = case when f.locked_until > now() then f.failures else f.failures + 1 end,
         last_failed_at = now();
  update qb_private.login_failures
     set locked_until = now() + lock_time, failures = 0
   where login_name = p_login_name and failures >= max_failures;
end $$;

-- Any refusal (no such team, inactive team, wrong password, a name locked
-- after repeated failures) answers the same null session, after the same
-- work. It is an answer rather than an error so that the failure count
-- is kept: an error would roll it back.
drop function if exists public.team_login(text, text);
create function public.team_login(p_login_name text, p_password text)
returns public.team_session
language plpgsql volatile security definer set search_path = public, pg_temp
as $$
declare
  wanted text := lower(btrim(coalesce(p_login_name, '')));
  t public.map_teams;
  team_found boolean;
  locked boolean;
  stored_hash text;
  ok boolean;
begin
  select coalesce(bool_or(f.locked_until > now()), false) into locked
    from qb_private.login_failures f where f.login_name = wanted;
  select * into t from public.map_teams m where m.login_name = wanted;
  team_found := found;
  stored_hash := case when team_found and qb_private.is_password_hash(t.password) then t.password
                      else (select s.value from qb_private.settings s where s.name = 'login_dummy_hash') end;
  ok := qb_private.password_matches(coalesce(p_password, ''), stored_hash);
  if team_found and not qb_private.is_password_hash(t.password) then
    ok := coalesce(p_password = t.password, false);  -- stored before hashing
  end if;
  if not ok or not team_found or t.active is false or locked or coalesce(p_password, '') = '' then
    perform qb_private.note_login_failure(wanted);
    return null;
  end if;
  delete from qb_private.login_failures f where f.login_name = wanted;
  if not qb_private.is_password_hash(t.password) then
    update public.map_teams set password = qb_private.hash_password(p_password) where id = t.id;
  end if;
  return (t.id, t.name, t.login_name, qb_private.team_token(t.id))::public.team_session;
end $$;

-- Function rights ----------------------------------------------------------

-- Revoked from everyone first, then granted where a caller needs them.
alter default privileges in schema public revoke execute on functions from public, anon, authenticated;
alter default privileges in schema qb_private revoke execute on functions from public, anon, authenticated;
revoke execute on all functions in schema qb_private from public, anon, authenticated;
revoke execute on all functions in schema public from public, anon, authenticated;

grant execute on function public.team_login(text, text) to anon, authenticated, service_role;
grant execute on function public.team_renew_token() to authenticated, service_role;
grant execute on function public.team_save(text, text) to authenticated, service_role;
grant execute on function public.map_close_stale_route_sessions(double precision) to authenticated, service_role;
-- Called by the row policies and the team stamp of every team table, and
-- by the storage policies.
grant execute on function public.qb_request_team_id() to authenticated, service_role;
grant execute on function public.qb_own_waypoint_object(text) to authenticated, service_role;
