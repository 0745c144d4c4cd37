-- Local settings and the demo team. Applied at every start; rows that are
-- already there are left as they are (the demo data may have been edited),
-- except that the demo credentials follow this machine's generated values.
-- psql variables: jwt_secret, demo_password, demo_pin.

insert into qb_private.settings (name, value) values ('jwt_secret', :'jwt_secret')
  on conflict (name) do update set value = excluded.value;

insert into public.map_teams (id, name, login_name, password, active)
values ('d0000000-0000-4000-8000-000000000001', 'Demo Hauling', 'demo',
        qb_private.hash_password(:'demo_password'), true)
on conflict (id) do nothing;
update public.map_teams set password = qb_private.hash_password(:'demo_password')
 where id = 'd0000000-0000-4000-8000-000000000001'
   and not qb_private.password_matches(:'demo_password', password);

create temporary table demo_ids as
  select 'd0000000-0000-4000-8000-000000000001'::uuid as team_id;

insert into public.map_home_settings (id, team_id, name, address, lat, lon, notes)
select 'd0000000-0000-4000-8000-0000000000a1', team_id, 'Home', 'Hafenstraße 40, 3500 Krems an der Donau',
       48.40380, 15.61060, 'Depot gate code at the office'
  from demo_ids
on conflict do nothing;

insert into public.map_users (id, team_id, name, role, is_admin, password, pin, phone, email, active, is_simulator)
select v.id::uuid, d.team_id, v.name, v.role, v.is_admin,
       case when v.role = 'driver' then null else qb_private.hash_password(:'demo_password') end,
       case when v.role = 'driver' then qb_private.hash_password(:'demo_pin') end,
       v.phone, v.email, true, v.is_simulator
  from demo_ids d,
       (values ('d0000000-0000-4000-8000-0000000000b1', 'Office Admin', 'administrator', true, '', 'office@demo.invalid', false),
               ('d0000000-0000-4000-8000-0000000000b2', 'Ana Driver', 'driver', false, '555-0101', '', false),
               ('d0000000-0000-4000-8000-0000000000b3', 'Ben Driver', 'driver', false, '555-0102', '', false),
               ('d0000000-0000-4000-8000-0000000000b4', 'Simulator', 'driver', false, '', '', true))
       as v(id, name, role, is_admin, phone, email, is_simulator)
on conflict (id) do nothing;
update public.map_users u set
       password = case when u.role = 'driver' then u.password else qb_private.hash_password(:'demo_password') end,
       pin = case when u.role = 'driver' then qb_private.hash_password(:'demo_pin') else u.pin end
 where u.id in ('d0000000-0000-4000-8000-0000000000b1', 'd0000000-0000-4000-8000-0000000000b2',
                'd0000000-0000-4000-8000-0000000000b3', 'd0000000-0000-4000-8000-0000000000b4')
   and not qb_private.password_matches(:'demo_password', u.password)
   and not qb_private.password_matches(:'demo_pin', u.pin);

insert into public.map_trucks (id, team_id, name, make, model, year, gps_port, gps_baud, active, is_simulator)
select v.id::uuid, d.team_id, v.name, v.make, v.model, v.year, v.gps_port, 9600, true, v.is_simulator
  from demo_ids d,
       (values ('d0000000-0000-4000-8000-0000000000c1', 'Truck 1', 'Mack', 'LR', '2021', '/dev/ttyUSB0', false),
               ('d0000000-0000-4000-8000-0000000000c2', 'Truck 2', 'Peterbilt', '520', '2019', '/dev/ttyUSB0', false),
               ('d0000000-0000-4000-8000-0000000000c3', 'Simulator Truck', '', '', '', '', true))
       as v(id, name, make, model, year, gps_port, is_simulator)
on conflict (id) do nothing;

