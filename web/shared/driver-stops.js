// The driver app's stop model: records built from the published rows, the
// display list the cursor walks, labels, marker texts and the readouts.

export const HOME_COLOR = '#1d4ed8';
export const ROUTE_COLOR = '#3b82f6';
export const SERVICE_NONE_COLOR = '#8f8b83';

const text = (v) => (v === null || v === undefined ? '' : String(v));
const numberOrNull = (v) => {
  if (v === null || v === undefined || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};
const coordOrNull = (v) => (typeof v === 'number' || (typeof v === 'string' && v.trim() !== '') ? numberOrNull(v) : null);

// One band per colour, 135 degrees, hard edges.
export function serviceBackground(colors) {
  const list = Array.isArray(colors) ? colors.filter((c) => typeof c === 'string' && c.trim()) : [];
  if (list.length === 0) return SERVICE_NONE_COLOR;
  if (list.length === 1) return list[0];
  const k = list.length;
  const bands = list.map((c, j) => `${c} ${Math.round((j / k) * 100)}% ${Math.round(((j + 1) / k) * 100)}%`);
  return `linear-gradient(135deg, ${bands.join(', ')})`;
}

// Only a CSS colour of the plain kinds reaches a style attribute.
export function safeCssColor(value) {
  const c = text(value).trim();
  return /^#[0-9a-fA-F]{3,8}$/.test(c) || /^[a-zA-Z]{3,20}$/.test(c) ? c : null;
}

export function buildStopRecord(row, index) {
  const isHome = row?.is_home === true || index === 0;
  const colors = Array.isArray(row?.service_colors) ? row.service_colors.map(safeCssColor).filter(Boolean) : [];
  const photoOk = (row?.photo_status === 'found' || row?.photo_status === 'manual') && text(row?.photo_url) !== '';
  const frequency = text(row?.frequency).trim();
  return {
    id: text(row?.id),
    waypointId: row?.waypoint_id ?? null,
    customerId: row?.customer_id ?? null,
    name: text(row?.address),
    address: text(row?.address),
    lat: coordOrNull(row?.lat),
    lon: coordOrNull(row?.lon),
    nickname: text(row?.nickname),
    notes: text(row?.notes).trim(),
    isHome,
    serviceColors: colors,
    cartCount: numberOrNull(row?.cart_count),
    gallonsPerCart: numberOrNull(row?.gallons_per_cart),
    frequency: frequency || null,
    photoUrl: photoOk ? text(row.photo_url) : '',
    streetViewStatus: row?.street_view_status || 'unknown',
    markerBackground: isHome ? HOME_COLOR : serviceBackground(colors),
  };
}

export const buildStopRecords = (rows) => (Array.isArray(rows) ? rows.map(buildStopRecord) : []);

export const hasCoords = (stop) => Number.isFinite(stop?.lat) && Number.isFinite(stop?.lon);

// Customer stops in order, then one return-home entry when there is a home.
export function buildDisplayList(waypoints) {
  if (!Array.isArray(waypoints)) return [];
  const list = waypoints.filter((w) => !w.isHome);
  const home = waypoints.find((w) => w.isHome);
  if (home && waypoints.length > 1) list.push({ ...home, isReturnHome: true });
  return list;
}

export function formatWaypointLabel(stop) {
  if (!stop) return '';
  if (stop.isHome || stop.isReturnHome) return 'Home';
  const nickname = text(stop.nickname).trim();
  if (/[A-Za-z\u00C0-\u024F]/.test(nickname)) return nickname;
  const pieces = text(stop.address).split(',').map((p) => p.trim()).filter(Boolean);
  if (pieces.length === 0) return nickname;
  if (/^\d+$/.test(pieces[0]) && pieces.length > 1) return `${pieces[0]} ${pieces[1]}`;
  return pieces[0];
}

// Marker text: "H" for a home, else the record's array index.
export const markerText = (stop, index) => (stop.isHome ? 'H' : String(index));

// The array index of the stop record the cursor aims at.
export function targetArrayIndex(recordCount, cursor) {
  const r = recordCount - 1;
  return cursor < r ? cursor + 1 : 0;
}

export const MARKER_DIM_OPACITY = 0.3;

// The colours a marker's dot is painted with, in band order.
export function markerColors(stop) {
  if (stop.isHome) return [HOME_COLOR];
  const colors = Array.isArray(stop.serviceColors) ? stop.serviceColors.map(safeCssColor).filter(Boolean) : [];
  return colors.length ? colors : [SERVICE_NONE_COLOR];
}

// The stop markers as map features: one point per record with coordinates,
// naming the drawn dot it shows; only the target is opaque and full size.
export function stopMarkerFeatures(waypoints, target) {
  const features = [];
  waypoints.forEach((stop, index) => {
    if (!hasCoords(stop)) return;
    const label = markerText(stop, index);
    const isTarget = index === target;
    features.push({
      type: 'Feature',
      id: index,
      geometry: { type: 'Point', coordinates: [stop.lon, stop.lat] },
      properties: {
        index,
        label,
        image: `stop-marker:${label}:${markerColors(stop).join(',')}`,
        target: isTarget,
        opacity: isTarget ? 1 : MARKER_DIM_OPACITY,
      },
    });
  });
  return { type: 'FeatureCollection', features };
}

// The display-list entry a tap on the marker of record `index` means: a
// customer stop's own entry, the return home for a home; null for none.
export function displayIndexOfRecord(waypoints, index) {
  const stop = waypoints[index];
  if (!stop) return null;
  if (stop.isHome) {
    const customers = waypoints.filter((w) => !w.isHome).length;
    return waypoints.length > 1 ? customers : null;
  }
  return waypoints.slice(0, index).filter((w) => !w.isHome).length;
}

export function stopHudText({ waypoints, cursor, routeStarted }) {
  if (!routeStarted || !Array.isArray(waypoints) || waypoints.length === 0) return 'Stop -- of --';
  const r = waypoints.length - 1;
  const onReturn = cursor >= r;
  const stop = onReturn ? waypoints.find((w) => w.isHome) ?? waypoints[0] : waypoints[cursor + 1];
  const label = formatWaypointLabel(stop) || 'Stop';
  return `Stop ${onReturn ? r + 1 : cursor + 1} of ${r + 1} • ${label}`;
}

// The stop list's rows, as data: chip, name parts, notes, classes.
export function listRows({ displayList, cursor, servicedIds }) {
  const serviced = servicedIds instanceof Set ? servicedIds : new Set(servicedIds ?? []);
  const rows = [];
  let number = 0;
  displayList.forEach((stop, index) => {
    const isReturn = stop.isReturnHome === true;
    if (!isReturn) number += 1;
    const current = index === cursor;
    const classes = [];
    if (current) classes.push('current-target');
    if (!isReturn && serviced.has(String(stop.id))) classes.push('completed');
    if (!current && !classes.includes('completed') && !isReturn) classes.push('future');
    const label = formatWaypointLabel(stop);
    const nickname = text(stop.nickname).trim();
    rows.push({
      index,
      chip: isReturn ? 'H' : String(number),
      chipBackground: isReturn ? HOME_COLOR : stop.markerBackground,
      title: isReturn ? 'Home' : nickname ? nickname : label,
      subtitle: !isReturn && nickname ? stop.address : '',
      notes: isReturn ? '' : text(stop.notes).trim(),
      classes,
      current,
      ariaLabel: `Stop ${isReturn ? 'H' : number}: ${label || 'Home'}`,
      arrowBefore: current && index > 0,
    });
  });
  return rows;
}

export const FOLLOW_UI_BOTTOM_PX = 96;
export const FOLLOW_DRIVER_Y_FROM_TOP_RATIO = 0.74;
export const FOLLOW_MIN_INNER_HEIGHT = 160;

export function followPadding(height) {
  const bottom = Math.min(FOLLOW_UI_BOTTOM_PX, Math.max(64, Math.round(0.12 * height)));
  const top = Math.round(2 * FOLLOW_DRIVER_Y_FROM_TOP_RATIO * height - height + bottom);
  const maxTop = Math.max(0, height - bottom - FOLLOW_MIN_INNER_HEIGHT);
  return { top: Math.min(Math.max(0, top), maxTop), bottom, left: 0, right: 0 };
}
