// The driver app inside the real host under Xvfb, offline after a sync: the
// gate's SYNC caches the route's tiles and builds its road graph from a
// loopback road-data interpreter; then, with every loopback service
// stopped, a wrong turn is rerouted by the host's own engine and the map
// still draws its base map from the tile cache.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, mkdirSync, writeFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD_DIR, PROJECT_ROOT } from '../support/static-server.js';
import { appId, endProcess, hostEnv, reportLines, removeHostHome } from '../support/host-run.js';
import { makeTeam } from '../support/cloud.js';
import { withChecksum } from '../support/nmea.js';
import { osrmRoute, startFakeOsrm, startFakeWeather } from '../support/driver-fakes.js';
import { startFakeOverpass, startFakeVectorTiles } from '../support/sync-fakes.js';
import { lineBox } from '../../web/shared/tile-list.js';

const HOST = join(BUILD_DIR, 'src', 'quenbrook-driver-test-host');
const GRAPH_TOOL = join(BUILD_DIR, 'src', 'routing', 'quenbrook-graph');
const KREMS = join(PROJECT_ROOT, '..', 'shared', 'data', 'osm', 'krems.json');
const HOME = [15.6106, 48.4038];
const STOPS = [[15.6118, 48.4048], [15.613, 48.4058], [15.6142, 48.4068]];
// About 2 km south-east of the planned line, still inside the tile box, on
// tiles the map has not shown before the services stop.
const OFF_ROUTE = [15.6368, 48.3919];

