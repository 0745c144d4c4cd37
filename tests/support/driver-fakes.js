// Loopback stand-ins for the driver app's outside services, each on a port
// the OS picks, answering with CORS the way the real ones do: a route
// service (OSRM's route answer), a vector tile service (TileJSON, empty
// tiles, no sprite or glyphs) and a weather forecast. `mode` switches a
// fake to an error form; `requests` records every path asked for.
import { createServer } from 'node:http';

export async function serve(handler) {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.setHeader('access-control-allow-origin', '*');
    handler(req, res);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const sockets = new Set();
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    // Open keep-alive connections are cut too: a stopped service answers nothing.
    close: () =>
      new Promise((ok) => {
        server.close(ok);
        for (const s of sockets) s.destroy();
      }),
  };
}

const json = (res, status, body) => {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
};

// A straight leg between consecutive points, one step each.
export function osrmRoute(points) {
  const legs = [];
  for (let i = 1; i < points.length; i += 1) {
    const a = points[i - 1];
    const b = points[i];
    legs.push({ distance: 500, duration: 60, steps: [{ geometry: { type: 'LineString', coordinates: [a, b] }, maneuver: { type: 'turn', location: a } }] });
  }
  return { distance: 500 * legs.length, duration: 60 * legs.length, weight: 60 * legs.length, weight_name: 'routability', geometry: { type: 'LineString', coordinates: points }, legs };
}

export async function startFakeOsrm() {
  const fake = await serve((req, res) => {
    const m = new URL(req.url, 'http://x').pathname.match(/^\/route\/v1\/driving\/(.+)$/);
    if (fake.mode === 'not-json') {
      res.writeHead(502, { 'content-type': 'text/html' });
      res.end('<html>Bad gateway</html>');
      return;
    }
    if (fake.mode === 'no-route' || !m) return json(res, 400, { code: 'NoRoute', message: 'Impossible route between points', routes: [] });
    const points = m[1].split(';').map((p) => p.split(',').map(Number));
    json(res, 200, { code: 'Ok', routes: [osrmRoute(points)], waypoints: [] });
  });
  fake.mode = 'ok';
  return fake;
}

export async function startFakeTiles() {
  const fake = await serve((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (fake.mode === 'fail') {
      res.writeHead(503).end('unavailable');
      return;
    }
    if (path === '/planet') {
      return json(res, 200, { tilejson: '3.0.0', tiles: [`${fake.url}/planet/{z}/{x}/{y}.pbf`], minzoom: 0, maxzoom: 14, vector_layers: ["landcover", "landuse", "park", "water", "waterway", "building", "transportation", "transportation_name", "boundary", "water_name", "poi", "place"].map((id) => ({ id, fields: {} })) });
    }
    if (path.startsWith('/planet/')) {
      // An empty vector tile is an empty protocol buffer.
      res.writeHead(200, { 'content-type': 'application/x-protobuf' });
      res.end();
      return;
    }
    res.writeHead(404).end('not found');
  });
  fake.mode = 'ok';
  return fake;
}

export async function startFakeWeather() {
  const fake = await serve((req, res) => {
    if (fake.mode === 'fail') return json(res, 500, { error: true, reason: 'down' });
    json(res, 200, { latitude: 48.4, longitude: 15.6, current: { time: '2026-01-15T10:00', temperature_2m: 41.3, weathercode: 3 } });
  });
  fake.mode = 'ok';
  return fake;
}

// The page's settings module with the fakes' addresses in place of the
// real services (everything else as built).
export function settingsOverride(builtText, { osrmUrl, tileRoot, weatherUrl }) {
  return builtText
    .replace(/osrmUrl: "[^"]*"/, `osrmUrl: ${JSON.stringify(osrmUrl)}`)
    .replace(/mapStyleUrl: "[^"]*"/, `mapStyleUrl: ${JSON.stringify(tileRoot + '/styles/bright')}`)
    .replace(/openMeteoUrl: "[^"]*"/, `openMeteoUrl: ${JSON.stringify(weatherUrl + '/v1/forecast')}`);
}
