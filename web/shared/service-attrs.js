// Attributes of a service switched on for a waypoint (how often, how many
// cans, how big): allowed values, reading spreadsheet descriptions, labels,
// and the counts behind the Services tab's browse view.

export const FREQUENCY_OPTIONS = Object.freeze(['weekly', 'biweekly', 'monthly']);
export const GALLONS_OPTIONS = Object.freeze([30, 60, 95]);
export const CART_COUNT_MIN = 1;
export const CART_COUNT_MAX = 12;
export const DEFAULT_SERVICE_ATTRS = Object.freeze({ frequency: 'weekly', cart_count: 1, gallons_per_cart: 30 });

// Spreadsheet form "6-30GAL" is tried before "2x30gal": descriptions such as
// "180 Gallon Bi-Weekly 6-30GAL" carry a total that the x form would misread.
const HYPHEN_FORM = /(\d+)\s*-\s*(\d+)\s*gal/i;
const X_FORM = /(\d+)\s*x\s*(\d+)/i; // an optional "gal"/"gallon(s)" may follow
const FREQUENCY_WORD = /bi-weekly|bi\s+weekly|biweekly|weekly|monthly/i;

function nearestGallons(gallons) {
  let best = GALLONS_OPTIONS[0];
  for (const option of GALLONS_OPTIONS) {
    if (Math.abs(option - gallons) < Math.abs(best - gallons)) best = option;
  }
  return best;
}

export function parseServiceDescriptor(text) {
  if (text === null || text === undefined || text === '') return null;
  const s = String(text);
  const m = HYPHEN_FORM.exec(s) ?? X_FORM.exec(s);
  if (!m) return null;
  const cans = Math.min(CART_COUNT_MAX, Math.max(CART_COUNT_MIN, Number(m[1])));
  const word = FREQUENCY_WORD.exec(s);
  return {
    cart_count: cans,
    gallons_per_cart: nearestGallons(Number(m[2])),
    frequency: word ? word[0].toLowerCase().replace(/[-\s]/g, '') : 'weekly',
  };
}

export function formatServiceBadge(entry) {
  if (!entry) return '';
  const c = entry.cart_count;
  return `${c} can${c === 1 ? '' : 's'} (${c * entry.gallons_per_cart} gal) · ${entry.frequency}`;
}

export function formatServiceChipLabel(name, entry, enabled) {
  const label = name ? String(name) : 'Service';
  if (!enabled) return `+ Add ${label}`;
  return `${label} · ${formatServiceBadge(entry ?? DEFAULT_SERVICE_ATTRS)}`;
}

export function isDefaultOnServiceName(name) {
  return typeof name === 'string' && name.toLowerCase() === 'garbage';
}

// Missing or zero attributes read as their defaults.
const ATTR_FIELDS = Object.freeze(['frequency', 'cart_count', 'gallons_per_cart']);
const attrOf = (entry, field) => entry?.[field] || DEFAULT_SERVICE_ATTRS[field];
const compareText = (a, b) => {
  const ta = String(a);
  const tb = String(b);
  return ta < tb ? -1 : ta > tb ? 1 : 0;
};

export function groupServiceEntriesByCombo(entries) {
  const groups = new Map();
  for (const entry of Array.isArray(entries) ? entries : []) {
    const combo = ATTR_FIELDS.map((field) => attrOf(entry, field));
    const key = combo.join('|');
    let group = groups.get(key);
    if (!group) {
      group = { frequency: combo[0], cart_count: combo[1], gallons_per_cart: combo[2], count: 0, waypointIds: [] };
      groups.set(key, group);
    }
    group.count += 1;
    group.waypointIds.push(entry?.waypoint_id);
  }
  return [...groups.values()].sort((a, b) =>
    b.count - a.count
    || compareText(a.frequency, b.frequency)
    || a.cart_count - b.cart_count
    || a.gallons_per_cart - b.gallons_per_cart);
}

export function countServiceAttrFacets(entries, field) {
  if (!ATTR_FIELDS.includes(field)) return [];
  const facets = new Map();
  for (const entry of Array.isArray(entries) ? entries : []) {
    const value = attrOf(entry, field);
    const key = String(value);
    const facet = facets.get(key);
    if (facet) facet.count += 1;
    else facets.set(key, { value, count: 1 });
  }
  // By text, so 12 sorts before 2.
  return [...facets.values()].sort((a, b) => b.count - a.count || compareText(a.value, b.value));
}

export function filterEntriesByServiceFacet(entries, field, value) {
  if (!ATTR_FIELDS.includes(field) || !Array.isArray(entries)) return [];
  const wanted = String(value);
  return entries.filter((entry) => String(attrOf(entry, field)) === wanted);
}

export function buildPublishedServiceLabels(services, entryByServiceId) {
  const lookup = (id) =>
    entryByServiceId instanceof Map ? entryByServiceId.get(id) : entryByServiceId?.[id];
  const labels = [];
  for (const service of Array.isArray(services) ? services : []) {
    const entry = lookup(service?.id);
    if (!entry) continue;
    labels.push(`${service.name || 'Service'} ${entry.cart_count}x${entry.gallons_per_cart}gal ${entry.frequency}`);
  }
  return labels;
}

// Older names still used by the importers.
export const DEFAULT_GARBAGE = DEFAULT_SERVICE_ATTRS;
export const parseGarbageDescriptor = parseServiceDescriptor;
export const formatGarbageBadge = formatServiceBadge;
