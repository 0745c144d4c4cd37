// The real host under the display server: a loopback update server offers
// 4.177.0 signed by the test key built into the update test host; the host
// downloads, verifies, installs over its own file in a temporary install
// folder and restarts into the new build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  NEW_BUILD,
  TEST_KEY,
  UPDATE_HOST as HOST,
  followOutput,
  makeRelease,
  otherKey,
  outputShows,
  serveRelease,
  untilExit,
} from '../support/update-release.js';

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

  const requests = [];
  const server = await serveRelease(makeRelease(tmp, secretKey(tmp)), { requests });
  t.after(() => new Promise((ok) => server.close(ok)));

  const marker = join(tmp, 'marker');
  const child = spawn(installed, [], {
    env: { ...process.env, HOME: join(tmp, 'home'), XDG_DATA_HOME: join(tmp, 'data'), QB_UPDATE_E2E_MARKER: marker },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  t.after(() => child.exitCode === null && child.signalCode === null && child.kill('SIGKILL'));
  return Object.assign(followOutput(child), { install, installed, marker, requests });
}

const testKey = () => TEST_KEY;

test('the host installs a signed 4.177.0 into its install folder and restarts into it', { timeout: 180_000 }, async (t) => {
  const host = await startHost(t, testKey);
  const ended = await untilExit(host.child, 150_000);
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
  assert.match(output, /process: restarting /);
});

test('the host refuses a build signed with another key and keeps running the installed one', { timeout: 180_000 }, async (t) => {
  const host = await startHost(t, otherKey);
  const refused = await outputShows(host, 'update-e2e: Quenbrook 4.177.0 available | Retry install', 120_000);
  assert.ok(refused, host.output);
  assert.match(host.output, /update: the signature was made with another key/);
  assert.equal(host.child.exitCode, null, 'the host is still running');
  assert.equal(readFileSync(host.installed).equals(readFileSync(HOST)), true, 'the installed build is untouched');
  assert.deepEqual(readdirSync(host.install), ['quenbrook']);
  assert.doesNotMatch(host.output, /process: restart/);
});
