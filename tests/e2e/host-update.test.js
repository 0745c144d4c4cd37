// The real host under the display server: a loopback update server (on a
// port the system chose, named to the host at its start) offers 4.177.0
// signed by the test key built into the update test host; the host
// downloads, verifies, installs over its own file in a temporary install
// folder and restarts into the new build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, normalize, sep } from 'node:path';
import { BUILD_DIR, PROJECT_ROOT } from './../support/static-server.js';

const E2E = join(BUILD_DIR, 'update-e2e');
const HOST = join(E2E, 'quenbrook_update_e2e');
const RELEASE = join(PROJECT_ROOT, 'tools', 'release', 'release.mjs');

const LEFT_OVER = '.quenbrook.update-Zz9Yx8';

// The "new build": proves by its marker file that the restart ran it.
const NEW_BUILD = '#!/bin/sh\nprintf "new build started\\n" > "$QB_UPDATE_E2E_MARKER"\n';

// On a port the system chooses.
function serveFolder(root, requests) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    requests.push(path);
    const file = normalize(join(root, path));
    if (!file.startsWith(root + sep)) return res.writeHead(403).end();
    try {
      res.writeHead(200).end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => ok(server));
  });
}

function runUntilExit(child, ms) {
  return new Promise((ok) => {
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

// Makes a release signed with `secretKey`, serves it, and starts the
// installed 4.176.0 test host from a temporary install folder.
async function startHost(t, secretKey) {
  const tmp = mkdtempSync(join(tmpdir(), 'qb-update-e2e-'));
  t.after(() => rmSync(tmp, { recursive: true, force: true }));

  const install = join(tmp, 'install');
  mkdirSync(install);
  const installed = join(install, 'quenbrook');
  copyFileSync(HOST, installed);
  chmodSync(installed, 0o755);
  // What a download cut off by a crash leaves behind; the start removes it.
  writeFileSync(join(install, LEFT_OVER), 'half a build');

  for (const [name, body] of [['new-build', NEW_BUILD], ['mac.tar.gz', 'mac'], ['setup.exe', 'win']]) {
    writeFileSync(join(tmp, name), body);
  }
  const served = join(tmp, 'server');
  const requests = [];
  const server = await serveFolder(served, requests);
  t.after(() => new Promise((ok) => server.close(ok)));
  const { port } = server.address();
  const release = spawnSync(process.execPath, [
    RELEASE,
    '--version', '4.177',
    '--download-url', `http://127.0.0.1:${port}/download`,
    '--secret-key', secretKey(tmp),
    '--out', join(served, 'download'),
    '--macos', join(tmp, 'mac.tar.gz'),
    '--windows', join(tmp, 'setup.exe'),
    '--linux', join(tmp, 'new-build'),
  ], { encoding: 'utf8' });
  assert.equal(release.status, 0, release.stderr);

  const marker = join(tmp, 'marker');
  const child = spawn(installed, [], {
    env: {
      ...process.env,
      HOME: join(tmp, 'home'),
      XDG_DATA_HOME: join(tmp, 'data'),
      QB_UPDATE_E2E_MARKER: marker,
      QB_UPDATE_E2E_SERVER: `http://127.0.0.1:${port}`,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const host = { child, install, installed, marker, requests, output: '' };
  child.stdout.on('data', (d) => (host.output += d));
  child.stderr.on('data', (d) => (host.output += d));
  t.after(() => child.exitCode === null && child.signalCode === null && child.kill('SIGKILL'));
  return host;
}

const testKey = () => join(E2E, 'key.sec');

function otherKey(tmp) {
  const made = spawnSync('minisign', ['-G', '-W', '-p', join(tmp, 'other.pub'), '-s', join(tmp, 'other.sec')]);
  assert.equal(made.status, 0, String(made.stderr));
  return join(tmp, 'other.sec');
}

async function waitFor(host, text, ms) {
  const until = Date.now() + ms;
  while (!host.output.includes(text)) {
    if (Date.now() > until || host.child.exitCode !== null) return false;
    await new Promise((ok) => setTimeout(ok, 100));
  }
  return true;
}

test('the host installs a signed 4.177.0 into its install folder and restarts into it', { timeout: 180_000 }, async (t) => {
  const host = await startHost(t, testKey);
  const ended = await runUntilExit(host.child, 150_000);
  const { output } = host;
  if (process.env.QB_SHOW_HOST_OUTPUT) console.log(output);

  assert.equal(ended, 0, `the host ended with ${ended}:\n${output}`);
  assert.equal(readFileSync(host.marker, 'utf8'), 'new build started\n', output);
  assert.equal(readFileSync(host.installed, 'utf8'), NEW_BUILD);
  assert.deepEqual(readdirSync(host.install), ['quenbrook'], 'no temporary file is left beside the install');
  assert.deepEqual(host.requests, ['/download/updater.json', '/download/linux/quenbrook-latest-x86_64']);
  // The page went through the install in order. ("Restarting…" is reported
  // by an observer that may run after the restart was already asked for, so
  // the browser tests of the notice check that label.)
  const steps = ['Install & Restart', 'Downloading', 'Installing…'].map((label) =>
    output.indexOf(`update-e2e: Quenbrook 4.177.0 available | ${label}`),
  );
  assert.ok(steps.every((at, i) => at >= 0 && (i === 0 || at > steps[i - 1])), output);
  assert.match(output, /update: installed 4\.177\.0/);
  assert.ok(output.includes(`update: removed the left-over download ${join(host.install, LEFT_OVER)}`), output);
  assert.match(output, /process: restarting /);
});

test('the host refuses a build signed with another key and keeps running the installed one', { timeout: 180_000 }, async (t) => {
  const host = await startHost(t, otherKey);
  const refused = await waitFor(host, 'update-e2e: Quenbrook 4.177.0 available | Retry install', 120_000);
  assert.ok(refused, host.output);
  assert.match(host.output, /update: the signature was made with another key/);
  assert.equal(host.child.exitCode, null, 'the host is still running');
  assert.equal(readFileSync(host.installed).equals(readFileSync(HOST)), true, 'the installed build is untouched');
  assert.deepEqual(readdirSync(host.install), ['quenbrook']);
  assert.doesNotMatch(host.output, /process: restart/);
});
