// quenbrook-router answers the OSRM requests the pages make (same paths and
// query keys) with the fields the pages read, and a browser page of another
// origin may read them. Graph: the bundled Monaco extract.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD_DIR, PROJECT_ROOT, startStaticServer } from '../support/static-server.js';
import { launchBrowser } from '../support/browser.js';

const TOOLS = join(BUILD_DIR, 'src', 'routing');
const EXTRACT = process.env.QB_OSM_FIXTURES
  ? join(process.env.QB_OSM_FIXTURES, 'monaco.json')
  : join(PROJECT_ROOT, '..', 'shared', 'data', 'osm', 'monaco.json');

const HOME = [7.4195, 43.7315];
const STOPS = [[7.426, 43.74], [7.415, 43.725], [7.435, 43.748], [7.412, 43.729], [7.429, 43.745]];
const coords = (points) => points.map(([lon, lat]) => `${lon},${lat}`).join(';');

let dir, router, base;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'qb-router-'));
  execFileSync(join(TOOLS, 'quenbrook-graph'), ['build', EXTRACT, join(dir, 'monaco.bin')]);
  router = spawn(join(TOOLS, 'quenbrook-router'), [join(dir, 'monaco.bin'), '--port', '0', '--max-trip-points', '300']);
  base = await new Promise((resolve, reject) => {
    let out = '';
    router.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/[\d.:]+)/);
      if (m) resolve(m[1]);
    });
    router.on('exit', (code) => reject(new Error(`quenbrook-router exited (${code})`)));
  });
});
after(() => {
  router?.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});

async function osrm(path) {
  const res = await fetch(base + path, { headers: { Origin: 'quenbrook://localhost' } });
  assert.equal(res.headers.get('access-control-allow-origin'), '*');
  return { status: res.status, body: await res.json() };
}

// What the guidance code reads of a route answer (legs, steps, maneuvers, geometry).
function assertGuidableRoute(route, legCount) {
  assert.equal(route.geometry.type, 'LineString');
  assert.ok(route.geometry.coordinates.length >= 2);
  assert.equal(typeof route.distance, 'number');
  assert.equal(typeof route.duration, 'number');
  assert.equal(route.legs.length, legCount);
  for (const leg of route.legs) {
    assert.ok(leg.steps.length >= 2);
    assert.equal(leg.steps.at(-1).maneuver.type, 'arrive');
    for (const step of leg.steps) {
      assert.equal(step.geometry.type, 'LineString');
      assert.equal(step.maneuver.location.length, 2);
      assert.equal(typeof step.maneuver.modifier, 'string');
      assert.equal(typeof step.name, 'string');
    }
  }
}

test('whole loop before a run: stops then home, with steps and annotations', async () => {
  const points = [...STOPS, HOME];
  const { status, body } = await osrm(
    `/route/v1/driving/${coords(points)}?overview=full&geometries=geojson&steps=true&annotations=true&continue_straight=true`,
  );
  assert.equal(status, 200);
  assert.equal(body.code, 'Ok');
  assertGuidableRoute(body.routes[0], points.length - 1);
  assert.ok(Array.isArray(body.routes[0].legs[0].annotation.duration));
});

test('server-side precompute: home, stops, home; geometry gives the tile box', async () => {
  const points = [HOME, ...STOPS, HOME];
  const { body } = await osrm(`/route/v1/driving/${coords(points)}?overview=full&geometries=geojson&steps=true&continue_straight=true`);
  assert.equal(body.code, 'Ok');
  assertGuidableRoute(body.routes[0], points.length - 1);
  const lons = body.routes[0].geometry.coordinates.map((c) => c[0]);
  assert.ok(Math.min(...lons) >= 7.40 && Math.max(...lons) <= 7.44);
});

