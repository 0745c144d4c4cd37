// The driver map's style document: placed on the tile service, labels
// enlarged and upright, and the dark palette.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { darkPaint, prepareStyle, tileServiceRoot } from '../../web/shared/map-style.js';

const doc = JSON.parse(readFileSync(new URL('../../web/apps/quenbrook/webapp/vendor/map-style-bright.json', import.meta.url), 'utf8'));
const byId = (style, id) => style.layers.find((l) => l.id === id);

test('the project style names the street label layers and every source on the service', () => {
  for (const id of ['highway-name-path', 'highway-name-minor', 'highway-name-major']) assert.ok(byId(doc, id), id);
  const root = tileServiceRoot('https://tiles.example.test/styles/bright');
  assert.equal(root, 'https://tiles.example.test');
  const style = prepareStyle(doc, { tileRoot: root });
  assert.equal(style.sources.openmaptiles.url, 'https://tiles.example.test/planet');
  assert.ok(style.sprite.startsWith('https://tiles.example.test/'));
  assert.equal(style.glyphs, 'https://tiles.example.test/fonts/{fontstack}/{range}.pbf');
  assert.ok(!JSON.stringify(style).includes('{tiles}'));
  assert.ok(doc.sprite.includes('{tiles}'), 'the document itself is left alone');
  assert.equal(tileServiceRoot('not a url'), '');
});

test('labels: upright, streets 1.5 times, others twice, expressions wrapped', () => {
  const input = {
    version: 8,
    sources: {},
    layers: [
      { id: 'highway-name-minor', type: 'symbol', layout: { 'text-size': ['interpolate', ['linear'], ['zoom'], 14, 10, 18, 13] } },
      { id: 'place-town', type: 'symbol', layout: { 'text-size': 12 } },
      { id: 'poi', type: 'symbol', layout: {} },
      { id: 'place-village', type: 'symbol', layout: { 'text-size': ['step', ['zoom'], 10, 12, ['get', 'size']] } },
      { id: 'poi-big', type: 'symbol', layout: { 'text-size': ['get', 'size'] } },
      { id: 'water', type: 'fill', paint: { 'fill-color': '#00f' } },
    ],
  };
  const style = prepareStyle(input, { tileRoot: '' });
  // A zoom curve must stay at the top: its outputs are scaled.
  assert.deepEqual(byId(style, 'highway-name-minor').layout['text-size'], ['interpolate', ['linear'], ['zoom'], 14, 15, 18, 19.5]);
  assert.deepEqual(byId(style, 'place-village').layout['text-size'], ['step', ['zoom'], 20, 12, ['*', 2, ['get', 'size']]]);
  assert.deepEqual(byId(style, 'poi-big').layout['text-size'], ['*', 2, ['get', 'size']]);
  assert.equal(byId(style, 'place-town').layout['text-size'], 24);
  assert.equal(byId(style, 'poi').layout['text-size'], 32);
  assert.equal(byId(style, 'place-town').layout['text-rotation-alignment'], 'viewport');
  assert.equal(byId(style, 'water').layout, undefined);
  assert.equal(byId(style, 'water').paint['fill-color'], '#00f', 'light theme keeps the paint');
  assert.equal(byId(prepareStyle(input, { tileRoot: '', dark: true }), 'water').paint['fill-color'], '#0f4c81');
});

test('dark palette: first match wins', () => {
  const cases = [
    [{ id: 'background', type: 'background' }, 'background-color', '#07111f'],
    [{ id: 'landuse-residential', type: 'fill', 'source-layer': 'landuse' }, 'fill-color', '#0b1727'],
    [{ id: 'landcover-wood', type: 'fill', 'source-layer': 'landcover' }, 'fill-color', '#12351f'],
    [{ id: 'road_area', type: 'fill', 'source-layer': 'transportation' }, 'fill-color', '#334155'],
    [{ id: 'highway-primary-casing', type: 'line' }, 'line-color', '#020617'],
    [{ id: 'highway-primary', type: 'line' }, 'line-color', '#fbbf24'],
    [{ id: 'highway-tertiary', type: 'line' }, 'line-color', '#fde68a'],
    [{ id: 'highway-minor', type: 'line' }, 'line-color', '#e5e7eb'],
    [{ id: 'railway', type: 'line' }, 'line-color', '#94a3b8'],
    [{ id: 'boundary', type: 'line' }, 'line-color', '#64748b'],
    [{ id: 'water-name', type: 'symbol' }, 'text-color', '#7dd3fc'],
    [{ id: 'highway-name-major', type: 'symbol' }, 'text-halo-width', 2.25],
    [{ id: 'place-town', type: 'symbol' }, 'text-color', '#e2e8f0'],
  ];
  for (const [layer, prop, value] of cases) assert.equal(darkPaint(layer)[prop], value, layer.id);
  assert.deepEqual(darkPaint({ id: 'x', type: 'hillshade' }), {});
});
