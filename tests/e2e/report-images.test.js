// The report images in Chromium: the trail map over tiles from a local fake
// tile server (another origin, so a tainted canvas would fail the export), the
// wordmark in the vendored font, and both placed in a jsPDF document with the
// report's table style.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { STAGED_PAGES, startStaticServer } from '../support/static-server.js';
import { launchBrowser } from '../support/browser.js';
import { drawablePathSegments } from '../../web/shared/reporting.js';
import {
  boundsForPoints, labelRouteStops, mercatorViewport, padBounds, projectLatLonMercator, tileDrawRect, tileRangeForViewport,
} from '../../web/shared/report-map.js';

const O = { lat: 47.6, lon: -122.34 };
const WIDTH = 1200;
const HEIGHT = 420;
const TILE_RGB = [32, 80, 160];
const BACKGROUND_RGB = [232, 228, 220];

// An L-shaped drive along the south and east edges leaves the north-west clear.
function trail() {
  const fixes = [];
  const t0 = Date.UTC(2024, 4, 6, 8);
  const corners = [[O.lat, O.lon], [O.lat, O.lon + 0.03], [O.lat + 0.01, O.lon + 0.03]];
  for (let leg = 1; leg < corners.length; leg += 1) {
    const [a, b] = [corners[leg - 1], corners[leg]];
    for (let i = leg === 1 ? 0 : 1; i <= 60; i += 1) {
      fixes.push({ lat: a[0] + ((b[0] - a[0]) * i) / 60, lon: a[1] + ((b[1] - a[1]) * i) / 60, recorded_at: new Date(t0 + fixes.length * 5000).toISOString() });
    }
  }
  return fixes;
}

const STOPS = [
  { id: 'home', lat: O.lat, lon: O.lon - 0.001, is_home: true, label: 'Yard' },
  { id: 'w1', lat: O.lat + 0.0002, lon: O.lon + 0.01, label: 'First' },
  { id: 'w2', lat: O.lat - 0.0002, lon: O.lon + 0.02, label: 'Second' },
];

// Where the renderer will put things, from the same pure geometry.
function layout(fixes) {
  const segments = drawablePathSegments(fixes);
  const stops = labelRouteStops(STOPS);
  const viewport = mercatorViewport(padBounds(boundsForPoints([...segments.flat(), ...stops])), WIDTH, HEIGHT, 16);
  const drawn = [...segments.flat(), ...stops].map((p) => projectLatLonMercator(p.lat, p.lon, viewport));
  const range = tileRangeForViewport(viewport);
  const world = {
    x0: viewport.offsetX, y0: viewport.offsetY,
    x1: viewport.offsetX + viewport.worldW * viewport.fitScale, y1: viewport.offsetY + viewport.worldH * viewport.fitScale,
  };
  const tiles = [];
  for (let y = range.minY; y <= range.maxY; y += 1) {
    for (let x = range.minX; x <= range.maxX; x += 1) {
      const r = tileDrawRect(x, y, viewport);
      // A sample point inside the tile and the mapped area, clear of the trail, stops and scale bar.
      const sx = (Math.max(r.x, world.x0) + Math.min(r.x + r.width, world.x1)) / 2;
      const sy = (Math.max(r.y, world.y0) + Math.min(r.y + r.height, world.y1)) / 2;
      const clear = sy < HEIGHT - 50 && drawn.every((p) => Math.hypot(p.x - sx, p.y - sy) > 40);
      tiles.push({ path: `${range.zoom}/${x}/${y}.png`, sample: clear ? [Math.round(sx), Math.round(sy)] : null });
    }
  }
  return tiles;
}

function near(rgb, want, tolerance = 14) {
  return rgb.every((c, i) => Math.abs(c - want[i]) <= tolerance);
}