test('live route: position with a heading, then the remaining entries', async () => {
  const position = [7.4205, 43.733];
  const remaining = STOPS.slice(2).concat([HOME]);
  const bearings = encodeURIComponent([`${Math.round(87.6)},30`, ...remaining.map(() => '')].join(';'));
  const { body } = await osrm(
    `/route/v1/driving/${coords([position, ...remaining])}?overview=full&geometries=geojson&steps=true&annotations=true` +
      `&continue_straight=true&bearings=${bearings}`,
  );
  assert.equal(body.code, 'Ok');
  // One leg per remaining entry: the pages reuse an answer by its leg count.
  assertGuidableRoute(body.routes[0], remaining.length);
  const miles = (body.routes[0].distance / 1609.34).toFixed(1);
  assert.ok(Number(miles) > 0);
});

test('optimise: current distance, then a trip from home back to home', async () => {
  const points = [HOME, ...STOPS, HOME];
  const current = await osrm(`/route/v1/driving/${coords(points)}?overview=false`);
  assert.equal(current.body.code, 'Ok');
  assert.equal(current.body.routes[0].geometry, undefined);
  const currentDistance = current.body.routes[0].distance;
  assert.ok(currentDistance > 0);

  const { status, body } = await osrm(
    `/trip/v1/driving/${coords(points)}?source=first&destination=last&roundtrip=false&geometries=geojson`,
  );
  assert.equal(status, 200);
  assert.equal(body.code, 'Ok');
  assert.equal(body.waypoints.length, points.length);
  assert.equal(body.trips.length, 1);
  assert.equal(body.trips[0].legs.length, points.length - 1);
  // The page's reading: drop home at both ends, sort the stops by trip position.
  const order = body.waypoints
    .slice(1, -1)
    .map((w, i) => ({ i, at: w.waypoint_index }))
    .sort((a, b) => a.at - b.at)
    .map((x) => x.i);
  assert.deepEqual([...order].sort(), STOPS.map((_, i) => i));
  assert.equal(body.waypoints[0].waypoint_index, 0);
  assert.equal(body.waypoints.at(-1).waypoint_index, points.length - 1);
  assert.equal(typeof body.trips[0].distance, 'number');
});

test('a trip far beyond the public demo size is answered; past the limit it is TooBig', async () => {
  // Points along the whole loop are all reachable from one another.
  const loop = await osrm(`/route/v1/driving/${coords([HOME, ...STOPS, HOME])}?overview=full&geometries=geojson`);
  const line = [...new Map(loop.body.routes[0].geometry.coordinates.map((c) => [c.join(), c])).values()];
  assert.ok(line.length >= 120, `${line.length} points on the loop`);
  const many = Array.from({ length: 120 }, (_, i) => line[Math.floor((i * line.length) / 120)]);
  const ok = await osrm(`/trip/v1/driving/${coords(many)}?source=first&destination=last&roundtrip=false&geometries=geojson`);
  assert.equal(ok.body.code, 'Ok', ok.body.message);
  assert.equal(ok.body.waypoints.length, 120);

  const tooMany = Array.from({ length: 301 }, () => HOME);
  const big = await osrm(`/trip/v1/driving/${coords(tooMany)}?source=first&destination=last&roundtrip=false`);
  assert.equal(big.status, 400);
  assert.equal(big.body.code, 'TooBig');
  assert.match(big.body.message, /too many/i);
});

test('errors the pages turn into their messages', async () => {
  const outside = await osrm(`/route/v1/driving/${coords([[2.35, 48.85], HOME])}?overview=false`);
  assert.equal(outside.status, 400);
  assert.equal(outside.body.code, 'NoSegment');
  const malformed = await osrm('/route/v1/driving/1,2;;3?overview=false');
  assert.equal(malformed.status, 400);
  assert.equal(malformed.body.code, 'InvalidUrl');
});

test('a browser page of another origin reads answers, preflight included', async () => {
  const pages = await startStaticServer(dir, {
    '/blank': (req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>x</title>'),
  });
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(pages.url + '/blank');
    const url = `${base}/route/v1/driving/${coords([HOME, STOPS[0]])}?overview=false`;
    const code = await page.evaluate(async (u) => {
      // A custom header makes the browser send a preflight first.
      const res = await fetch(u, { headers: { 'X-Quenbrook-Check': '1' } });
      return (await res.json()).code;
    }, url);
    assert.equal(code, 'Ok');
  } finally {
    await browser.close();
    await pages.close();
  }
});