let home;
let team;
let relay;
let port;
let services;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-driver-offline-'));
  team = await makeTeam('dhoff');
  const answer = osrmRoute([HOME, ...STOPS, HOME]);
  const route = { route_number: 3, name: 'Offline loop', is_active: true, osrm_response: answer, polyline_coords: answer.geometry, tile_bbox: lineBox(answer.geometry.coordinates, 0.03) };
  const { error: routeError } = await team.db.from('map_routes').insert(route);
  if (routeError) throw new Error(routeError.message);
  const rows = [HOME, ...STOPS].map(([lon, lat], i) => ({ route_number: 3, sort_order: i, is_home: i === 0, address: i ? `${i} Test Street` : 'Depot', lat, lon }));
  const { error } = await team.db.from('map_published_waypoints').insert(rows);
  if (error) throw new Error(error.message);
  const [osrm, tiles, overpass, weather] = await Promise.all([startFakeOsrm(), startFakeVectorTiles(), startFakeOverpass(KREMS), startFakeWeather()]);
  services = { osrm, tiles, overpass, weather };
  relay = spawn('python3', [join(PROJECT_ROOT, 'tests', 'support', 'pty-relay.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [first] = await once(relay.stdout, 'data');
  port = first.toString().trim();
});

after(async () => {
  relay?.stdin.end();
  await Promise.all(Object.values(services ?? {}).map((s) => s.close()));
  removeHostHome(home);
});

function nmeaCoord(value, degreeDigits) {
  const abs = Math.abs(value);
  const deg = Math.floor(abs);
  const min = (abs - deg) * 60;
  return String(deg).padStart(degreeDigits, '0') + min.toFixed(4).padStart(7, '0');
}
const rmc = (lat, lon, knots, course) =>
  withChecksum(`GPRMC,120000,A,${nmeaCoord(lat, 2)},N,${nmeaCoord(lon, 3)},E,${knots.toFixed(1)},${course.toFixed(1)},150126,,`) + '\r\n';

test('synced in the host: graph file and tiles; then offline, a wrong turn is rerouted by the engine over cached tiles', { timeout: 300000 }, async () => {
  const dataDir = join(home, 'data', appId());
  mkdirSync(dataDir, { recursive: true });
  const session = { teamId: team.id, teamName: 'Host Team', loginName: team.loginName, token: team.token };
  const { osrm, tiles, overpass, weather } = services;
  const settings = { osrmUrl: osrm.url, mapStyleUrl: `${tiles.url}/styles/bright`, openMeteoUrl: `${weather.url}/v1/forecast` };
  writeFileSync(join(dataDir, 'location-buffer.ndjson'), JSON.stringify({ session, port, route: 3, theme: 'light', auto: true, settings }) + '\n');
  const child = spawn(HOST, [], { env: { ...hostEnv(home), QB_DRIVER_E2E_OVERPASS: overpass.interpreter }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const reports = [];
  child.stdout.on('data', (c) => (output += c));
  child.stderr.on('data', (c) => (output += c));
  child.stdout.on('data', reportLines((kind, data) => reports.push(data)));
  child.stderr.on('data', reportLines((kind, data) => reports.push(data)));
  const waitFor = async (what, fn, ms = 90000) => {
    const end = Date.now() + ms;
    while (!reports.some(fn)) {
      if (Date.now() > end || child.exitCode !== null) throw new Error(`not seen: ${what}\n${JSON.stringify(reports.at(-1))}\n${output.slice(-4000)}`);
      await new Promise((r) => setTimeout(r, 200));
    }
    return reports.find(fn);
  };
  let feed = null;
  try {
    const synced = await waitFor('the sync result', (r) => r.sync, 180000);
    assert.equal(synced.sync.ok, true, synced.sync.reason);
    assert.equal(synced.sync.rerouteResult.ok, true, synced.sync.rerouteResult.reason);
    assert.ok(synced.sync.rerouteResult.nodes > 1000, 'the graph holds the extract');
    assert.equal(synced.sync.tileResult.failed, 0);
    assert.ok(synced.sync.tileResult.done > 20);
    assert.equal(overpass.queries.length, 1);
    // The road data was asked for the tile box grown by 0.08° on every side.
    assert.match(overpass.queries[0], /\(48\.29\d*,15\.50\d*,48\.51\d*,15\.72\d*\)/);
    const graphFile = join(dataDir, 'routing-graphs', '3.bin');
    assert.ok(existsSync(graphFile) && statSync(graphFile).size > 10000, 'graph file written');
    await waitFor('has_routing_graph true', (r) => r.hasGraph === true);
    await waitFor('the run started by GO', (r) => r.active === true, 60000);

    // Every outside service gone.
    await Promise.all([osrm.close(), tiles.close(), overpass.close(), weather.close()]);
    services = {};
    const tileRequests = tiles.requests.length;

    let fix = 0;
    feed = setInterval(() => {
      // Drifting east along the wrong street.
      relay.stdin.write(rmc(OFF_ROUTE[1], OFF_ROUTE[0] + fix * 0.0001, 10, 90));
      fix += 1;
    }, 1100);
    const rerouted = await waitFor('a local reroute', (r) => r.reroute && /^Rerouted — \d+\.\d mi to /.test(r.routeInfo ?? ''));
    // The loopback router only ever drew straight two-point legs; this line follows streets.
    assert.ok(rerouted.reroute.points > 2, `${rerouted.reroute.points} points`);
    assert.equal(rerouted.routeInfo, `Rerouted — ${(rerouted.reroute.distance / 1609.34).toFixed(1)} mi to 1 Test Street`);
    // The same question to the engine directly gives the same route.
    assert.ok(/Off route by \d+m/.test(output), 'the off-route check logged its reason');
    const [fromLat, fromLon] = rerouted.reroute.from;
    const args = ['route', graphFile, String(fromLat), String(fromLon), String(STOPS[0][1]), String(STOPS[0][0])];
    if (Number.isFinite(rerouted.reroute.bearing)) args.push(String(rerouted.reroute.bearing));
    const engine = JSON.parse(execFileSync(GRAPH_TOOL, args, { encoding: 'utf8' }));
    assert.ok(Math.abs(engine.distance - rerouted.reroute.distance) < 0.01, `engine ${engine.distance} m, page ${rerouted.reroute.distance} m`);
    assert.equal(engine.geometry.coordinates.length, rerouted.reroute.points);
    // The camera follows the truck at street zoom: base map from the cache.
    const after = reports.indexOf(rerouted);
    await waitFor('the base map drawn offline', (r) => r.pixels && r.pixels.water > 2000 && reports.indexOf(r) > after);
    assert.equal(tiles.requests.length, tileRequests);
  } finally {
    clearInterval(feed);
    await endProcess(child);
  }
});
