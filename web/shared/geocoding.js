// Address search (Nominatim), reverse geocoding (Nominatim) and suggestions
// while typing (Photon). Every call takes the service address and `fetch`
// as arguments and resolves to a value: a failing geocoder never throws,
// it reports what went wrong in `problem` so the page can say so.

export const NOMINATIM_USER_AGENT = 'DozIvuzu/2.27';
export const GEOCODER_TIMEOUT_MS = 8000;
export const SUGGESTION_LIMIT = 5;
export const MIN_SUGGESTION_CHARS = 3;

// Problems a geocoder call can report, with the words the console shows.
export const GEOCODER_PROBLEMS = Object.freeze({
  timeout: 'the geocoder did not answer in time',
  'rate-limited': 'the geocoder is limiting requests (too many in a short time); try again in a minute',
  unavailable: 'the geocoder could not be reached',
  'bad-answer': 'the geocoder sent an answer that could not be read',
});

export function usableCoords(lat, lon) {
  if (lat === null || lat === undefined || lat === '' || lon === null || lon === undefined || lon === '') return false;
  const a = Number(lat);
  const b = Number(lon);
  return Number.isFinite(a) && Number.isFinite(b) && !(a === 0 && b === 0);
}

// Usable and on the globe: what a picked or typed point must be before it is saved.
export function validCoords(lat, lon) {
  return usableCoords(lat, lon) && Math.abs(Number(lat)) <= 90 && Math.abs(Number(lon)) <= 180;
}

export const formatPoint = (lat, lon) => `${Number(lat).toFixed(5)}, ${Number(lon).toFixed(5)}`;

const trimBase = (url) => String(url ?? '').replace(/\/+$/, '');

// GET with a time limit → { data } or { problem }.
export async function getJson(url, { fetchFn = globalThis.fetch, headers, timeoutMs = GEOCODER_TIMEOUT_MS } = {}) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const res = await fetchFn(url, { headers, signal: abort.signal });
    if (res.status === 429) return { problem: 'rate-limited' };
    if (!res.ok) return { problem: 'unavailable' };
    try {
      return { data: await res.json() };
    } catch {
      return { problem: abort.signal.aborted ? 'timeout' : 'bad-answer' };
    }
  } catch {
    return { problem: abort.signal.aborted ? 'timeout' : 'unavailable' };
  } finally {
    clearTimeout(timer);
  }
}

// Home ± 0.5 degree as west,north,east,south; null without a usable home.
export function homeViewbox(home) {
  if (!usableCoords(home?.lat, home?.lon)) return null;
  const lat = Number(home.lat);
  const lon = Number(home.lon);
  return [lon - 0.5, lat + 0.5, lon + 0.5, lat - 0.5].join(',');
}

export function nominatimSearchUrl(baseUrl, address, viewbox) {
  let url = `${trimBase(baseUrl)}/search?format=json&q=${encodeURIComponent(address)}&limit=1`;
  if (viewbox) url += `&viewbox=${encodeURIComponent(viewbox)}&bounded=0`;
  return url;
}

export function nominatimReverseUrl(baseUrl, lat, lon) {
  return `${trimBase(baseUrl)}/reverse?format=json&lat=${encodeURIComponent(lat)}&lon=${encodeURIComponent(lon)}`;
}

const nominatimHeaders = () => ({ 'User-Agent': NOMINATIM_USER_AGENT });

// → { place: { address, lat, lon } | null, problem }
export async function geocodeAddress(address, { baseUrl, viewbox, fetchFn, timeoutMs } = {}) {
  const text = String(address ?? '').trim();
  if (!text || !baseUrl) return { place: null, problem: null };
  const { data, problem } = await getJson(nominatimSearchUrl(baseUrl, text, viewbox),
    { fetchFn, headers: nominatimHeaders(), timeoutMs });
  if (problem) return { place: null, problem };
  const first = Array.isArray(data) ? data[0] : null;
  if (!first || !validCoords(first.lat, first.lon)) return { place: null, problem: null };
  return { place: { address: String(first.display_name ?? text), lat: Number(first.lat), lon: Number(first.lon) }, problem: null };
}

// → { address, problem }: the display name, else the point written out.
export async function reverseGeocode(lat, lon, { baseUrl, fetchFn, timeoutMs } = {}) {
  const fallback = formatPoint(lat, lon);
  if (!baseUrl) return { address: fallback, problem: null };
  const { data, problem } = await getJson(nominatimReverseUrl(baseUrl, lat, lon),
    { fetchFn, headers: nominatimHeaders(), timeoutMs });
  const name = typeof data?.display_name === 'string' ? data.display_name.trim() : '';
  return { address: name || fallback, problem: problem ?? null };
}

// Typed text plus an optional picked point → { place, problem }. A picked
// point wins; otherwise the text is geocoded.
export async function resolveAddressInput(rawAddress, overrideCoords, options = {}) {
  const text = String(rawAddress ?? '').trim();
  if (overrideCoords && validCoords(overrideCoords.lat, overrideCoords.lon)) {
    const lat = Number(overrideCoords.lat);
    const lon = Number(overrideCoords.lon);
    return { place: { address: text || formatPoint(lat, lon), lat, lon }, problem: null };
  }
  if (!text) return { place: null, problem: null };
  return geocodeAddress(text, { ...options, viewbox: undefined });
}

export function photonSearchUrl(baseUrl, query, limit = SUGGESTION_LIMIT) {
  return `${trimBase(baseUrl)}/api/?q=${encodeURIComponent(query)}&limit=${limit}`;
}

const joined = (parts) => parts.map((p) => String(p ?? '').trim()).filter(Boolean).join(', ');

// One Photon feature → the two lines of a suggestion, the text a pick
// writes into the field, and its point; null for a feature without a point.
export function describePhotonFeature(feature) {
  const p = feature?.properties ?? {};
  const [lon, lat] = Array.isArray(feature?.geometry?.coordinates) ? feature.geometry.coordinates : [];
  if (!validCoords(lat, lon)) return null;
  const streetLine = p.housenumber && p.street ? `${p.housenumber} ${p.street}` : '';
  const main = streetLine || p.name || p.street || '';
  const context = joined([p.city, p.state, p.country]);
  const lead = streetLine || p.street || p.name || '';
  const full = lead ? joined([lead, p.city, p.state, p.postcode, p.country]) : String(p.name ?? '');
  return { main: String(main), context, full, lat: Number(lat), lon: Number(lon) };
}

// → { suggestions, problem }
export async function searchSuggestions(query, { baseUrl, fetchFn, timeoutMs } = {}) {
  const text = String(query ?? '').trim();
  if (text.length < MIN_SUGGESTION_CHARS || !baseUrl) return { suggestions: [], problem: null };
  const { data, problem } = await getJson(photonSearchUrl(baseUrl, text), { fetchFn, timeoutMs });
  if (problem) return { suggestions: [], problem };
  const features = Array.isArray(data?.features) ? data.features : [];
  return { suggestions: features.map(describePhotonFeature).filter(Boolean).slice(0, SUGGESTION_LIMIT), problem: null };
}
