import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  geocodeAddress, reverseGeocode, resolveAddressInput, searchSuggestions, describePhotonFeature, validCoords,
  homeViewbox, nominatimSearchUrl, NOMINATIM_USER_AGENT,
} from '../../web/shared/geocoding.js';

// A fetch that answers from a handler and records what was asked.
function fakeFetch(handler) {
  const calls = [];
  const fn = async (url, init) => {
    calls.push({ url, headers: init?.headers ?? {} });
    return handler(url, init);
  };
  fn.calls = calls;
  return fn;
}
const answer = (status, body) => ({ status, ok: status >= 200 && status < 300, json: async () => (typeof body === 'string' ? JSON.parse(body) : body) });
const BASE = 'http://geo.test';

test('points: usable and on the globe', () => {
  const cases = [
    [43.1, -75.2, true], ['43.1', '-75.2', true], [0, 0, false], [0, 12, true], [90, 180, true],
    [90.0001, 10, false], [10, -180.5, false], [NaN, 1, false], [null, 1, false], ['', 1, false], [Infinity, 1, false],
  ];
  for (const [lat, lon, want] of cases) assert.equal(validCoords(lat, lon), want, `${lat},${lon}`);
});

test('search address: encoded text, user agent, optional preferred box', () => {
  assert.equal(nominatimSearchUrl(`${BASE}/`, '5 Oak St & Co', null), `${BASE}/search?format=json&q=5%20Oak%20St%20%26%20Co&limit=1`);
  assert.equal(homeViewbox({ lat: 43, lon: -75 }), '-75.5,43.5,-74.5,42.5');
  assert.equal(homeViewbox({ lat: 0, lon: 0 }), null);
  assert.match(nominatimSearchUrl(BASE, 'x', '-75.5,43.5,-74.5,42.5'), /&viewbox=-75\.5%2C43\.5%2C-74\.5%2C42\.5&bounded=0$/);
});

test('geocodeAddress: first result, nothing found, rate limit, server error, bad answer, bad coordinates', async () => {
  const cases = [
    ['found', answer(200, [{ display_name: '5 Oak St, Town', lat: '43.2', lon: '-75.1' }, { display_name: 'other', lat: '1', lon: '1' }]),
      { place: { address: '5 Oak St, Town', lat: 43.2, lon: -75.1 }, problem: null }],
    ['nothing', answer(200, []), { place: null, problem: null }],
    ['limited', answer(429, '<html>Too Many Requests</html>'), { place: null, problem: 'rate-limited' }],
    ['down', answer(503, {}), { place: null, problem: 'unavailable' }],
    ['not json', { status: 200, ok: true, json: async () => { throw new SyntaxError('x'); } }, { place: null, problem: 'bad-answer' }],
    ['off the globe', answer(200, [{ display_name: 'x', lat: '123', lon: '5' }]), { place: null, problem: null }],
  ];
  for (const [name, reply, want] of cases) {
    const fetchFn = fakeFetch(() => reply);
    assert.deepEqual(await geocodeAddress(' 5 Oak St ', { baseUrl: BASE, fetchFn }), want, name);
    assert.equal(fetchFn.calls[0].headers['User-Agent'], NOMINATIM_USER_AGENT, name);
  }
});

test('geocodeAddress: a geocoder that never answers is given up after the time limit', async () => {
  const fetchFn = (url, { signal }) => new Promise((_, reject) => signal.addEventListener('abort', () => reject(new Error('aborted'))));
  assert.deepEqual(await geocodeAddress('5 Oak St', { baseUrl: BASE, fetchFn, timeoutMs: 20 }), { place: null, problem: 'timeout' });
});

test('geocodeAddress: empty text or no service asks nobody', async () => {
  const fetchFn = fakeFetch(() => answer(200, []));
  assert.deepEqual(await geocodeAddress('   ', { baseUrl: BASE, fetchFn }), { place: null, problem: null });
  assert.deepEqual(await geocodeAddress('x', { baseUrl: '', fetchFn }), { place: null, problem: null });
  assert.equal(fetchFn.calls.length, 0);
});

