-- Tables of the system. Every map_* table except map_teams belongs to one
-- team through team_id; keys that reference other rows carry the team too,
-- so a row can never point at another team's row.

create table if not exists public.map_teams (
  id          uuid primary key default gen_random_uuid(),
  name        text not null,
  login_name  text not null unique check (login_name = lower(btrim(login_name)) and login_name <> ''),
  password    text not null,
  active      boolean default true,
  created_at  timestamptz not null default now(),
  updated_at  timestamptz not null default now()
);

create table if not exists public.map_customers (
  id          uuid primary key default gen_random_uuid(),
  team_id     uuid not null references public.map_teams (id) on delete cascade,
  name        text,
  phone       text,
  email       text,
  notes       text,
  active      boolean default true,
  created_at  timestamptz not null default now(),
  unique (team_id, id)
);

create table if not exists public.map_services (
  id          uuid primary key default gen_random_uuid(),
  team_id     uuid not null references public.map_teams (id) on delete cascade,
  name        text,
  color       text,
  created_at  timestamptz not null default now(),
  unique (team_id, id)
);

create table if not exists public.map_waypoints (
  id                     uuid primary key default gen_random_uuid(),
  team_id                uuid not null references public.map_teams (id) on delete cascade,
  customer_id            uuid,
  label                  text,
  address                text,
  lat                    double precision,
  lon                    double precision,
  notes                  text,
  active                 boolean default true,
  is_inactive            boolean default false,
  needs_geocode          boolean default false,
  seasonal_start_month   integer check (seasonal_start_month between 1 and 12),
  seasonal_end_month     integer check (seasonal_end_month between 1 and 12),
  created_at             timestamptz not null default now(),
  photo_url              text,
  photo_provider         text,
  photo_ref              text,
  photo_attribution      text,
  photo_captured_at      timestamptz,
  photo_status           text,
  street_view_status     text default 'unknown',
  street_view_pano_id    text,
  street_view_checked_at timestamptz,
  unique (team_id, id),
  unique (customer_id, address),
  foreign key (team_id, customer_id) references public.map_customers (team_id, id) on delete cascade
);
create index if not exists map_waypoints_team_created on public.map_waypoints (team_id, created_at);

create table if not exists public.map_waypoint_services (
  id                   uuid primary key default gen_random_uuid(),
  team_id              uuid not null references public.map_teams (id) on delete cascade,
  waypoint_id          uuid not null,
  service_id           uuid not null,
  frequency            text check (frequency in ('weekly', 'biweekly', 'monthly')),
  cart_count           integer check (cart_count between 1 and 12),
  gallons_per_cart     integer,
  cadence_anchor_date  date,
  created_at           timestamptz not null default now(),
  unique (waypoint_id, service_id),
  foreign key (team_id, waypoint_id) references public.map_waypoints (team_id, id) on delete cascade,
  foreign key (team_id, service_id) references public.map_services (team_id, id) on delete cascade
);

create table if not exists public.map_routes (
  id               uuid not null default gen_random_uuid() unique,
  team_id          uuid not null references public.map_teams (id) on delete cascade,
  route_number     integer not null,
  name             text,
  caption          text,
  notes            text,
  is_active        boolean default false,
  weekdays         text[] default '{}',
  osrm_response    jsonb,
  polyline_coords  jsonb,
  tile_bbox        jsonb,
  created_at       timestamptz not null default now(),
  primary key (team_id, route_number)
);

create table if not exists public.map_route_waypoints (
  id            uuid primary key default gen_random_uuid(),
  team_id       uuid not null references public.map_teams (id) on delete cascade,
  route_number  integer not null,
  waypoint_id   uuid not null,
  sort_order    integer,
  created_at    timestamptz not null default now(),
  foreign key (team_id, waypoint_id) references public.map_waypoints (team_id, id) on delete cascade
);
create index if not exists map_route_waypoints_route on public.map_route_waypoints (team_id, route_number, sort_order);
create index if not exists map_route_waypoints_waypoint on public.map_route_waypoints (waypoint_id);

create table if not exists public.map_published_waypoints (
  id                   uuid primary key default gen_random_uuid(),
  team_id              uuid not null references public.map_teams (id) on delete cascade,
  route_number         integer not null,
  waypoint_id          uuid,
  customer_id          uuid,
  sort_order           integer,
  address              text,
  lat                  double precision,
  lon                  double precision,
  nickname             text,
  is_home              boolean default false,
  customer_name        text,
  service_names        text[],
  service_colors       text[],
  frequency            text,
  cart_count           integer,
  gallons_per_cart     integer,
  cadence_anchor_date  date,
  notes                text,
  photo_url            text,
  photo_provider       text,
  photo_ref            text,
  photo_attribution    text,
  photo_captured_at    timestamptz,
  photo_status         text,
  street_view_status   text,
  street_view_pano_id  text,
  created_at           timestamptz not null default now()
);
create index if not exists map_published_waypoints_route on public.map_published_waypoints (team_id, route_number, sort_order);

create table if not exists public.map_home_settings (
  id          uuid primary key default gen_random_uuid(),
  team_id     uuid not null unique references public.map_teams (id) on delete cascade,
  name        text default 'Home',
  address     text,
  lat         double precision,
  lon         double precision,
  notes       text,
  created_at  timestamptz not null default now()
);

