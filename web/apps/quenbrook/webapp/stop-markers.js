// The stop markers, drawn by the map itself: one symbol layer over a GeoJSON
// source, each dot a picture made here once per route. Markers kept as page
// elements would be moved one by one on every camera change, which a
// following camera makes many times a second.
import { markerColors, stopMarkerFeatures } from '../../../shared/driver-stops.js';

export const STOP_MARKER_LAYER = 'stop-markers';
const SOURCE = 'stop-markers';
// The target's dot; every other dot is drawn smaller from the same picture.
const TARGET_PX = 42;
const DIM_PX = 34;
const BORDER_PX = 2;
const MARGIN_PX = 5; // room for the shadow
// A tap this close to a dot (screen pixels) hits it: gloves are wide.
const TAP_SLOP_PX = 14;

const emptyCollection = () => ({ type: 'FeatureCollection', features: [] });

// A round dot in the stop's colours (hard 135-degree bands when there are
// several), a white ring and a shadow, with the label in white.
function drawDot(label, colors, ratio) {
  const side = TARGET_PX + 2 * MARGIN_PX;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = Math.ceil(side * ratio);
  const ctx = canvas.getContext('2d');
  ctx.scale(ratio, ratio);
  const c = side / 2;
  const r = TARGET_PX / 2;
  ctx.save();
  ctx.shadowColor = 'rgba(0, 0, 0, 0.5)';
  ctx.shadowBlur = 4 * ratio;
  ctx.shadowOffsetY = 1 * ratio;
  ctx.beginPath();
  ctx.arc(c, c, r, 0, 2 * Math.PI);
  ctx.fillStyle = '#ffffff';
  ctx.fill();
  ctx.restore();
  const inner = r - BORDER_PX;
  const gradient = ctx.createLinearGradient(c - inner, c - inner, c + inner, c + inner);
  colors.forEach((color, j) => {
    gradient.addColorStop(Math.round((j / colors.length) * 100) / 100, color);
    gradient.addColorStop(Math.round(((j + 1) / colors.length) * 100) / 100, color);
  });
  ctx.beginPath();
  ctx.arc(c, c, inner, 0, 2 * Math.PI);
  ctx.fillStyle = gradient;
  ctx.fill();
  ctx.font = `700 ${label.length > 2 ? 15 : 18}px system-ui, sans-serif`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.shadowColor = 'rgba(0, 0, 0, 0.7)';
  ctx.shadowBlur = 2 * ratio;
  ctx.shadowOffsetY = 1 * ratio;
  ctx.fillStyle = '#ffffff';
  ctx.fillText(label, c, c + 1);
  return ctx.getImageData(0, 0, canvas.width, canvas.height);
}

export function addStopMarkerLayer(map) {
  map.addSource(SOURCE, { type: 'geojson', data: emptyCollection() });
  map.addLayer({
    id: STOP_MARKER_LAYER,
    type: 'symbol',
    source: SOURCE,
    layout: {
      'icon-image': ['get', 'image'],
      'icon-size': ['case', ['get', 'target'], 1, DIM_PX / TARGET_PX],
      'icon-allow-overlap': true,
      'icon-ignore-placement': true,
      'icon-rotation-alignment': 'viewport',
      'icon-pitch-alignment': 'viewport',
      // The target is drawn over its neighbours.
      'symbol-sort-key': ['case', ['get', 'target'], 1, 0],
    },
    paint: { 'icon-opacity': ['get', 'opacity'] },
  });
}

// Pictures the map holds for the current route, so a new route drops the old.
const held = new Set();

// Draws the markers of `waypoints` with record `target` highlighted.
export function drawStopMarkers(map, waypoints, target) {
  const data = stopMarkerFeatures(waypoints, target);
  const ratio = Math.min(Math.max(window.devicePixelRatio || 1, 1), 3);
  const wanted = new Set();
  for (const feature of data.features) {
    const { image, label, index } = feature.properties;
    wanted.add(image);
    if (map.hasImage(image)) continue;
    map.addImage(image, drawDot(label, markerColors(waypoints[index]), ratio), { pixelRatio: ratio });
  }
  for (const image of held) if (!wanted.has(image) && map.hasImage(image)) map.removeImage(image);
  held.clear();
  wanted.forEach((image) => held.add(image));
  map.getSource(SOURCE)?.setData(data);
}

// Only the highlight changed: the pictures stay, the features are rewritten.
export function paintStopTarget(map, waypoints, target) {
  map.getSource(SOURCE)?.setData(stopMarkerFeatures(waypoints, target));
}

// The record index of the marker nearest to a tap, or null.
export function stopMarkerAt(map, point) {
  const box = [
    [point.x - TAP_SLOP_PX, point.y - TAP_SLOP_PX],
    [point.x + TAP_SLOP_PX, point.y + TAP_SLOP_PX],
  ];
  let best = null;
  let bestDistance = Infinity;
  for (const feature of map.queryRenderedFeatures(box, { layers: [STOP_MARKER_LAYER] })) {
    const at = map.project(feature.geometry.coordinates);
    const distance = Math.hypot(at.x - point.x, at.y - point.y);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = feature.properties.index;
    }
  }
  return best;
}
