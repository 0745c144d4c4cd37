import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  hasMapCoords, boundsForPoints, padBounds, collectMapPoints, labelRouteStops, lonLatToWorldPx, metersPerPixelAtLat,
  chooseMercatorZoom, mercatorViewport, projectLatLonMercator, tileRangeForViewport, tileDrawRect,
  pickScaleBarMiles, formatScaleBarLabel, tileUrlFor, renderTripPathMapDataUrl,
} from '../../web/shared/report-map.js';
import { PDF_AUTOTABLE_BW, PDF_PAGE_MARGIN_PT, stopTableColumnStyles, renderQuenbrookLogoDataUrl } from '../../web/shared/report-pdf.js';

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('points with map coordinates', () => {
  const cases = [
    [{ lat: 1, lon: 2 }, true], [{ lat: 0, lon: 2 }, true], [{ lat: 0, lon: 0 }, false],
    [{ lat: NaN, lon: 2 }, false], [{ lat: 1, lon: Infinity }, false], [{ lat: '1', lon: '2' }, false],
    [{ lat: 1 }, false], [null, false],
  ];
  for (const [p, ok] of cases) assert.equal(hasMapCoords(p), ok, JSON.stringify(p));
});

test('bounds, padding and the points of a map', () => {
  assert.deepEqual(boundsForPoints([]), { minLat: 0, maxLat: 0, minLon: 0, maxLon: 0 });
  assert.deepEqual(boundsForPoints([{ lat: 0, lon: 0 }, { lat: null, lon: 3 }]), { minLat: 0, maxLat: 0, minLon: 0, maxLon: 0 });
  assert.deepEqual(boundsForPoints([{ lat: 2, lon: -3 }, { lat: 0, lon: 0 }, { lat: -1, lon: 5 }]), { minLat: -1, maxLat: 2, minLon: -3, maxLon: 5 });

  const single = padBounds(boundsForPoints([{ lat: 45, lon: -122 }]));
  assert.deepEqual(single, { minLat: 45 - 0.0008, maxLat: 45 + 0.0008, minLon: -122 - 0.0008, maxLon: -122 + 0.0008 });
  const wide = padBounds({ minLat: 10, maxLat: 11, minLon: 20, maxLon: 22 });
  assert.ok(near(wide.minLat, 9.9) && near(wide.maxLat, 11.1) && near(wide.minLon, 19.8) && near(wide.maxLon, 22.2));
  const custom = padBounds({ minLat: 10, maxLat: 11, minLon: 20, maxLon: 22 }, { latRatio: 0.5, lonRatio: 0, minPad: 0.01 });
  assert.ok(near(custom.minLat, 9.5) && near(custom.maxLon, 22.01));

  const fixes = [{ lat: 1, lon: 1 }, { lat: 0, lon: 0 }];
  const stops = [{ id: 'a', lat: 2, lon: 2 }, { id: 'b' }];
  assert.deepEqual(collectMapPoints(fixes, stops), [{ lat: 1, lon: 1 }, { id: 'a', lat: 2, lon: 2 }]);
  assert.deepEqual(collectMapPoints(null, stops), [{ id: 'a', lat: 2, lon: 2 }]);
});

test('route stops are numbered on the map, skipping stops without coordinates', () => {
  const stops = [
    { id: 'h', lat: 45, lon: -122, is_home: true, label: 'Depot' },
    { id: 'a', lat: 45.1, lon: -122, label: '  Smith  ', address: '1 Main St' },
    { id: 'b', lat: null, lon: null, label: 'No coordinates' },
    { id: 'c', lat: 45.2, lon: -122, label: '   ', address: '3 Oak Ave' },
    { id: 'd', lat: 45.3, lon: -122.1, isHome: false },
  ];
  assert.deepEqual(labelRouteStops(stops), [
    { waypointId: 'h', lat: 45, lon: -122, label: 'H', isHome: true, name: 'Depot' },
    { waypointId: 'a', lat: 45.1, lon: -122, label: '1', isHome: false, name: 'Smith' },
    { waypointId: 'c', lat: 45.2, lon: -122, label: '2', isHome: false, name: '3 Oak Ave' },
    { waypointId: 'd', lat: 45.3, lon: -122.1, label: '3', isHome: false, name: '' },
  ]);
  assert.equal(labelRouteStops([{ id: 'x', lat: 1, lon: 1, isHome: true }])[0].label, 'H');
  assert.deepEqual(labelRouteStops(undefined), []);
});