insert into public.map_driver_trucks (team_id, driver_id, truck_id)
select d.team_id, v.driver::uuid, v.truck::uuid
  from demo_ids d,
       (values ('d0000000-0000-4000-8000-0000000000b2', 'd0000000-0000-4000-8000-0000000000c1'),
               ('d0000000-0000-4000-8000-0000000000b3', 'd0000000-0000-4000-8000-0000000000c2'),
               ('d0000000-0000-4000-8000-0000000000b4', 'd0000000-0000-4000-8000-0000000000c3'))
       as v(driver, truck)
on conflict do nothing;

insert into public.map_services (id, team_id, name, color)
select v.id::uuid, d.team_id, v.name, v.color
  from demo_ids d,
       (values ('d0000000-0000-4000-8000-0000000000d1', 'Garbage', '#3b82f6'),
               ('d0000000-0000-4000-8000-0000000000d2', 'Recycling', '#22c55e'))
       as v(id, name, color)
on conflict (id) do nothing;

insert into public.map_routes (id, team_id, route_number, name, caption, notes, is_active, weekdays)
select v.id::uuid, d.team_id, v.num, v.name, v.name, v.notes, true, v.days::text[]
  from demo_ids d,
       (values ('d0000000-0000-4000-8000-0000000000e1', 1, 'North loop', '{Mon,Tue,Wed,Thu,Fri,Sat,Sun}',
                'Lerchenfeld school zone 7:30–8:15: collect Lerchenfelder Straße after 8:15.'),
               ('d0000000-0000-4000-8000-0000000000e2', 2, 'River side', '{Tue,Fri}', ''))
       as v(id, num, name, days, notes)
on conflict do nothing;

insert into public.map_driver_routes (id, team_id, driver_id, route_number, position)
select v.id::uuid, d.team_id, v.driver::uuid, v.num, v.pos
  from demo_ids d,
       (values ('d0000000-0000-4000-8000-0000000000f1', 'd0000000-0000-4000-8000-0000000000b2', 1, 1),
               ('d0000000-0000-4000-8000-0000000000f2', 'd0000000-0000-4000-8000-0000000000b3', 2, 1),
               ('d0000000-0000-4000-8000-0000000000f3', 'd0000000-0000-4000-8000-0000000000b4', 1, 1),
               ('d0000000-0000-4000-8000-0000000000f4', 'd0000000-0000-4000-8000-0000000000b4', 2, 2))
       as v(id, driver, num, pos)
on conflict (id) do nothing;

