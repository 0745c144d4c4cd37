// Loopback stand-ins for the geocoders the console asks: a Nominatim
// (search and reverse, JSON as the real service sends it) and a Photon
// (GeoJSON feature collection). `mode` switches a fake to an error form the
// real services use: "rate-limited" (429), "empty" (no result), "down" (503).
// `requests` records every path asked for.
import { createServer } from 'node:http';

async function serve(handler) {
  const requests = [];
  const server = createServer((req, res) => {
    res.setHeader('access-control-allow-origin', '*');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { 'access-control-allow-headers': '*', 'access-control-allow-methods': 'GET' });
      res.end();
      return;
    }
    requests.push(req.url);
    handler(new URL(req.url, 'http://x'), res);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    mode: 'ok',
    close: () => new Promise((ok) => server.close(ok)),
  };
}

const json = (res, status, body) => {
  res.writeHead(status, { 'content-type': 'application/json; charset=utf-8' });
  res.end(JSON.stringify(body));
};

function failed(fake, res) {
  if (fake.mode === 'rate-limited') {
    res.writeHead(429, { 'content-type': 'text/html' });
    res.end('<html><body>Too Many Requests</body></html>');
    return true;
  }
  if (fake.mode === 'down') {
    res.writeHead(503, { 'content-type': 'text/html' });
    res.end('<html>Service Unavailable</html>');
    return true;
  }
  return false;
}

// `places`: lower-cased query text → { display_name, lat, lon }. `reverseName(lat, lon)` names a point.
export async function startFakeNominatim({ places = {}, reverseName = () => null } = {}) {
  const fake = await serve((url, res) => {
    if (failed(fake, res)) return;
    if (url.pathname === '/search') {
      const place = fake.mode === 'empty' ? null : places[String(url.searchParams.get('q')).trim().toLowerCase()];
      return json(res, 200, place ? [{ place_id: 1, licence: 'Data © OpenStreetMap contributors', osm_type: 'node', osm_id: 1,
        lat: String(place.lat), lon: String(place.lon), class: 'place', type: 'house', importance: 0.2, display_name: place.display_name,
        boundingbox: [String(place.lat), String(place.lat), String(place.lon), String(place.lon)] }] : []);
    }
    if (url.pathname === '/reverse') {
      const lat = Number(url.searchParams.get('lat'));
      const lon = Number(url.searchParams.get('lon'));
      const name = fake.mode === 'empty' ? null : reverseName(lat, lon);
      return json(res, 200, name ? { place_id: 2, lat: String(lat), lon: String(lon), display_name: name, address: { road: name } }
        : { error: 'Unable to geocode' });
    }
    json(res, 404, { error: 'not found' });
  });
  return fake;
}

// `features`: what every search answers, as Photon's GeoJSON features.
export async function startFakePhoton({ features = [] } = {}) {
  const fake = await serve((url, res) => {
    if (failed(fake, res)) return;
    if (url.pathname !== '/api/') return json(res, 404, { message: 'not found' });
    const limit = Number(url.searchParams.get('limit')) || 15;
    json(res, 200, { type: 'FeatureCollection', features: fake.mode === 'empty' ? [] : features.slice(0, limit) });
  });
  return fake;
}

export const photonFeature = ({ lat, lon, ...properties }) => ({
  type: 'Feature', geometry: { type: 'Point', coordinates: [lon, lat] }, properties: { osm_type: 'N', osm_id: 1, ...properties },
});

// The page's settings module with the fakes in place of the real geocoders.
export function geocoderSettings(builtText, { nominatimUrl, photonUrl }) {
  return builtText
    .replace(/nominatimUrl: "[^"]*"/, `nominatimUrl: ${JSON.stringify(nominatimUrl)}`)
    .replace(/photonUrl: "[^"]*"/, `photonUrl: ${JSON.stringify(photonUrl)}`);
}
