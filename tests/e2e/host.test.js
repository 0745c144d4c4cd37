// The real host in a real WebKitGTK window under Xvfb.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { withChecksum } from '../support/nmea.js';
import { PROJECT_ROOT } from '../support/static-server.js';
import { runHost, appId, removeHostHome } from '../support/host-run.js';

let home;
let server;
let fetchUrl;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-host-'));
  server = createServer((req, res) => {
    if (req.url === '/outside-frame.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(readFileSync(join(PROJECT_ROOT, 'tests', 'e2e', 'fixtures', 'outside-frame.html')));
      return;
    }
    res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
    res.end('hello from loopback');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  fetchUrl = `http://127.0.0.1:${server.address().port}/`;
});

after(async () => {
  await new Promise((ok) => server.close(ok));
  removeHostHome(home);
});

function dataDir() {
  return join(home, 'data', appId());
}

function writeConfig(config) {
  mkdirSync(dataDir(), { recursive: true });
  writeFileSync(join(dataDir(), 'launcher-cache.json'), JSON.stringify(config));
}

// The first run in the fresh home, once, whichever test needs it first.
let firstRun;
const runFirst = () =>
  (firstRun ??= (async () => {
    writeConfig({ fetchUrl, port: null });
    let windowLine = null;
    const run = await runHost({
      home,
      onReport: (kind) => {
        // While the window is up: its title and outer size as the X server sees them.
        if (kind === 'capabilities') {
          const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
          windowLine = tree.split('\n').find((l) => l.includes('"Quenbrook"')) ?? null;
        }
      },
    });
    return { ...run, windowLine };
  })());

test('first run: capabilities, file commands and argument errors through hostBridge', async () => {
  const { code, reports, stdout, windowLine } = await runFirst();
  assert.equal(reports.get('error'), undefined, stdout);
  assert.match(windowLine ?? '', /"Quenbrook".* 1280x800\+/, 'one top-level window titled Quenbrook at 1280x800');
  assert.equal(code, 0, stdout);
  assert.deepEqual(reports.get('run'), { runs: 1 });

  const caps = reports.get('capabilities');
  assert.equal(caps.bridgeAtInline, 'object', 'bridge injected before the first inline script');
  assert.equal(caps.origin, 'quenbrook://localhost');
  assert.equal(caps.secureContext, true);
  assert.equal(caps.title, 'Quenbrook host check');
  assert.deepEqual([caps.innerWidth, caps.innerHeight], [1280, 800]);
  assert.equal(caps.indexedDB, true);
  assert.equal(caps.sessionStorage, 'v');
  assert.equal(caps.fetched, 'hello from loopback');
  assert.equal(caps.webgl, true);
  assert.equal(caps.broadcastChannel, true);

  assert.deepEqual(reports.get('files'), {
    bufferBefore: '',
    bufferAfter: '{"lat":1}\n\n',
    clear1: null,
    clear2: null,
    bufferCleared: '',
  });
  const bad = reports.get('badCalls');
  assert.deepEqual(bad.baudAsText, {
    type: 'string',
    text: 'command connect_serial_gps: argument "baudRate" must be an unsigned 32-bit integer',
  });
  assert.deepEqual(bad.unknown, { type: 'string', text: 'bridge: unknown command no_such_command' });
  assert.deepEqual(bad.missing, { type: 'string', text: 'command write_launcher_cache: argument "json" is missing' });

  // The page rewrote the cache through write_launcher_cache.
  assert.equal(JSON.parse(readFileSync(join(dataDir(), 'launcher-cache.json'), 'utf8')).fetchUrl, fetchUrl);
  assert.ok(existsSync(join(dataDir(), 'logs', 'quenbrook.log')), 'log file in the log folder');
  assert.match(readFileSync(join(dataDir(), 'logs', 'quenbrook.log'), 'utf8'), /window: main opened on quenbrook:\/\/localhost\/index.html/);
});

test('second run: local storage of the first run is still there', async () => {
  await runFirst();
  writeConfig({ fetchUrl, port: null });
  const { code, reports, stdout } = await runHost({ home });
  assert.equal(code, 0, stdout);
  assert.deepEqual(reports.get('run'), { runs: 2 });
});

