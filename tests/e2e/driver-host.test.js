// The driver app inside the real host window under Xvfb: the map canvas
// draws the route over the base map, and a receiver on a pseudo-terminal,
// configured as the truck's GPS port, moves the truck marker.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD_DIR, PROJECT_ROOT } from '../support/static-server.js';
import { appId, hostEnv, reportLines, removeHostHome } from '../support/host-run.js';
import { makeTeam } from '../support/cloud.js';
import { withChecksum } from '../support/nmea.js';
import { osrmRoute } from '../support/driver-fakes.js';

const HOST = join(BUILD_DIR, 'src', 'quenbrook-driver-test-host');
const HOME = [15.6106, 48.4038];
// Close enough to the home to be in view at the zoom the app opens on.
const STOPS = [[15.6118, 48.404], [15.6118, 48.4044], [15.611, 48.4045]];

let home;
let team;
let relay;
let port;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-driver-host-'));
  team = await makeTeam('dhost');
  const answer = osrmRoute([HOME, ...STOPS, HOME]);
  const { error: routeError } = await team.db.from('map_routes').insert({ route_number: 3, name: 'Host loop', is_active: true, osrm_response: answer });
  if (routeError) throw new Error(routeError.message);
  const rows = [HOME, ...STOPS].map(([lon, lat], i) => ({ route_number: 3, sort_order: i, is_home: i === 0, address: i ? `${i} Test Street` : 'Depot', lat, lon }));
  const { error } = await team.db.from('map_published_waypoints').insert(rows);
  if (error) throw new Error(error.message);
  relay = spawn('python3', [join(PROJECT_ROOT, 'tests', 'support', 'pty-relay.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [first] = await once(relay.stdout, 'data');
  port = first.toString().trim();
});

after(() => {
  relay?.stdin.end();
  removeHostHome(home);
});

// "4807.038"-style text of a coordinate.
function nmeaCoord(value, degreeDigits) {
  const abs = Math.abs(value);
  const deg = Math.floor(abs);
  const min = (abs - deg) * 60;
  return String(deg).padStart(degreeDigits, '0') + min.toFixed(4).padStart(7, '0');
}
const rmc = (lat, lon) =>
  withChecksum(`GPRMC,120000,A,${nmeaCoord(lat, 2)},N,${nmeaCoord(lon, 3)},E,10.0,45.0,150126,,`) + '\r\n';

test('inside the host: the map draws and the truck follows the serial receiver', { timeout: 180000 }, async () => {
  const dataDir = join(home, 'data', appId());
  mkdirSync(dataDir, { recursive: true });
  const session = { teamId: team.id, teamName: 'Host Team', loginName: team.loginName, token: team.token };
  writeFileSync(join(dataDir, 'location-buffer.ndjson'), JSON.stringify({ session, port, route: 3, theme: 'light' }) + '\n');
  const child = spawn(HOST, [], { env: hostEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const reports = [];
  child.stdout.on('data', (c) => (output += c));
  child.stderr.on('data', (c) => (output += c));
  child.stdout.on('data', reportLines((kind, data) => reports.push(data)));
  child.stderr.on('data', reportLines((kind, data) => reports.push(data)));
  const waitFor = async (what, fn, ms = 60000) => {
    const end = Date.now() + ms;
    while (!reports.some(fn)) {
      if (Date.now() > end || child.exitCode !== null) throw new Error(`not seen: ${what}\n${output.slice(-4000)}`);
      await new Promise((r) => setTimeout(r, 200));
    }
    return reports.find(fn);
  };
  try {
    const drawn = await waitFor('the route and the stop markers drawn on the map', (r) => r.pixels && r.pixels.route > 40 && r.pixels.background > 500 && r.markers.length === 4, 100000);
    assert.deepEqual(drawn.chips, ['1', '2', '3', 'H']);
    assert.deepEqual(drawn.markers, ['H', '1', '2', '3']);

    let fix = 0;
    const feed = setInterval(() => {
      const [lon, lat] = STOPS[0];
      relay.stdin.write(rmc(lat + fix * 0.0002, lon + fix * 0.0002));
      fix += 1;
    }, 1100);
    try {
      await waitFor('the truck placed', (r) => r.truck);
      const places = () => new Set(reports.map((r) => r.truck).filter(Boolean));
      await waitFor('the truck moved', () => places().size >= 2);
      // 10 knots
      const moved = await waitFor('the speed shown', (r) => r.speed === '12 mph');
      assert.ok(moved.truck);
    } finally {
      clearInterval(feed);
    }
  } finally {
    // The host's folders are removed afterwards: let it finish writing first.
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await once(child, 'exit');
    }
  }
});