-- Customers, one waypoint each, their services and the route order.
-- Route 1's later stops lie on streets of Krems' OpenStreetMap road data
-- (© OpenStreetMap contributors, ODbL); every sixth one is collected every
-- other week, so the day's list is shorter than the published one.
create temporary table demo_stops (n int, route int, name text, address text, lat float8, lon float8, recycling bool, garbage text);
insert into demo_stops values
  (1, 1, 'Anna Berger',      'Obere Landstraße 12, 3500 Krems',   48.41022, 15.60210, true, 'weekly'),
  (2, 1, 'Café am Markt',    'Täglicher Markt 5, 3500 Krems',     48.41108, 15.60455, true, 'weekly'),
  (3, 1, 'Josef Huber',      'Wiener Straße 30, 3500 Krems',      48.40870, 15.61640, false, 'weekly'),
  (4, 1, 'Maria Gruber',     'Ringstraße 44, 3500 Krems',         48.41290, 15.60920, true, 'weekly'),
  (5, 2, 'Bäckerei Stein',   'Steiner Landstraße 20, 3500 Krems', 48.40380, 15.58900, true, 'weekly'),
  (6, 2, 'Karl Wagner',      'Donaulände 8, 3500 Krems',          48.40290, 15.59650, false, 'weekly'),
  (7, 2, 'Weingut Lehner',   'Kremser Gasse 3, 3500 Krems',       48.40590, 15.59310, true, 'weekly'),
  (8, 1, 'Anna Bauer', 'Fladnitzstraße 22, 3500 Krems', 48.38904, 15.61028, true, 'weekly'),
  (9, 1, 'Lukas Pichler', 'Sportplatzgasse 11, 3500 Krems', 48.38988, 15.61096, false, 'weekly'),
  (10, 1, 'Sophie Moser', 'An der Schütt 27, 3500 Krems', 48.41047, 15.62890, true, 'weekly'),
  (11, 1, 'Felix Steiner', 'Wilheringstraße 43, 3500 Krems', 48.41144, 15.62477, true, 'biweekly'),
  (12, 1, 'Lena Wimmer', 'Goldenkrongasse 5, 3500 Krems', 48.41169, 15.62356, false, 'weekly'),
  (13, 1, 'David Leitner', 'Neusiedelgasse 6, 3500 Krems', 48.41264, 15.62399, true, 'weekly'),
  (14, 1, 'Julia Hofer', 'St. Paul Gasse 36, 3500 Krems', 48.40853, 15.61774, true, 'weekly'),
  (15, 1, 'Paul Fuchs', 'Wilheringgasse 8, 3500 Krems', 48.41196, 15.62242, false, 'weekly'),
  (16, 1, 'Laura Berger', 'Sauergasse 25, 3500 Krems', 48.41338, 15.62338, true, 'weekly'),
  (17, 1, 'Jakob Eder', 'Klomsergasse 39, 3500 Krems', 48.41116, 15.62005, true, 'biweekly'),
  (18, 1, 'Sarah Schmid', 'Muthergasse 5, 3500 Krems', 48.41372, 15.62310, false, 'weekly'),
  (19, 1, 'Elias Winkler', 'Hofstattgasse 34, 3500 Krems', 48.41261, 15.62108, true, 'weekly'),
  (20, 1, 'Marie Weber', 'Mitteraustraße 15, 3500 Krems', 48.40718, 15.61436, true, 'weekly'),
  (21, 1, 'Tobias Mayer', 'Schulgasse 4, 3500 Krems', 48.41219, 15.61970, false, 'weekly'),
  (22, 1, 'Hannah Huber', 'Weinzierl 7, 3500 Krems', 48.41326, 15.62082, true, 'weekly'),
  (23, 1, 'Simon Wagner', 'Sponnergasse 29, 3500 Krems', 48.40989, 15.61625, true, 'biweekly'),
  (24, 1, 'Eva Koller', 'Pointgasse 28, 3500 Krems', 48.41527, 15.62086, false, 'weekly'),
  (25, 1, 'Florian Lang', 'Dr. Gschmeidlerstraße 6, 3500 Krems', 48.40755, 15.61359, true, 'weekly'),
  (26, 1, 'Clara Haas', 'Josef Wallensdorfer Gasse 17, 3500 Krems', 48.40936, 15.61492, true, 'weekly'),
  (27, 1, 'Stefan Egger', 'Missongasse 7, 3500 Krems', 48.40948, 15.61479, false, 'weekly'),
  (28, 1, 'Nina Brunner', 'Johann-Bacher-Gasse 37, 3500 Krems', 48.40924, 15.61382, true, 'weekly'),
  (29, 1, 'Martin Reiter', 'Lehnergasse 29, 3500 Krems', 48.41404, 15.61661, true, 'biweekly'),
  (30, 1, 'Lisa Auer', 'Mitterweg 5, 3500 Krems', 48.41295, 15.61541, false, 'weekly'),
  (31, 1, 'Andreas Schwarz', 'Göttweigergasse 38, 3500 Krems', 48.40841, 15.61271, true, 'weekly'),
  (32, 1, 'Vera Graf', 'Schrebergasse 9, 3500 Krems', 48.40913, 15.61213, true, 'weekly'),
  (33, 1, 'Georg Holzer', 'Florianigasse 16, 3500 Krems', 48.41079, 15.61175, false, 'weekly'),
  (34, 1, 'Theresa Lehner', 'Hohensteinstraße 42, 3500 Krems', 48.41172, 15.61116, true, 'weekly'),
  (35, 1, 'Michael Ebner', 'Winzergasse 42, 3500 Krems', 48.41219, 15.61112, true, 'biweekly');