test('serial fixes reach two listeners in order; one unsubscribes independently', async () => {
  const relay = spawn('python3', [join(PROJECT_ROOT, 'tests', 'support', 'pty-relay.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [first] = await once(relay.stdout, 'data');
  const port = first.toString().trim();
  const fixes = [
    withChecksum('GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W'),
    withChecksum('GPRMC,123520,A,4807.100,N,01131.500,E,010.0,090.0,230394,003.1,W'),
    withChecksum('GPRMC,123521,A,4808.000,S,01132.000,W,,,230394,003.1,W'),
  ];
  writeConfig({ fetchUrl, port, fixes: fixes.length });
  try {
    const { code, reports, stdout } = await runHost({
      home,
      onReport: (kind) => {
        if (kind === 'connected') relay.stdin.write(fixes.map((f) => f + '\r\n').join(''));
      },
    });
    assert.equal(reports.get('error'), undefined, stdout);
    assert.equal(code, 0, stdout);
    assert.equal(reports.get('connected'), true);
    const events = reports.get('events');
    assert.deepEqual(
      events.first.map((p) => [Object.keys(p).join(','), p.lat.toFixed(6), p.lon.toFixed(6), p.heading]),
      [
        ['lat,lon,speed_mps,heading,accuracy,altitude,sats,hdop,fix_quality', '48.117300', '11.516667', 84.4],
        ['lat,lon,speed_mps,heading,accuracy,altitude,sats,hdop,fix_quality', '48.118333', '11.525000', 90],
        ['lat,lon,speed_mps,heading,accuracy,altitude,sats,hdop,fix_quality', '-48.133333', '-11.533333', null],
      ],
    );
    assert.equal(events.second.length, 1, 'the unsubscribed listener got only the first fix');
    assert.deepEqual(events.second[0], events.first[0]);
    assert.equal(events.disconnected, 1, 'one disconnect event for the connection');
    assert.equal(events.activeAfter, false);
  } finally {
    relay.stdin.end();
  }
});

test('a frame of another origin reaches neither commands nor events; the page around it still does', async () => {
  const relay = spawn('python3', [join(PROJECT_ROOT, 'tests', 'support', 'pty-relay.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [first] = await once(relay.stdout, 'data');
  const port = first.toString().trim();
  const frameUrl = new URL('/outside-frame.html', fetchUrl).href;
  writeConfig({ fetchUrl, frameUrl, port });
  try {
    const { code, reports, stdout } = await runHost({
      home,
      onReport: (kind) => {
        if (kind === 'connected') relay.stdin.write(withChecksum('GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W') + '\r\n');
      },
    });
    assert.equal(reports.get('error'), undefined, stdout);
    assert.equal(code, 0, stdout);
    const frames = reports.get('frames');
    assert.ok(frames, stdout);
    const { attempts } = frames;
    assert.ok(attempts, `the frame reported nothing:\n${stdout}`);
    assert.equal(attempts.injected, 'undefined', 'no bridge is injected into the frame');
    // Every message the frame posts is refused before any command runs.
    const refused = { ok: false, error: "bridge: commands are only available to the application's own pages" };
    for (const key of ['text', 'textWrite', 'textRead', 'object', 'noSecret', 'guessedSecret', 'emptySecret']) {
      if (attempts.handler === 'undefined') break;
      const outcome = attempts[key];
      assert.ok(outcome.threw || outcome.answered, `${key}: ${JSON.stringify(outcome)}`);
      if (outcome.answered) assert.deepEqual(JSON.parse(outcome.answered), refused, key);
    }
    assert.equal(attempts.geolocation, 'denied');
    assert.equal(attempts.parentBridge.threw, 'SecurityError');
    assert.equal(attempts.topBridge.threw, 'SecurityError');
    assert.deepEqual(frames.caught, [], 'the frame caught no event delivery');

    assert.equal(frames.topReadResolved, true, 'the page itself still invokes commands');
    assert.equal(frames.topFixes, 1, 'the page itself still receives events');
    assert.doesNotMatch(stdout, /outside frame reached native code/);
    assert.equal(JSON.parse(readFileSync(join(dataDir(), 'launcher-cache.json'), 'utf8')).frameUrl, frameUrl);
    assert.match(stdout, /bridge: message refused/);
  } finally {
    relay.stdin.end();
  }
});
