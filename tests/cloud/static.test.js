// The service also serves the staged pages, and answers browsers'
// cross-origin preflights (the desktop host's pages have their own origin).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { request } from 'node:http';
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