test('Web-Mercator world pixels and ground resolution', () => {
  const cases = [
    [[0, 0, 0], 128, 128],
    [[-180, 0, 0], 0, 128],
    [[180, 0, 1], 512, 256],
    [[0, 85.0511287798066, 0], 128, 0],
    [[0, -85.0511287798066, 2], 512, 1024],
  ];
  for (const [[lon, lat, z], x, y] of cases) {
    const p = lonLatToWorldPx(lon, lat, z);
    assert.ok(near(p.x, x, 1e-6) && near(p.y, y, 1e-6), `${lon},${lat}@${z} → ${p.x},${p.y}`);
  }
  assert.ok(near(metersPerPixelAtLat(0, 0), 156543.03392));
  assert.ok(near(metersPerPixelAtLat(60, 1), 156543.03392 / 4, 1e-6));
});

test('zoom choice: the highest zoom from 18 down to 5 that fits inside the padding', () => {
  // 0.01° of longitude at the equator is 0.00711 × 2^z world pixels: 932 at 17, 1864 at 18.
  const cases = [
    [{ minLat: 0, maxLat: 0, minLon: 0, maxLon: 0.01 }, 1200, 420, 16, 17],
    [{ minLat: 0, maxLat: 0, minLon: 0, maxLon: 0.01 }, 1900, 420, 16, 18],
    [{ minLat: 0, maxLat: 0, minLon: 0, maxLon: 0.01 }, 965, 420, 16, 17], // 932.07 + 32 fits
    [{ minLat: 0, maxLat: 0, minLon: 0, maxLon: 0.01 }, 964, 420, 16, 16],
    [{ minLat: 45, maxLat: 45.0001, minLon: -122, maxLon: -121.9999 }, 1200, 420, 16, 18],
    [{ minLat: -60, maxLat: 60, minLon: -170, maxLon: 170 }, 1200, 420, 16, 5],
  ];
  for (const [bounds, w, h, pad, zoom] of cases) assert.equal(chooseMercatorZoom(bounds, w, h, pad), zoom, `${JSON.stringify(bounds)} ${w}`);
});

test('the viewport fits the bounds uniformly and centres them', () => {
  const bounds = { minLat: 47.60, maxLat: 47.62, minLon: -122.36, maxLon: -122.30 };
  const vp = mercatorViewport(bounds, 1200, 420);
  const nw = projectLatLonMercator(bounds.maxLat, bounds.minLon, vp);
  const se = projectLatLonMercator(bounds.minLat, bounds.maxLon, vp);
  const w = lonLatToWorldPx(bounds.maxLon, bounds.minLat, vp.zoom);
  // Same scale on both axes.
  assert.ok(near((se.x - nw.x) / (w.x - vp.nw.x), (se.y - nw.y) / (w.y - vp.nw.y), 1e-9));
  // One pair of sides touches the padding, the other pair is centred.
  const touchesX = near(nw.x, 16, 1e-6) && near(se.x, 1184, 1e-6);
  const touchesY = near(nw.y, 16, 1e-6) && near(se.y, 404, 1e-6);
  assert.ok(touchesX || touchesY, JSON.stringify({ nw, se }));
  assert.ok(near((nw.x + se.x) / 2, 600, 1e-6) && near((nw.y + se.y) / 2, 210, 1e-6));
  assert.ok(near(vp.metersPerPixel, metersPerPixelAtLat(47.61, vp.zoom) / vp.fitScale));

  // A flat east-west strip: the world height is held at 1 pixel, never 0.
  const strip = mercatorViewport({ minLat: 0, maxLat: 0, minLon: 0, maxLon: 0.01 }, 1200, 420, 16);
  assert.equal(strip.worldH, 1);
  assert.ok(near(strip.fitScale, 1168 / strip.worldW));
  assert.equal(strip.offsetX, 16);
  assert.ok(near(strip.offsetY, 16 + (388 - strip.fitScale) / 2));
});