test('trail map from a local tile server, wordmark, and both in a PDF', async () => {
  const fixes = trail();
  const tiles = layout(fixes);
  const failed = tiles.find((t) => t.sample);
  const served = tiles.find((t) => t.sample && t !== failed);
  assert.ok(failed && served, 'the test layout needs two tiles with a clear sample point');

  const pages = await startStaticServer(undefined, {
    '/report-images.html': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(`<!doctype html><html><head>
        <link rel="stylesheet" href="/shared/vendor/comfortaa/latin-700.css">
        <script src="/shared/vendor/jspdf.umd.min.js"></script>
        <script src="/shared/vendor/jspdf.plugin.autotable.min.js"></script>
        </head><body></body></html>`);
    },
  });
  const browser = await launchBrowser();
  const emptyRoot = mkdtempSync(join(tmpdir(), 'qb-tiles-'));
  let tileServer;
  const hanging = [];
  try {
    const page = await browser.newPage();
    await page.goto(`${pages.url}/report-images.html`);
    const tilePng = Buffer.from(await page.evaluate((rgb) => {
      const c = document.createElement('canvas');
      c.width = c.height = 256;
      const ctx = c.getContext('2d');
      ctx.fillStyle = `rgb(${rgb.join(',')})`;
      ctx.fillRect(0, 0, 256, 256);
      return c.toDataURL('image/png').split(',')[1];
    }, TILE_RGB), 'base64');

    // Every sub-host answers every tile except the one that fails, which
    // is accepted and never answered: only the time-out can end its wait.
    const requests = [];
    const routes = {};
    for (const tile of tiles) {
      for (const host of 'abc') {
        routes[`/${host}/${tile.path}`] = tile === failed ? (req, res) => hanging.push(res) : (req, res) => {
          requests.push(req.url);
          res.writeHead(200, { 'content-type': 'image/png', 'access-control-allow-origin': '*' });
          res.end(tilePng);
        };
      }
    }
    tileServer = await startStaticServer(emptyRoot, routes);

    const result = await page.evaluate(async ({ fixes, stops, tileUrl, samples }) => {
      const { renderTripPathMapDataUrl } = await import('/shared/report-map.js');
      const { renderQuenbrookLogoDataUrl, PDF_AUTOTABLE_BW, PDF_PAGE_MARGIN_PT, stopTableColumnStyles } = await import('/shared/report-pdf.js');
      const map = await renderTripPathMapDataUrl(fixes, {
        truckId: 'truck-1', routeWaypoints: stops, servicedWaypointIds: ['w1'], tileUrl, tileSubdomains: 'abc', tileTimeoutMs: 1500,
      });
      const decode = (src) => new Promise((ok, fail) => {
        const img = new Image();
        img.onload = () => ok(img);
        img.onerror = fail;
        img.src = src;
      });
      const mapImg = await decode(map);
      const c = document.createElement('canvas');
      c.width = mapImg.naturalWidth;
      c.height = mapImg.naturalHeight;
      const ctx = c.getContext('2d');
      ctx.drawImage(mapImg, 0, 0);
      const pixel = ([x, y]) => [...ctx.getImageData(x, y, 1, 1).data.slice(0, 3)];

      const logo = await renderQuenbrookLogoDataUrl();
      const logoImg = await decode(logo.dataUrl);
      const lc = document.createElement('canvas');
      lc.width = logoImg.naturalWidth;
      lc.height = logoImg.naturalHeight;
      const lctx = lc.getContext('2d');
      lctx.drawImage(logoImg, 0, 0);
      const alpha = lctx.getImageData(0, 0, lc.width, lc.height).data.filter((_, i) => i % 4 === 3);
      const probe = document.createElement('canvas').getContext('2d');
      probe.font = 'bold 26px Comfortaa';
      const comfortaaWidth = probe.measureText('quenbrook').width;

      const doc = new window.jspdf.jsPDF({ orientation: 'landscape', unit: 'pt', format: 'letter' });
      const contentWidth = doc.internal.pageSize.getWidth() - 2 * PDF_PAGE_MARGIN_PT;
      doc.addImage(logo.dataUrl, 'PNG', PDF_PAGE_MARGIN_PT, PDF_PAGE_MARGIN_PT, logo.widthPt, logo.heightPt);
      doc.addImage(map, 'JPEG', PDF_PAGE_MARGIN_PT, 80, contentWidth, (contentWidth * 420) / 1200);
      doc.autoTable({
        ...PDF_AUTOTABLE_BW,
        startY: 360,
        margin: PDF_PAGE_MARGIN_PT,
        styles: { ...PDF_AUTOTABLE_BW.styles, fontSize: 7.5 },
        columnStyles: stopTableColumnStyles(contentWidth),
        head: [['Stop', 'Time', 'Customer', 'Address', 'Outcome', 'Extras', 'Stop notes', 'Driver note']],
        body: [['1', '08:10', 'Smith', '1 Main St, a long address that has to wrap inside its column', 'Collected', '30', '', ''],
          ['2', '08:20', 'Jones', '2 Oak Ave', 'Nothing out', '—', 'Gate code 1234', 'Dog in yard']],
      });
      return {
        mapPrefix: map.slice(0, 23),
        mapSize: [mapImg.naturalWidth, mapImg.naturalHeight],
        samples: Object.fromEntries(Object.entries(samples).map(([k, p]) => [k, pixel(p)])),
        logoPrefix: logo.dataUrl.slice(0, 22),
        logo: { widthPt: logo.widthPt, heightPt: logo.heightPt, px: [logoImg.naturalWidth, logoImg.naturalHeight] },
        inked: alpha.filter((a) => a > 128).length,
        fontLoaded: document.fonts.check('700 26px Comfortaa'),
        comfortaaWidth,
        contentWidth,
        columnWidths: doc.lastAutoTable.columns.map((col) => col.width),
        pdfHead: doc.output().slice(0, 5),
        noSurface: await renderTripPathMapDataUrl(fixes.slice(0, 1), { tileUrl, tileSubdomains: 'abc' }),
      };
    }, {
      fixes,
      stops: STOPS,
      tileUrl: `${tileServer.url}/{s}/{z}/{x}/{y}.png`,
      samples: { failed: failed.sample, served: served.sample },
    });

    assert.equal(result.mapPrefix, 'data:image/jpeg;base64,');
    assert.deepEqual(result.mapSize, [WIDTH, HEIGHT]);
    assert.ok(near(result.samples.failed, BACKGROUND_RGB), `failed tile shows ${result.samples.failed}`);
    assert.ok(near(result.samples.served, TILE_RGB), `served tile shows ${result.samples.served}`);
    // Tiles are fetched one after another, rotating over the three sub-hosts.
    const expected = tiles.map((t, i) => `/${'abc'[i % 3]}/${t.path}`).filter((_, i) => tiles[i] !== failed);
    assert.deepEqual(requests, expected);

    assert.equal(result.logoPrefix, 'data:image/png;base64,');
    assert.equal(result.fontLoaded, true);
    assert.deepEqual(result.logo.px, [Math.ceil(result.comfortaaWidth) + 6, 36]);
    assert.deepEqual([result.logo.widthPt, result.logo.heightPt], [result.logo.px[0] * 0.75, 27]);
    assert.ok(result.inked > 200, `only ${result.inked} inked pixels`);

    assert.equal(result.contentWidth, 720);
    assert.deepEqual(result.columnWidths, [28, 72, 76, 212, 56, 64, 112, 100]);
    assert.equal(result.pdfHead, '%PDF-');
    assert.equal(result.noSurface, null); // a single fix has no drawable segment

    // Without tile arguments the build's tile setting is used. Requests to it
    // are answered here, so nothing leaves the machine.
    const { SETTINGS } = await import(pathToFileURL(join(STAGED_PAGES, 'shared', 'settings.js')).href);
    const outside = [];
    await page.route((url) => !url.href.startsWith(pages.url), (route) => {
      outside.push(route.request().url());
      route.fulfill({ status: 200, contentType: 'image/png', headers: { 'access-control-allow-origin': '*' }, body: tilePng });
    });
    const byDefault = await page.evaluate(async ({ fixes, stops }) => {
      const { renderTripPathMapDataUrl } = await import('/shared/report-map.js');
      return (await renderTripPathMapDataUrl(fixes, { routeWaypoints: stops })).slice(0, 23);
    }, { fixes, stops: STOPS });
    assert.equal(byDefault, 'data:image/jpeg;base64,');
    const hosts = SETTINGS.tileSubdomains;
    assert.deepEqual(outside, tiles.map((t, i) => {
      const [z, x, y] = t.path.replace('.png', '').split('/');
      return SETTINGS.tileUrl.replace('{s}', hosts[i % hosts.length]).replace('{z}', z).replace('{x}', x).replace('{y}', y);
    }));
  } finally {
    await browser.close();
    await pages.close();
    for (const res of hanging) res.destroy();
    if (tileServer) await tileServer.close();
    rmSync(emptyRoot, { recursive: true, force: true });
  }
});
