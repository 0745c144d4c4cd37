// Loopback stand-ins for what a route sync downloads: a vector tile service
// whose every tile is water edge to edge (so a map drawn from it is easy to
// tell from an empty one), with its TileJSON, style, sprites and glyphs;
// and an Overpass interpreter answering a saved extract from ../shared/data.
// `requests` records every path; the modes give the error forms.
import { readFileSync } from 'node:fs';
import { serve } from './driver-fakes.js';

const varint = (n) => {
  const out = [];
  while (n > 127) {
    out.push((n & 127) | 128);
    n = Math.floor(n / 128);
  }
  out.push(n);
  return out;
};
const field = (tag, bytes) => [tag, ...varint(bytes.length), ...bytes];
const text = (s) => [...Buffer.from(s, 'utf8')];
const zigzag = (n) => (n << 1) ^ (n >> 31);

// One layer "water" holding one polygon a little larger than the tile.
export function waterTile() {
  const lo = -64;
  const side = 4224;
  const geometry = [9, zigzag(lo), zigzag(lo), 26, zigzag(side), 0, 0, zigzag(side), zigzag(-side), 0, 15].flatMap(varint);
  const feature = [0x18, 3, ...field(0x22, geometry)];
  const layer = [0x78, 2, ...field(0x0a, text('water')), ...field(0x12, feature), 0x28, ...varint(4096)];
  return Buffer.from(field(0x1a, layer));
}

// A glyph range with no glyphs: valid, and not empty.
const glyphRange = (stack, range) => Buffer.from(field(0x0a, [...field(0x0a, text(stack)), ...field(0x12, text(range))]));
const PNG_1PX = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

// mode: 'ok' | 'html' (every answer an HTML page) | 'down' (503).
// failPaths: tile paths ("/planet/z/x/y.pbf") that always answer 503, so
// the map's own requests cannot use up a count meant for a sync.
export async function startFakeVectorTiles() {
  const fake = await serve((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const send = (type, body) => {
      res.writeHead(200, { 'content-type': type, 'content-length': body.length });
      res.end(body);
    };
    if (fake.mode === 'html') return send('text/html; charset=utf-8', Buffer.from('<!doctype html><p>Sign in to continue</p>'));
    if (fake.mode === 'down') return res.writeHead(503).end('unavailable');
    if (path === '/planet') {
      return send('application/json', Buffer.from(JSON.stringify({ tilejson: '3.0.0', tiles: [`${fake.url}/planet/{z}/{x}/{y}.pbf`], minzoom: 0, maxzoom: 14, vector_layers: [{ id: 'water', fields: {} }] })));
    }
    if (/^\/planet\/\d+\/\d+\/\d+\.pbf$/.test(path)) {
      if (fake.failPaths.has(path)) return res.writeHead(503).end('busy');
      return send('application/x-protobuf', waterTile());
    }
    if (path === '/styles/bright') return send('application/json', Buffer.from(JSON.stringify({ version: 8, sources: {}, layers: [] })));
    if (/^\/sprites\/ofm_f384\/ofm(@2x)?\.json$/.test(path)) return send('application/json', Buffer.from('{}'));
    if (/^\/sprites\/ofm_f384\/ofm(@2x)?\.png$/.test(path)) return send('image/png', PNG_1PX);
    const glyphs = path.match(/^\/fonts\/([^/]+)\/(\d+-\d+)\.pbf$/);
    if (glyphs) return send('application/x-protobuf', glyphRange(glyphs[1], glyphs[2]));
    res.writeHead(404).end('not found');
  });
  fake.mode = 'ok';
  fake.failPaths = new Set();
  return fake;
}

// Answers every interpreter request with the extract at `extractPath`.
// mode: 'ok' | 'not-json' | 'truncated' | 'slow' (answers after slowMs).
export async function startFakeOverpass(extractPath) {
  const body = readFileSync(extractPath);
  const fake = await serve((req, res) => {
    let posted = '';
    req.on('data', (c) => (posted += c));
    req.on('end', () => {
      fake.queries.push(new URLSearchParams(posted).get('data'));
      const answer = () => {
        if (fake.mode === 'not-json') {
          res.writeHead(200, { 'content-type': 'text/html' });
          return res.end('<html><body>rate_limited</body></html>');
        }
        const bytes = fake.mode === 'truncated' ? body.subarray(0, Math.floor(body.length / 2)) : (fake.extract ?? body);
        res.writeHead(200, { 'content-type': 'application/json', 'content-length': bytes.length });
        res.end(bytes);
      };
      if (fake.mode === 'slow') setTimeout(answer, fake.slowMs);
      else answer();
    });
  });
  fake.mode = 'ok';
  fake.slowMs = 3000;
  fake.queries = [];
  fake.interpreter = `${fake.url}/api/interpreter`;
  fake.useExtract = (path) => {
    fake.extract = readFileSync(path);
  };
  return fake;
}
