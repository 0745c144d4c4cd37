-- The public bucket "waypoint-photos". A team may write only objects named
-- after one of its own waypoints ("<waypoint id>.<ext>"); anyone may read.
-- On a hosted project this is Supabase Storage; the local data service keeps
-- objects in qb_storage with the same rules.

create or replace function public.qb_own_waypoint_object(p_name text) returns boolean
language sql stable security invoker set search_path = public, pg_temp
as $$
  select exists (
    select 1 from public.map_waypoints w
     where w.id::text = split_part(p_name, '.', 1)
       and p_name ~ '^[0-9a-f-]{36}\.[A-Za-z0-9]{1,8}$')
$$;
revoke all on function public.qb_own_waypoint_object(text) from public;
grant execute on function public.qb_own_waypoint_object(text) to authenticated, service_role;

do $outer$
begin
  if to_regclass('storage.buckets') is not null then
    insert into storage.buckets (id, name, public) values ('waypoint-photos', 'waypoint-photos', true)
      on conflict (id) do update set public = true;
    drop policy if exists "waypoint photos: team writes" on storage.objects;
    drop policy if exists "waypoint photos: team replaces" on storage.objects;
    drop policy if exists "waypoint photos: team reads" on storage.objects;
    create policy "waypoint photos: team writes" on storage.objects for insert to authenticated
      with check (bucket_id = 'waypoint-photos' and public.qb_own_waypoint_object(name));
    create policy "waypoint photos: team replaces" on storage.objects for update to authenticated
      using (bucket_id = 'waypoint-photos' and public.qb_own_waypoint_object(name))
      with check (bucket_id = 'waypoint-photos' and public.qb_own_waypoint_object(name));
    create policy "waypoint photos: team reads" on storage.objects for select to authenticated
      using (bucket_id = 'waypoint-photos' and public.qb_own_waypoint_object(name));
  else
    create schema if not exists qb_storage;
    grant usage on schema qb_storage to anon, authenticated, service_role;
    create table if not exists qb_storage.buckets (
      id      text primary key,
      public  boolean not null default false
    );
    create table if not exists qb_storage.objects (
      bucket_id      text not null references qb_storage.buckets (id),
      name           text not null,
      content_type   text not null,
      cache_control  text,
      data           bytea not null,
      created_at     timestamptz not null default now(),
      updated_at     timestamptz not null default now(),
      primary key (bucket_id, name)
    );
    insert into qb_storage.buckets (id, public) values ('waypoint-photos', true)
      on conflict (id) do update set public = true;
    alter table qb_storage.objects enable row level security;
    revoke all on qb_storage.buckets, qb_storage.objects from anon, authenticated;
    grant select on qb_storage.buckets to anon, authenticated, service_role;
    grant select on qb_storage.objects to anon, authenticated;
    grant insert, update on qb_storage.objects to authenticated;
    grant all on qb_storage.objects to service_role;
    drop policy if exists public_read on qb_storage.objects;
    drop policy if exists team_writes on qb_storage.objects;
    drop policy if exists team_replaces on qb_storage.objects;
    create policy public_read on qb_storage.objects for select to anon, authenticated
      using (exists (select 1 from qb_storage.buckets b where b.id = bucket_id and b.public));
    create policy team_writes on qb_storage.objects for insert to authenticated
      with check (bucket_id = 'waypoint-photos' and public.qb_own_waypoint_object(name));
    create policy team_replaces on qb_storage.objects for update to authenticated
      using (bucket_id = 'waypoint-photos' and public.qb_own_waypoint_object(name))
      with check (bucket_id = 'waypoint-photos' and public.qb_own_waypoint_object(name));
  end if;
end $outer$;
