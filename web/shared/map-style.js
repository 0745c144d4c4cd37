// The driver map's style document, adjusted before the map gets it: its
// sources, sprite and glyphs placed on the tile service, labels larger and
// upright for a cab screen, and a truly dark palette at night.

export const STREET_LABEL_LAYERS = Object.freeze(['highway-name-path', 'highway-name-minor', 'highway-name-major']);

// "{tiles}" in the document stands for the tile service's root.
export function tileServiceRoot(styleUrl) {
  try {
    return new URL(styleUrl).origin;
  } catch {
    return '';
  }
}

function placeOnService(value, root) {
  return typeof value === 'string' ? value.split('{tiles}').join(root) : value;
}

const scaleOutput = (value, factor) => (typeof value === 'number' ? value * factor : ['*', factor, value]);

// A zoom curve may only stand at the top of an expression, so its outputs
// are scaled in place; any other expression is wrapped in a product.
function scaleSize(size, factor) {
  if (typeof size === 'number') return size * factor;
  if (size === undefined) return 16 * factor;
  if (Array.isArray(size) && size[0] === 'interpolate') {
    return [...size.slice(0, 3), ...size.slice(3).map((v, i) => (i % 2 === 1 ? scaleOutput(v, factor) : v))];
  }
  if (Array.isArray(size) && size[0] === 'step') {
    return [...size.slice(0, 2), ...size.slice(2).map((v, i) => (i % 2 === 0 ? scaleOutput(v, factor) : v))];
  }
  return ['*', factor, size];
}

export function prepareStyle(doc, { tileRoot, dark = false }) {
  const style = structuredClone(doc);
  style.sprite = placeOnService(style.sprite, tileRoot);
  style.glyphs = placeOnService(style.glyphs, tileRoot);
  for (const source of Object.values(style.sources ?? {})) {
    if (source.url) source.url = placeOnService(source.url, tileRoot);
    if (Array.isArray(source.tiles)) source.tiles = source.tiles.map((t) => placeOnService(t, tileRoot));
  }
  for (const layer of style.layers ?? []) {
    if (layer.type === 'symbol') {
      layer.layout = { ...layer.layout, 'text-rotation-alignment': 'viewport' };
      const factor = STREET_LABEL_LAYERS.includes(layer.id) ? 1.5 : 2;
      layer.layout['text-size'] = scaleSize(layer.layout['text-size'], factor);
    }
    if (dark) layer.paint = { ...layer.paint, ...darkPaint(layer) };
  }
  return style;
}

const has = (layer, ...words) => words.some((w) => layer.id.includes(w));
const sourceIs = (layer, ...names) => names.includes(layer['source-layer']);

// The paint a layer takes in the dark theme (only properties its kind accepts).
export function darkPaint(layer) {
  switch (layer.type) {
    case 'background':
      return { 'background-color': '#07111f' };
    case 'raster':
      return { 'raster-opacity': 0.18, 'raster-brightness-min': 0, 'raster-brightness-max': 0.35 };
    case 'fill':
      if (has(layer, 'water')) return { 'fill-color': '#0f4c81', 'fill-opacity': 0.92 };
      if (has(layer, 'building')) return { 'fill-color': '#243447', 'fill-outline-color': '#42566f', 'fill-opacity': 0.95 };
      if (has(layer, 'park', 'grass', 'wood', 'cemetery')) return { 'fill-color': '#12351f', 'fill-outline-color': '#1f5130', 'fill-opacity': 0.85 };
      if (has(layer, 'school', 'hospital', 'commercial', 'industrial')) return { 'fill-color': '#1f2a44', 'fill-opacity': 0.82 };
      if (sourceIs(layer, 'landcover', 'landuse')) return { 'fill-color': '#0b1727', 'fill-outline-color': '#16263a', 'fill-opacity': 0.9 };
      if (sourceIs(layer, 'transportation', 'highway-area', 'road_area')) return { 'fill-color': '#334155', 'fill-outline-color': '#64748b', 'fill-opacity': 0.95 };
      return { 'fill-color': '#0b1727' };
    case 'line':
      if (has(layer, 'waterway')) return { 'line-color': '#38bdf8', 'line-opacity': 0.95 };
      if (has(layer, 'casing')) return { 'line-color': '#020617', 'line-opacity': 1 };
      if (has(layer, 'motorway', 'trunk', 'primary')) return { 'line-color': '#fbbf24', 'line-opacity': 1 };
      if (has(layer, 'secondary', 'tertiary', 'link')) return { 'line-color': '#fde68a', 'line-opacity': 1 };
      if (has(layer, 'highway') || sourceIs(layer, 'transportation')) return { 'line-color': '#e5e7eb', 'line-opacity': 0.94 };
      if (has(layer, 'railway', 'rail')) return { 'line-color': '#94a3b8', 'line-opacity': 0.85 };
      if (has(layer, 'boundary')) return { 'line-color': '#64748b', 'line-opacity': 0.75 };
      return { 'line-color': '#475569', 'line-opacity': 0.85 };
    case 'symbol': {
      const road = sourceIs(layer, 'transportation_name') || has(layer, 'highway-name', 'road');
      const water = has(layer, 'water');
      return {
        'text-color': water ? '#7dd3fc' : road ? '#ffffff' : '#e2e8f0',
        'text-halo-color': '#020617',
        'text-halo-width': road ? 2.25 : 2,
        'text-halo-blur': 0.25,
        'icon-opacity': 0.92,
      };
    }
    default:
      return {};
  }
}