test('tiles cover the viewport and sit where the projection puts them', () => {
  const bounds = { minLat: 47.60, maxLat: 47.62, minLon: -122.36, maxLon: -122.30 };
  const vp = mercatorViewport(bounds, 1200, 420);
  const range = tileRangeForViewport(vp);
  assert.equal(range.zoom, vp.zoom);
  const first = tileDrawRect(range.minX, range.minY, vp);
  const last = tileDrawRect(range.maxX, range.maxY, vp);
  const nw = projectLatLonMercator(bounds.maxLat, bounds.minLon, vp);
  const se = projectLatLonMercator(bounds.minLat, bounds.maxLon, vp);
  assert.ok(first.x <= nw.x && first.y <= nw.y && first.x + first.width > nw.x && first.y + first.height > nw.y);
  assert.ok(last.x <= se.x && last.y <= se.y && last.x + last.width >= se.x && last.y + last.height >= se.y);
  assert.ok(near(first.width, 256 * vp.fitScale) && first.width === first.height);
  // A tile corner is the projection of its own world pixel.
  const n = 2 ** vp.zoom;
  const cornerLon = (range.minX + 1) / n * 360 - 180;
  const cornerLat = (Math.atan(Math.sinh(Math.PI * (1 - 2 * (range.minY + 1) / n))) * 180) / Math.PI;
  const corner = projectLatLonMercator(cornerLat, cornerLon, vp);
  assert.ok(near(corner.x, first.x + first.width, 1e-6) && near(corner.y, first.y + first.height, 1e-6));
});

test('tile addresses rotate over the sub-hosts', () => {
  const template = 'https://{s}.tile.example/{z}/{x}/{y}.png';
  const cases = [
    ['abc', 0, 'https://a.tile.example/15/5245/11442.png'],
    ['abc', 4, 'https://b.tile.example/15/5245/11442.png'],
    [['x', 'y'], 1, 'https://y.tile.example/15/5245/11442.png'],
    ['', 2, 'https://.tile.example/15/5245/11442.png'],
  ];
  for (const [hosts, i, url] of cases) assert.equal(tileUrlFor(template, hosts, i, 15, 5245, 11442), url);
  assert.equal(tileUrlFor('http://127.0.0.1:9/t/{z}/{x}/{y}.png', 'abc', 1, 3, 1, 2), 'http://127.0.0.1:9/t/3/1/2.png');
});

test('scale bar lengths and labels', () => {
  const picks = [
    [20, 100, 1], // 100 px cover 1.24 mi
    [40, 100, 2], // 2.49 mi
    [20, 90, 1],
    [0.1, 100, 0.05],
    [1, 100, 0.05],
    [3, 100, 0.2], // 0.186 mi × 1.25 = 0.233
    [5000, 100, 200],
    [100000, 100, 500],
  ];
  for (const [mpp, px, miles] of picks) assert.equal(pickScaleBarMiles(mpp, px), miles, `${mpp} m/px over ${px} px`);
  assert.equal(pickScaleBarMiles(20), 1);
  const labels = [[0.1, '528 ft'], [0.05, '264 ft'], [0.5, '2640 ft'], [2, '2 mi'], [1, '1 mi'], [1.5, '1.5 mi'], [500, '500 mi']];
  for (const [miles, text] of labels) assert.equal(formatScaleBarLabel(miles), text);
});

test('renderers give nothing without a drawing surface', async () => {
  assert.equal(await renderTripPathMapDataUrl([{ lat: 1, lon: 1 }, { lat: 1.001, lon: 1 }], { tileUrl: 'x', tileSubdomains: 'a' }), null);
  assert.equal(await renderQuenbrookLogoDataUrl(), null);
});

test('PDF page margin, black-and-white table style and stop-table widths', () => {
  assert.equal(PDF_PAGE_MARGIN_PT, 36);
  assert.deepEqual(JSON.parse(JSON.stringify(PDF_AUTOTABLE_BW)), {
    theme: 'grid',
    styles: { fontSize: 8, cellPadding: 3, overflow: 'linebreak', valign: 'top', textColor: [0, 0, 0] },
    headStyles: { fillColor: [255, 255, 255], textColor: [0, 0, 0], lineColor: [0, 0, 0], lineWidth: 0.5, fontStyle: 'bold' },
    bodyStyles: { textColor: [0, 0, 0], lineColor: [190, 190, 190], lineWidth: 0.25 },
    alternateRowStyles: { fillColor: [248, 248, 248] },
  });
  const widths = (cw) => Object.values(stopTableColumnStyles(cw)).map((c) => c.cellWidth);
  assert.deepEqual(widths(720), [28, 72, 76, 212, 56, 64, 112, 100]); // US Letter landscape, 36-pt margins
  assert.equal(widths(720).reduce((a, b) => a + b), 720);
  assert.equal(widths(540)[3], 100); // portrait: the address keeps its minimum
  assert.equal(widths(900)[3], 392);
  const styles = stopTableColumnStyles(720);
  assert.equal(styles[0].halign, 'center');
  assert.equal(styles[5].halign, 'right');
});