create table if not exists public.map_users (
  id            uuid primary key default gen_random_uuid(),
  team_id       uuid not null references public.map_teams (id) on delete cascade,
  name          text,
  role          text check (role in ('driver', 'office_staff', 'administrator')),
  is_admin      boolean default false,
  password      text,
  pin           text,
  phone         text,
  email         text,
  notes         text,
  active        boolean default true,
  is_simulator  boolean default false,
  created_at    timestamptz not null default now(),
  unique (team_id, id)
);

create table if not exists public.map_trucks (
  id            uuid primary key default gen_random_uuid(),
  team_id       uuid not null references public.map_teams (id) on delete cascade,
  name          text,
  vin           text,
  nysdot        text,
  make          text,
  model         text,
  year          text,
  notes         text,
  gps_port      text,
  gps_baud      integer default 9600,
  active        boolean default true,
  is_simulator  boolean default false,
  created_at    timestamptz not null default now(),
  unique (team_id, id)
);

create table if not exists public.map_driver_routes (
  id            uuid primary key default gen_random_uuid(),
  team_id       uuid not null references public.map_teams (id) on delete cascade,
  driver_id     uuid not null,
  route_number  integer not null,
  position      integer,
  created_at    timestamptz not null default now(),
  foreign key (team_id, driver_id) references public.map_users (team_id, id) on delete cascade
);
create index if not exists map_driver_routes_driver on public.map_driver_routes (team_id, driver_id);

create table if not exists public.map_driver_trucks (
  team_id     uuid not null references public.map_teams (id) on delete cascade,
  driver_id   uuid not null,
  truck_id    uuid not null,
  created_at  timestamptz not null default now(),
  primary key (driver_id, truck_id),
  foreign key (team_id, driver_id) references public.map_users (team_id, id) on delete cascade,
  foreign key (team_id, truck_id) references public.map_trucks (team_id, id) on delete cascade
);

create table if not exists public.map_trip_log (
  id             uuid primary key default gen_random_uuid(),
  team_id        uuid not null references public.map_teams (id) on delete cascade,
  driver_id      uuid,
  truck_id       uuid,
  route_number   integer,
  is_simulation  boolean default false,
  created_at     timestamptz not null default now()
);

create table if not exists public.map_route_sessions (
  id                   uuid primary key default gen_random_uuid(),
  team_id              uuid not null references public.map_teams (id) on delete cascade,
  driver_id            uuid,
  truck_id             uuid,
  route_number         integer,
  is_simulation        boolean default false,
  session_type         text default 'normal',
  started_at           timestamptz default now(),
  ended_at             timestamptz,
  end_reason           text,
  total_stops_planned  integer,
  stops_serviced       integer default 0,
  stops_skipped        integer default 0,
  total_extra_gallons  double precision default 0,
  distance_meters      integer default 0,
  gps_fix_count        integer default 0,
  notes                text,
  superseded_by_split  boolean not null default false,
  created_at           timestamptz not null default now()
);
create index if not exists map_route_sessions_team_started on public.map_route_sessions (team_id, started_at desc);
create index if not exists map_route_sessions_open on public.map_route_sessions (team_id) where ended_at is null;

create table if not exists public.map_truck_locations (
  id            uuid primary key default gen_random_uuid(),
  team_id       uuid not null references public.map_teams (id) on delete cascade,
  driver_id     uuid,
  truck_id      uuid,
  route_number  integer,
  session_id    uuid,
  lat           double precision not null,
  lon           double precision not null,
  accuracy_m    double precision,
  speed_mps     double precision,
  heading_deg   double precision,
  recorded_at   timestamptz not null default now()
);
create index if not exists map_truck_locations_session on public.map_truck_locations (session_id, recorded_at);
create index if not exists map_truck_locations_team_time on public.map_truck_locations (team_id, recorded_at);

create table if not exists public.map_truck_locations_latest (
  team_id       uuid not null references public.map_teams (id) on delete cascade,
  truck_id      uuid not null,
  driver_id     uuid,
  route_number  integer,
  session_id    uuid,
  lat           double precision not null,
  lon           double precision not null,
  accuracy_m    double precision,
  speed_mps     double precision,
  heading_deg   double precision,
  recorded_at   timestamptz not null,
  primary key (team_id, truck_id)
);

create table if not exists public.map_waypoint_pickup_events (
  id                     uuid primary key default gen_random_uuid(),
  team_id                uuid not null references public.map_teams (id) on delete cascade,
  route_number           integer,
  published_waypoint_id  uuid,
  waypoint_id            uuid,
  customer_id            uuid,
  driver_id              uuid,
  truck_id               uuid,
  session_id             uuid,
  pickup_outcome         text check (pickup_outcome in ('collected', 'nothing_out')),
  extra_cans             double precision,
  extra_gallons          integer check (extra_gallons between 0 and 9999),
  note                   text,
  recorded_at            timestamptz not null default now()
);
create index if not exists map_pickup_events_session on public.map_waypoint_pickup_events (session_id);
create index if not exists map_pickup_events_customer on public.map_waypoint_pickup_events (team_id, customer_id, recorded_at desc);