insert into public.map_customers (id, team_id, name, phone, email, notes, active)
select ('d0000000-0000-4000-8001-' || lpad(s.n::text, 12, '0'))::uuid, d.team_id, s.name, '', '', '', true
  from demo_stops s, demo_ids d
on conflict (id) do nothing;

insert into public.map_waypoints (id, team_id, customer_id, label, address, lat, lon, notes, active, photo_status, street_view_status)
select ('d0000000-0000-4000-8002-' || lpad(s.n::text, 12, '0'))::uuid, d.team_id,
       ('d0000000-0000-4000-8001-' || lpad(s.n::text, 12, '0'))::uuid,
       split_part(s.name, ' ', 1), s.address, s.lat, s.lon, '', true, 'none', 'unknown'
  from demo_stops s, demo_ids d
on conflict (id) do nothing;

insert into public.map_waypoint_services (id, team_id, waypoint_id, service_id, frequency, cart_count, gallons_per_cart, cadence_anchor_date)
select ('d0000000-0000-4000-8003-' || lpad((s.n * 10 + v.k)::text, 12, '0'))::uuid, d.team_id,
       ('d0000000-0000-4000-8002-' || lpad(s.n::text, 12, '0'))::uuid, v.service::uuid,
       case when v.k = 1 then s.garbage else v.frequency end, v.carts, v.gallons,
       case when v.k = 1 and s.garbage = 'weekly' then null else '2026-01-05' end::date
  from demo_stops s, demo_ids d,
       (values (1, 'd0000000-0000-4000-8000-0000000000d1', 'weekly', 1, 95, null),
               (2, 'd0000000-0000-4000-8000-0000000000d2', 'biweekly', 1, 60, '2026-01-05'))
       as v(k, service, frequency, carts, gallons, anchor)
 where v.k = 1 or s.recycling
on conflict (id) do nothing;

insert into public.map_route_waypoints (id, team_id, route_number, waypoint_id, sort_order)
select ('d0000000-0000-4000-8004-' || lpad(s.n::text, 12, '0'))::uuid, d.team_id, s.route,
       ('d0000000-0000-4000-8002-' || lpad(s.n::text, 12, '0'))::uuid,
       row_number() over (partition by s.route order by s.n) - 1
  from demo_stops s, demo_ids d
on conflict (id) do nothing;

-- Published snapshots: the home row (sort_order 0), then the stops in order.
insert into public.map_published_waypoints
  (id, team_id, route_number, waypoint_id, customer_id, sort_order, address, lat, lon, nickname, is_home,
   customer_name, service_names, service_colors, notes, photo_status, street_view_status)
select ('d0000000-0000-4000-8005-' || lpad((r.route_number * 100)::text, 12, '0'))::uuid, d.team_id, r.route_number,
       null, null, 0, h.address, h.lat, h.lon, h.name, true, null, '{}', '{}', h.notes, null, null
  from demo_ids d
  join public.map_routes r on r.team_id = d.team_id
  join public.map_home_settings h on h.team_id = d.team_id
on conflict (id) do nothing;

insert into public.map_published_waypoints
  (id, team_id, route_number, waypoint_id, customer_id, sort_order, address, lat, lon, nickname, is_home,
   customer_name, service_names, service_colors, frequency, cart_count, gallons_per_cart, cadence_anchor_date,
   notes, photo_status, street_view_status)
select ('d0000000-0000-4000-8005-' || lpad((rw.route_number * 100 + rw.sort_order + 1)::text, 12, '0'))::uuid,
       d.team_id, rw.route_number, w.id, w.customer_id, rw.sort_order + 1, w.address, w.lat, w.lon, w.label, false,
       c.name,
       (select array_agg(sv.name || ' ' || ws.cart_count || 'x' || ws.gallons_per_cart || 'gal ' || ws.frequency order by sv.name)
          from public.map_waypoint_services ws join public.map_services sv on sv.id = ws.service_id
         where ws.waypoint_id = w.id),
       (select array_agg(sv.color order by sv.name)
          from public.map_waypoint_services ws join public.map_services sv on sv.id = ws.service_id
         where ws.waypoint_id = w.id),
       g.frequency, g.cart_count, g.gallons_per_cart, g.cadence_anchor_date,
       w.notes, w.photo_status, w.street_view_status
  from demo_ids d
  join public.map_route_waypoints rw on rw.team_id = d.team_id
  join public.map_waypoints w on w.id = rw.waypoint_id and w.active
  join public.map_customers c on c.id = w.customer_id
  left join lateral (
    select ws.* from public.map_waypoint_services ws join public.map_services sv on sv.id = ws.service_id
     where ws.waypoint_id = w.id and sv.name = 'Garbage' limit 1) g on true
