// A loopback update server for the end-to-end runs of the update test host
// (build/update-e2e): a release made by the real release tool, served from a
// folder, and helpers to follow the host while it updates.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, normalize, sep } from 'node:path';
import { BUILD_DIR, PROJECT_ROOT } from './static-server.js';
import { freePort } from './ports.js';

export const UPDATE_E2E = join(BUILD_DIR, 'update-e2e');
// Version 4.176.0 of the host, with the loopback server and the test key built in.
export const UPDATE_HOST = join(UPDATE_E2E, 'quenbrook_update_e2e');
export const TEST_KEY = join(UPDATE_E2E, 'key.sec');
const RELEASE = join(PROJECT_ROOT, 'tools', 'release', 'release.mjs');

// The "new build": proves by its marker file that the restart ran it.
export const NEW_BUILD = '#!/bin/sh\nprintf "new build started\\n" > "$QB_UPDATE_E2E_MARKER"\n';

// One loopback port for this test file's update servers (each closes before
// the next starts); the update test host is told it at start.
const PORT = await freePort();
export const updatePort = () => PORT;
export const UPDATE_SERVER_ENV = Object.freeze({ QB_UPDATE_E2E_SERVER: `http://127.0.0.1:${PORT}` });

// A key pair the host does not trust; answers its secret key file.
export function otherKey(dir) {
  const made = spawnSync('minisign', ['-G', '-W', '-p', join(dir, 'other.pub'), '-s', join(dir, 'other.sec')]);
  assert.equal(made.status, 0, String(made.stderr));
  return join(dir, 'other.sec');
}

// Writes release 4.177 of NEW_BUILD signed with `secretKey` under dir/server;
// answers that folder.
export function makeRelease(dir, secretKey) {
  for (const [name, body] of [['new-build', NEW_BUILD], ['mac.tar.gz', 'mac'], ['setup.exe', 'win']]) {
    writeFileSync(join(dir, name), body);
  }
  const served = join(dir, 'server');
  const release = spawnSync(process.execPath, [
    RELEASE,
    '--version', '4.177',
    '--download-url', `http://127.0.0.1:${updatePort()}/download`,
    '--secret-key', secretKey,
    '--out', join(served, 'download'),
    '--macos', join(dir, 'mac.tar.gz'),
    '--windows', join(dir, 'setup.exe'),
    '--linux', join(dir, 'new-build'),
  ], { encoding: 'utf8' });
  assert.equal(release.status, 0, release.stderr);
  return served;
}

// Serves `root` on the update port, recording request paths. `cutAfter`
// (path → bytes) announces the whole file but closes after that many bytes.
export function serveRelease(root, { requests = [], cutAfter = {} } = {}) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    requests.push(path);
    const file = normalize(join(root, path));
    if (!file.startsWith(root + sep)) return res.writeHead(403).end();
    let body;
    try {
      body = readFileSync(file);
    } catch {
      return res.writeHead(404).end();
    }
    res.writeHead(200, { 'content-length': body.length });
    if (cutAfter[path] === undefined) return res.end(body);
    res.write(body.subarray(0, cutAfter[path]), () => res.destroy());
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(updatePort(), '127.0.0.1', () => ok(server));
  });
}

// Collects a child's output in `.output` as it arrives.
export function followOutput(child) {
  const run = { child, output: '' };
  child.stdout.on('data', (d) => (run.output += d));
  child.stderr.on('data', (d) => (run.output += d));
  return run;
}

export function untilExit(child, ms) {
  return new Promise((ok) => {
    if (child.exitCode !== null || child.signalCode !== null) return ok(child.signalCode ?? child.exitCode);
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      ok('timed out');
    }, ms);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      ok(signal ?? code);
    });
  });
}

// True once `text` appears in the output; false when the child ends or time runs out first.
export async function outputShows(run, text, ms) {
  const until = Date.now() + ms;
  while (!run.output.includes(text)) {
    if (Date.now() > until || run.child.exitCode !== null) return false;
    await new Promise((ok) => setTimeout(ok, 100));
  }
  return true;
}
