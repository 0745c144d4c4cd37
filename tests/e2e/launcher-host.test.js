// The launcher inside the real host window: the device cache is written
// (without passwords), the launcher comes back from it with the data
// service stopped, and the truck's receiver on a pseudo-terminal turns the
// GPS pill from pending to connected.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync, openSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PROJECT_ROOT } from '../support/static-server.js';
import { appId, hostEnv, reportLines } from '../support/host-run.js';
import { CLOUD_URL, makeTeam } from '../support/cloud.js';

const HOST = join(PROJECT_ROOT, 'build', 'src', 'quenbrook-launcher-test-host');
const CLOUD_DATA = process.env.QB_CLOUD_DATA || join(PROJECT_ROOT, 'build', 'cloud');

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
  // The host's web process may still be writing its shader cache as it goes.
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

const dataDir = () => join(home, 'data', appId());

// Runs the host until `done(reports)` holds (checked every 100 ms, so it may
// also look at files), then ends it. Resolves the list of reports.
function runLauncher(config, done, timeoutMs = 45000) {
  mkdirSync(dataDir(), { recursive: true });
  writeFileSync(join(dataDir(), 'location-buffer.ndjson'), JSON.stringify(config) + '\n');
  return new Promise((resolve, reject) => {
    const child = spawn(HOST, [], { env: hostEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
    const reports = [];
    let output = '';
    let finished = false;
    const finish = (err) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      child.kill('SIGTERM');
      if (err) reject(err);
      else resolve(reports);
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

const answers = () => fetch(CLOUD_URL + '/').then(() => true, () => false);

async function waitUntil(condition, what, ms = 15000) {
  const deadline = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting until ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// quenbrook-cloud, stopped for a while and started again as it was.
async function withCloudStopped(fn) {
  const pid = Number(readFileSync(join(CLOUD_DATA, 'server.pid'), 'utf8'));
  const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  process.kill(pid, 'SIGTERM');
  await waitUntil(async () => !(await answers()), 'the data service stopped');
  try {
    return await fn();
  } finally {
    const log = openSync(join(CLOUD_DATA, 'server.log'), 'a');
    const server = spawn(argv[0], argv.slice(1), { detached: true, stdio: ['ignore', log, log] });
    server.unref();
    writeFileSync(join(CLOUD_DATA, 'server.pid'), String(server.pid));
    await waitUntil(answers, 'the data service answers again');
  }
}

test('online: the cache is written without passwords and the GPS pill goes from … to ✓', async () => {
  const cacheFile = join(dataDir(), 'launcher-cache.json');
  const reports = await runLauncher(
    { session: session(), port },
    (rs) => rs.some((r) => r.pill === `GPS · ${port} ✓`) && rs.some((r) => r.cards.length === 2) && existsSync(cacheFile),
  );
  const pills = reports.map((r) => r.pill).filter(Boolean);
  assert.equal(pills[0], `GPS · ${port} …`, 'pending before the receiver is read');
  assert.ok(pills.includes(`GPS · ${port} ✓`));
  const last = reports.at(-1);
  assert.deepEqual(last.cards, ['Cleo', 'Dan']);
  assert.equal(last.badge, null, 'no offline badge after a fresh load');

  const cache = JSON.parse(readFileSync(cacheFile, 'utf8'));
  assert.deepEqual(cache.drivers.map((d) => d.name), ['Cleo', 'Dan']);
  assert.ok(cache.drivers.every((d) => !('password' in d)), 'drivers stored without their password');
  assert.ok(!JSON.stringify(cache).includes('secret-hash-cleo'));
  assert.ok(Date.parse(cache.savedAt) > Date.now() - 120000);
  for (const key of ['trucks', 'driverRoutes', 'driverTrucks', 'routes', 'publishedWaypoints']) {
    assert.ok(Array.isArray(cache[key]), key);
  }
});

test('data service stopped: the launcher comes back from the cache with the offline badge', async () => {
  const cache = JSON.parse(readFileSync(join(dataDir(), 'launcher-cache.json'), 'utf8'));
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
