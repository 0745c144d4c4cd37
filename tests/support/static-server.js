// A static file server on loopback for browser tests: serves one folder
// (usually build/pages, the staged page tree) with the right content types.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

export const PROJECT_ROOT = resolve(new URL('../..', import.meta.url).pathname);
// The build under test: ./dev test builds in build-test/ and says so in
// QB_BUILD_DIR; by hand it is build/.
export const BUILD_DIR = resolve(PROJECT_ROOT, process.env.QB_BUILD_DIR || 'build');
export const STAGED_PAGES = join(BUILD_DIR, 'pages');

// Resolves to { url, close }. `routes` may answer chosen paths itself:
// { '/path': (req, res) => … }.
export async function startStaticServer(root = STAGED_PAGES, routes = {}) {
  const base = resolve(root);
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (routes[path]) return routes[path](req, res);
    let file = normalize(join(base, path.endsWith('/') ? path + 'index.html' : path));
    if (file !== base && !file.startsWith(base + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}
