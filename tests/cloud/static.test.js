// The service also serves the staged pages, and answers browsers'
// cross-origin preflights (the desktop host's pages have their own origin).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Agent, request } from 'node:http';
import { gunzipSync, inflateSync } from 'node:zlib';
import { CLOUD_URL } from '../support/cloud.js';
import { STAGED_PAGES } from '../support/static-server.js';

test('the staged pages are served at /', async () => {
  const res = await fetch(`${CLOUD_URL}/`);
  assert.equal(res.status, 200);
  assert.match(res.headers.get('content-type'), /^text\/html/);
  assert.equal(await res.text(), readFileSync(join(STAGED_PAGES, 'index.html'), 'utf8'));
});

test('paths outside the pages folder are not served', async () => {
  // fetch() would normalise the dots away; send the raw path.
  const status = await new Promise((resolve, reject) => {
    const req = request(`${CLOUD_URL}/../../../etc/passwd`, { path: '/../../../etc/passwd' }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
    req.end();
  });
  assert.notEqual(status, 200);
});

test('cross-origin preflights are answered with the headers supabase-js sends', async () => {
  const res = await fetch(`${CLOUD_URL}/rest/v1/map_routes`, {
    method: 'OPTIONS',
    headers: { Origin: 'quenbrook://app', 'Access-Control-Request-Method': 'POST',
      'Access-Control-Request-Headers': 'apikey,authorization,content-type,prefer,x-client-info' },
  });
  assert.equal(res.status, 204);
  assert.equal(res.headers.get('access-control-allow-origin'), '*');
  for (const h of ['apikey', 'authorization', 'content-type', 'prefer', 'x-client-info', 'x-upsert']) {
    assert.match(res.headers.get('access-control-allow-headers'), new RegExp(`\\b${h}\\b`));
  }
  assert.match(res.headers.get('access-control-expose-headers'), /Content-Range/);
});

// GET `path` with the request headers given, over `agent`; resolves status,
// headers and the body as sent.
function get(path, headers, agent) {
  return new Promise((resolve, reject) => {
    const req = request(`${CLOUD_URL}${path}`, { headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end();
  });
}

const decoded = ({ headers, body }) => {
  const coding = headers['content-encoding'];
  if (!coding) return body;
  if (coding === 'gzip') return gunzipSync(body);
  if (coding === 'deflate') return inflateSync(body);
  throw new Error(`unexpected coding ${coding}`);
};

test('the vendored map library comes whole with every coding a browser offers, one request after another on a connection', async () => {
  const path = '/apps/quenbrook/webapp/vendor/maplibre-gl.js';
  const expected = readFileSync(join(STAGED_PAGES, path));
  assert.ok(expected.length > 1_000_000, 'a large file');
  const agent = new Agent({ keepAlive: true, maxSockets: 1 });
  try {
    for (const encoding of ['gzip, deflate, br, zstd', 'br', 'identity', null]) {
      const res = await get(path, encoding ? { 'Accept-Encoding': encoding } : {}, agent);
      assert.equal(res.status, 200, String(encoding));
      // Brotli at the library's quality holds a 1 MB answer for seconds.
      assert.notEqual(res.headers['content-encoding'], 'br', String(encoding));
      if (res.headers['content-length']) assert.equal(Number(res.headers['content-length']), res.body.length);
      assert.ok(decoded(res).equals(expected), `bytes differ with ${encoding}`);
    }
  } finally {
    agent.destroy();
  }
});