on conflict (id) do nothing;

-- One recorded run of route 1 (yesterday morning, Ana in Truck 1), so the
-- Reports tab has a trail, pickups and exports to show. Written once: an
-- existing run is left as it is.
insert into public.map_route_sessions
  (id, team_id, driver_id, truck_id, route_number, is_simulation, session_type, started_at, ended_at, end_reason,
   total_stops_planned, stops_serviced, stops_skipped, total_extra_gallons, distance_meters, gps_fix_count)
select 'd0000000-0000-4000-8006-000000000001', d.team_id, 'd0000000-0000-4000-8000-0000000000b2',
       'd0000000-0000-4000-8000-0000000000c1', 1, false, 'normal',
       date_trunc('day', now()) - interval '1 day' + interval '8 hours',
       date_trunc('day', now()) - interval '1 day' + interval '11 hours', 'completed',
       (select count(*) from demo_stops where route = 1), 4, 0, 30, 0, 0
  from demo_ids d
on conflict (id) do nothing;

-- The trail: home, then every stop of route 1 in order, 20 fixes a leg, 20 s apart.
with path as (
  select 0::bigint as k, h.lat, h.lon
    from public.map_home_settings h join demo_ids d on h.team_id = d.team_id
  union all
  select row_number() over (order by n), lat, lon from demo_stops where route = 1
), legs as (
  select k, lat, lon, lead(lat) over (order by k) as nlat, lead(lon) over (order by k) as nlon from path
)
insert into public.map_truck_locations (team_id, driver_id, truck_id, route_number, session_id, lat, lon, speed_mps, recorded_at)
select s.team_id, s.driver_id, s.truck_id, 1, s.id,
       l.lat + (l.nlat - l.lat) * g / 20.0, l.lon + (l.nlon - l.lon) * g / 20.0, 6,
       s.started_at + (l.k * 20 + g) * interval '20 seconds'
  from legs l, generate_series(0, 19) g, public.map_route_sessions s
 where l.nlat is not null and s.id = 'd0000000-0000-4000-8006-000000000001'
   and not exists (select 1 from public.map_truck_locations x where x.session_id = s.id);

insert into public.map_waypoint_pickup_events
  (id, team_id, route_number, waypoint_id, customer_id, driver_id, truck_id, session_id, pickup_outcome,
   extra_cans, extra_gallons, note, recorded_at)
select ('d0000000-0000-4000-8007-' || lpad(v.n::text, 12, '0'))::uuid, s.team_id, 1,
       ('d0000000-0000-4000-8002-' || lpad(v.n::text, 12, '0'))::uuid,
       ('d0000000-0000-4000-8001-' || lpad(v.n::text, 12, '0'))::uuid,
       s.driver_id, s.truck_id, s.id, v.outcome, v.cans, v.gallons, v.note,
       s.started_at + (v.k * 20) * interval '20 seconds'
  from public.map_route_sessions s,
       (values (1, 1, 'collected', 0, 0, ''), (2, 2, 'collected', 1, 30, 'Extra bag by the gate'),
               (3, 3, 'nothing_out', 0, 0, 'Bin not out'), (4, 4, 'collected', 0, 0, ''))
       as v(n, k, outcome, cans, gallons, note)
 where s.id = 'd0000000-0000-4000-8006-000000000001'
on conflict (id) do nothing;
