// The launcher inside the real host window: the device cache is written
// (without passwords), the launcher comes back from it with the data
// service stopped, and the truck's receiver on a pseudo-terminal turns the
// GPS pill from pending to connected.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD_DIR, PROJECT_ROOT } from '../support/static-server.js';
import { appId, endProcess, hostEnv, reportLines, removeHostHome } from '../support/host-run.js';
import { makeTeam, withCloudStopped } from '../support/cloud.js';

const HOST = join(BUILD_DIR, 'src', 'quenbrook-launcher-test-host');

let home;
let team;
let relay;
let port;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-launcher-host-'));
  team = await makeTeam('host');
  const { data: drivers, error } = await team.db
    .from('map_users')
    .insert([
      { name: 'Cleo', role: 'driver', active: true, password: 'secret-hash-cleo' },
      { name: 'Dan', role: 'driver', active: true },
    ])
    .select();
  if (error) throw new Error(error.message);
  assert.equal(drivers.length, 2);
  relay = spawn('python3', [join(PROJECT_ROOT, 'tests', 'support', 'pty-relay.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [first] = await once(relay.stdout, 'data');
  port = first.toString().trim();
});

after(() => {
  relay?.stdin.end();
  removeHostHome(home);
});

const dataDir = () => join(home, 'data', appId());

// Runs the host until `done(reports)` holds (checked every 100 ms, so it may
// also look at files), then ends it. Resolves the list of reports once the
// host has exited.
function runLauncher(config, done, timeoutMs = 45000) {
  mkdirSync(dataDir(), { recursive: true });
  writeFileSync(join(dataDir(), 'location-buffer.ndjson'), JSON.stringify(config) + '\n');
  return new Promise((resolve, reject) => {
    const child = spawn(HOST, [], { env: hostEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
    const reports = [];
    let output = '';
    let finished = false;
    // Settles once the host has exited, so the next run never overlaps it.
    const finish = (err) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      endProcess(child).then(() => (err ? reject(err) : resolve(reports)));
    };
    const collect = (chunk) => {
      output += chunk;
    };
    const report = (kind, data) => reports.push(data);
    child.stdout.on('data', collect);
    child.stderr.on('data', collect);
    child.stdout.on('data', reportLines(report));
    child.stderr.on('data', reportLines(report));
    const timer = setTimeout(() => finish(new Error('the launcher did not get there in time:\n' + output)), timeoutMs);
    const poll = setInterval(() => {
      if (finished) clearInterval(poll);
      else if (done(reports)) {
        clearInterval(poll);
        finish();
      }
    }, 100);
    child.on('exit', () => finish(new Error('the host ended early:\n' + output)));
  });
}

const session = () => ({ teamId: team.id, teamName: 'Host Team', loginName: team.loginName, token: team.token });

const cacheFile = () => join(dataDir(), 'launcher-cache.json');

// The online run, once: its reports and the cache it writes are what both
// tests look at, whichever of them runs first (or alone).
let online;
const onlineRun = () =>
  (online ??= runLauncher(
    { session: session(), port },
    (rs) => rs.some((r) => r.pill === `GPS · ${port} ✓`) && rs.some((r) => r.cards.length === 2) && existsSync(cacheFile()),
  ));

test('online: the cache is written without passwords and the GPS pill goes from … to ✓', async () => {
  const reports = await onlineRun();
  const pills = reports.map((r) => r.pill).filter(Boolean);
  assert.equal(pills[0], `GPS · ${port} …`, 'pending before the receiver is read');
  assert.ok(pills.includes(`GPS · ${port} ✓`));
  const last = reports.at(-1);
  assert.deepEqual(last.cards, ['Cleo', 'Dan']);
  assert.equal(last.badge, null, 'no offline badge after a fresh load');

  const cache = JSON.parse(readFileSync(cacheFile(), 'utf8'));
  assert.deepEqual(cache.drivers.map((d) => d.name), ['Cleo', 'Dan']);
  assert.ok(cache.drivers.every((d) => !('password' in d)), 'drivers stored without their password');
  assert.ok(!JSON.stringify(cache).includes('secret-hash-cleo'));
  assert.ok(Date.parse(cache.savedAt) > Date.now() - 120000);
  for (const key of ['trucks', 'driverRoutes', 'driverTrucks', 'routes', 'publishedWaypoints']) {
    assert.ok(Array.isArray(cache[key]), key);
  }
});

test('data service stopped: the launcher comes back from the cache with the offline badge', async () => {
  await onlineRun();
  const cache = JSON.parse(readFileSync(cacheFile(), 'utf8'));
  const when = new Date(cache.savedAt);
  const pad = (n) => String(n).padStart(2, '0');
  const badge = `Offline (synced ${when.getFullYear()}-${pad(when.getMonth() + 1)}-${pad(when.getDate())} ${pad(when.getHours())}:${pad(when.getMinutes())})`;
  const reports = await withCloudStopped(() =>
    runLauncher({ session: session(), port: null }, (rs) => rs.some((r) => r.badge && r.cards.length === 2)),
  );
  const last = reports.at(-1);
  assert.equal(last.badge, badge);
  assert.deepEqual(last.cards, ['Cleo', 'Dan']);
  assert.equal(last.pill, 'GPS · not set');
});

test('the admin console inside the host: the stored administrator enters, routes are listed as text', async () => {
  const { data: users, error } = await team.db.from('map_users').insert([{ name: 'Boss', role: 'administrator' }]).select();
  if (error) throw new Error(error.message);
  const routes = await team.db.from('map_routes').insert([
    { route_number: 1, name: '<img src=x onerror=alert(1)> North', weekdays: ['Tue'] },
    { route_number: 2, name: 'South', weekdays: [] },
  ]);
  if (routes.error) throw new Error(routes.error.message);
  const reports = await runLauncher(
    { session: session(), path: '/admin/', adminId: users[0].id, theme: 'dark' },
    (rs) => rs.some((r) => r.page === 'admin' && r.routes.length === 2),
  );
  const last = reports.filter((r) => r.page === 'admin').at(-1);
  assert.deepEqual([last.gate, last.shell, last.theme], [false, true, 'dark']);
  assert.deepEqual(last.routes, ['<img src=x onerror=alert(1)> North', 'South']);
  assert.deepEqual(last.subtitles, ['No stops · Tue', 'No stops · no weekdays']);
  assert.deepEqual(last.errors, []);
});