test('reverseGeocode: display name, else the point with five decimals', async () => {
  const named = fakeFetch(() => answer(200, { display_name: '9 Pine Rd, Town', lat: '43', lon: '-75' }));
  assert.deepEqual(await reverseGeocode(43.123456, -75.5, { baseUrl: BASE, fetchFn: named }), { address: '9 Pine Rd, Town', problem: null });
  assert.equal(named.calls[0].url, `${BASE}/reverse?format=json&lat=43.123456&lon=-75.5`);
  const unnamed = fakeFetch(() => answer(200, { error: 'Unable to geocode' }));
  assert.deepEqual(await reverseGeocode(43.123456, -75.5, { baseUrl: BASE, fetchFn: unnamed }), { address: '43.12346, -75.50000', problem: null });
  const limited = fakeFetch(() => answer(429, {}));
  assert.deepEqual(await reverseGeocode(1, 2, { baseUrl: BASE, fetchFn: limited }), { address: '1.00000, 2.00000', problem: 'rate-limited' });
});

test('resolveAddressInput: a picked point wins over the text; otherwise the text is geocoded', async () => {
  const fetchFn = fakeFetch(() => answer(200, [{ display_name: 'Geocoded', lat: '40', lon: '-70' }]));
  const opts = { baseUrl: BASE, fetchFn };
  assert.deepEqual(await resolveAddressInput(' 5 Oak ', { lat: 41, lon: -71 }, opts), { place: { address: '5 Oak', lat: 41, lon: -71 }, problem: null });
  assert.deepEqual(await resolveAddressInput('', { lat: 41, lon: -71 }, opts), { place: { address: '41.00000, -71.00000', lat: 41, lon: -71 }, problem: null });
  assert.equal(fetchFn.calls.length, 0);
  assert.deepEqual(await resolveAddressInput('5 Oak', null, opts), { place: { address: 'Geocoded', lat: 40, lon: -70 }, problem: null });
  assert.deepEqual(await resolveAddressInput('', null, opts), { place: null, problem: null });
  // A point off the globe is not used: the text is geocoded instead.
  assert.deepEqual(await resolveAddressInput('5 Oak', { lat: 91, lon: 0 }, opts), { place: { address: 'Geocoded', lat: 40, lon: -70 }, problem: null });
});

test('Photon features: main line, context line and the text a pick writes', () => {
  const f = (properties, coordinates = [-75.1, 43.2]) => ({ type: 'Feature', geometry: { type: 'Point', coordinates }, properties });
  const cases = [
    [f({ housenumber: '12', street: 'Elm St', city: 'Utica', state: 'NY', postcode: '13501', country: 'United States' }),
      { main: '12 Elm St', context: 'Utica, NY, United States', full: '12 Elm St, Utica, NY, 13501, United States' }],
    [f({ name: 'City Hall', street: 'Main St', city: 'Rome', country: 'US' }),
      { main: 'City Hall', context: 'Rome, US', full: 'Main St, Rome, US' }],
    [f({ street: 'Main St', state: 'NY' }), { main: 'Main St', context: 'NY', full: 'Main St, NY' }],
    [f({ name: 'Lake Placid' }), { main: 'Lake Placid', context: '', full: 'Lake Placid' }],
  ];
  for (const [feature, want] of cases) {
    const got = describePhotonFeature(feature);
    assert.deepEqual({ main: got.main, context: got.context, full: got.full }, want);
    assert.deepEqual([got.lat, got.lon], [43.2, -75.1]);
  }
  assert.equal(describePhotonFeature(f({ name: 'x' }, [0, 0])), null);
  assert.equal(describePhotonFeature({ properties: { name: 'x' } }), null);
});

test('searchSuggestions: short text asks nobody, failures give no suggestions', async () => {
  const features = Array.from({ length: 7 }, (_, i) => ({ geometry: { coordinates: [-75, 43 + i / 10] }, properties: { name: `P${i}` } }));
  const ok = fakeFetch(() => answer(200, { type: 'FeatureCollection', features }));
  const got = await searchSuggestions('Elm', { baseUrl: BASE, fetchFn: ok });
  assert.equal(got.suggestions.length, 5);
  assert.equal(ok.calls[0].url, `${BASE}/api/?q=Elm&limit=5`);
  assert.deepEqual(await searchSuggestions(' El ', { baseUrl: BASE, fetchFn: ok }), { suggestions: [], problem: null });
  assert.equal(ok.calls.length, 1);
  const limited = fakeFetch(() => answer(429, { message: 'rate limited' }));
  assert.deepEqual(await searchSuggestions('Elm St', { baseUrl: BASE, fetchFn: limited }), { suggestions: [], problem: 'rate-limited' });
  const down = fakeFetch(() => { throw new TypeError('fetch failed'); });
  assert.deepEqual(await searchSuggestions('Elm St', { baseUrl: BASE, fetchFn: down }), { suggestions: [], problem: 'unavailable' });
});
