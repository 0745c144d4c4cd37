// The update notice in a page, against a fake host bridge and a fake clock.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startStaticServer, STAGED_PAGES } from '../support/static-server.js';
import { launchBrowser } from '../support/browser.js';
import { fakeHostBridge } from '../support/fake-host-bridge.js';

const FIXTURE = new URL('./fixtures/updater.html', import.meta.url);
const T0 = new Date('2026-12-15T08:00:00Z').getTime();
const MIN = 60_000;
const UPDATE = {
  rid: 3,
  currentVersion: '4.176.0',
  version: '4.177.0',
  date: '2026-12-15T03:00:00Z',
  body: 'Quenbrook 4.177.0',
  rawJson: {},
};

let browser;
let server;
before(async () => {
  const html = await readFile(FIXTURE);
  server = await startStaticServer(STAGED_PAGES, {
    '/updater-fixture.html': (req, res) => res.writeHead(200, { 'content-type': 'text/html' }).end(html),
  });
  browser = await launchBrowser();
});
// The browser first: the server waits for its open connections.
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(t, { bridge = {}, firstCheckDelayMs } = {}) {
  const page = await browser.newPage();
  t.after(() => page.close());
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  // Pages share one origin: each starts with empty local storage.
  await page.addInitScript(() => localStorage.clear());
  if (bridge) await page.addInitScript(fakeHostBridge, bridge);
  // Time flows until paused: the clock stops at T0 once the page is loaded.
  await page.clock.install({ time: T0 - 60_000 });
  await page.goto(`${server.url}/updater-fixture.html`);
  await page.clock.pauseAt(T0);
  const opts = firstCheckDelayMs === undefined ? {} : { firstCheckDelayMs };
  await page.evaluate((o) => window.__updater.initAutoUpdate(o), opts);
  return { page, logs };
}

// Lets the promise chains started by timers and clicks run to their end.
async function settle(page) {
  await page.evaluate(async () => {
    for (let i = 0; i < 20; i++) await null;
  });
}

// runFor steps through every animation frame, too slow for hours; a jump
// fires each due timer once, which is all the long waits here need.
async function advance(page, ms) {
  if (ms > 60_000) await page.clock.fastForward(ms);
  else await page.clock.runFor(ms);
  await settle(page);
}

// The notice on screen (one that is sliding out does not count).
function notice(page) {
  return page.evaluate(() => {
    const all = document.querySelectorAll('.quenbrook-updater-notice:not([data-closing])');
    if (all.length === 0) return null;
    const box = all[all.length - 1];
    const buttons = [...box.querySelectorAll('button')];
    const bar = box.querySelector('.quenbrook-updater-progress');
    return {
      count: all.length,
      kind: box.dataset.kind,
      title: box.querySelector('strong').textContent,
      paragraphs: [...box.querySelectorAll('p')].map((p) => p.textContent),
      footer: box.lastElementChild.tagName === 'DIV' ? box.lastElementChild.textContent : null,
      buttons: buttons.map((b) => ({ label: b.textContent, disabled: b.disabled })),
      bar: bar && { width: bar.style.width, height: bar.parentElement.getBoundingClientRect().height },
    };
  });
}

const checkCalls = (page) => page.evaluate(() => window.__fakeHost.calls.filter((c) => c.cmd === 'check').length);
const storedState = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quenbrook_updater_state')));
const dispatch = (page, name) => page.evaluate((n) => window.dispatchEvent(new Event(n)), name);
const click = (page, cls) => page.click(`.quenbrook-updater-notice:not([data-closing]) .${cls}`);

test('outside the host nothing is checked and checkNow answers not available', async (t) => {
  const { page } = await open(t, { bridge: null });
  await advance(page, 5 * 3600_000);
  assert.deepEqual(await page.evaluate(() => window.__updater.checkNow()), {
    available: false,
    version: null,
    currentVersion: '4.176',
  });
  assert.equal(await notice(page), null);
});

test('background checks: first after 4 s, every 4 hours, 2 s after going online; one start per page', async (t) => {
  const { page } = await open(t, { bridge: { answers: { check: null } } });
  await page.evaluate(() => window.__updater.initAutoUpdate({ firstCheckDelayMs: 10 }));  // ignored
  await advance(page, 3999);
  assert.equal(await checkCalls(page), 0);
  await advance(page, 1);
  assert.equal(await checkCalls(page), 1);
  assert.deepEqual((await page.evaluate(() => window.__fakeHost.calls[0])).args, { headers: [] });
  await advance(page, 4 * 3600_000 - 4001); // the period counts from the start
  assert.equal(await checkCalls(page), 1);
  await advance(page, 1);
  assert.equal(await checkCalls(page), 2);
  await dispatch(page, 'online');
  await advance(page, 1999);
  assert.equal(await checkCalls(page), 2);
  await advance(page, 1);
  assert.equal(await checkCalls(page), 3);
  assert.equal(await notice(page), null, 'quiet checks without an update show nothing');
});

test('an update found by a quiet check shows the notice in the corner and is remembered', async (t) => {
  const { page } = await open(t, { bridge: { answers: { check: UPDATE } }, firstCheckDelayMs: 1000 });
  await advance(page, 1000);
  assert.deepEqual(await notice(page), {
    count: 1,
    kind: 'update',
    title: 'Quenbrook 4.177.0 available',
    paragraphs: ['A new version is ready to install. The app will restart automatically.'],
    footer: 'Currently running 4.176',
    buttons: [
      { label: '×', disabled: false },
      { label: 'Later', disabled: false },
      { label: 'Install & Restart', disabled: false },
    ],
    bar: null,
  });
  const placement = await page.evaluate(() => {
    const box = document.querySelector('.quenbrook-updater-notice');
    const s = getComputedStyle(box);
    return { position: s.position, right: s.right, bottom: s.bottom, zIndex: s.zIndex, width: box.getBoundingClientRect().width };
  });
  assert.equal(placement.position, 'fixed');
  assert.equal(placement.right, '18px');
  assert.equal(placement.bottom, '18px');
  assert.equal(placement.zIndex, '2147483647');
  assert.ok(placement.width <= 340, `width ${placement.width}`);
  assert.deepEqual(await storedState(page), { lastSeenVersion: '4.177.0', lastSeenAt: T0 + 1000 });

  // A later check replaces the notice rather than stacking a second one.
  await advance(page, 4 * 3600_000);
  assert.equal((await notice(page)).count, 1);
});

test('no notice while a route is active; the end of the route shows it', async (t) => {
  const { page } = await open(t, { bridge: { answers: { check: UPDATE } } });
  await page.evaluate(() => (window.__quenbrookRouteActive = true));
  await advance(page, 4000);
  assert.equal(await checkCalls(page), 1);
  assert.equal(await notice(page), null);
  const answer = await page.evaluate(() => window.__updater.checkNow());
  assert.deepEqual(answer, { available: true, version: '4.177.0', currentVersion: '4.176.0' });
  assert.equal(await notice(page), null, 'not even a reporting check interrupts a route');

  await page.evaluate(() => {
    window.__quenbrookRouteActive = false;
    window.dispatchEvent(new Event('quenbrook-route-completed'));
  });
  assert.equal((await notice(page))?.title, 'Quenbrook 4.177.0 available');
  await dispatch(page, 'quenbrook-route-completed');
  assert.equal((await notice(page)).count, 1);
});

test('the end of a route without a pending update shows nothing', async (t) => {
  const { page } = await open(t, { bridge: { answers: { check: null } } });
  await advance(page, 4000);
  await dispatch(page, 'quenbrook-route-completed');
  assert.equal(await notice(page), null);
});

test('"Later" quiets the same version for 30 minutes; checkNow shows it regardless', async (t) => {
  const { page } = await open(t, { bridge: { answers: { check: UPDATE } } });
  await advance(page, 4000);
  await click(page, 'quenbrook-updater-later');
  assert.equal(await notice(page), null);
  const laterAt = T0 + 4000;
  assert.deepEqual(await storedState(page), {
    lastSeenVersion: '4.177.0',
    lastSeenAt: laterAt,
    dismissedVersion: '4.177.0',
    dismissedAt: laterAt,
  });

  // A quiet check 10 minutes later (the page came back online).
  await advance(page, 10 * MIN - 2000);
  await dispatch(page, 'online');
  await advance(page, 2000);
  assert.equal(await checkCalls(page), 2);
  assert.equal(await notice(page), null);

  // checkNow shows it at any time.
  await page.evaluate(() => window.__updater.checkNow());
  assert.equal((await notice(page))?.title, 'Quenbrook 4.177.0 available');
  await click(page, 'quenbrook-updater-close'); // the close mark postpones as well
  assert.equal((await storedState(page)).dismissedAt, laterAt + 10 * MIN);

  // 31 minutes after that, a quiet check shows it again.
  await advance(page, 31 * MIN - 2000);
  await dispatch(page, 'online');
  await advance(page, 2000);
  assert.equal((await notice(page))?.title, 'Quenbrook 4.177.0 available');
});

test('a postponement is per version', async (t) => {
  const { page } = await open(t, { bridge: { answers: { check: UPDATE } } });
  await page.evaluate(() =>
    localStorage.setItem('quenbrook_updater_state', JSON.stringify({ dismissedVersion: '4.177.0', dismissedAt: Date.now() })),
  );
  await advance(page, 4000);
  assert.equal(await notice(page), null);
  await page.evaluate(() => (window.__fakeHost.answers.check = { ...window.__fakeHost.answers.check, version: '4.178.0' }));
  await dispatch(page, 'online');
  await advance(page, 2000);
  assert.equal((await notice(page))?.title, 'Quenbrook 4.178.0 available');
});

test('an unreadable stored state counts as empty', async (t) => {
  const { page } = await open(t, { bridge: { answers: { check: UPDATE } } });
  await page.evaluate(() => localStorage.setItem('quenbrook_updater_state', '{not json'));
  await advance(page, 4000);
  assert.equal((await notice(page))?.title, 'Quenbrook 4.177.0 available');
  assert.deepEqual(await storedState(page), { lastSeenVersion: '4.177.0', lastSeenAt: T0 + 4000 });
});

test('checkNow reports "up to date" for 4 s and a failure for 6 s', async (t) => {
  const { page, logs } = await open(t, { bridge: { answers: { check: null } } });
  const answer = await page.evaluate(() => window.__updater.checkNow());
  assert.deepEqual(answer, { available: false, version: null, currentVersion: '4.176' });
  assert.deepEqual(
    { title: (await notice(page)).title, paragraphs: (await notice(page)).paragraphs },
    { title: "You're up to date", paragraphs: ['Quenbrook 4.176 is the latest version.'] },
  );
  await advance(page, 3999);
  assert.notEqual(await notice(page), null);
  await advance(page, 1);
  assert.equal(await notice(page), null);

  await page.evaluate(() => (window.__fakeHost.answers.check = { error: 'update: request to http://u.test failed: timeout' }));
  const failed = await page.evaluate(() => window.__updater.checkNow());
  assert.deepEqual(failed, {
    available: false,
    version: null,
    currentVersion: '4.176',
    error: 'update: request to http://u.test failed: timeout',
  });
  const n = await notice(page);
  assert.equal(n.title, 'Update check failed');
  assert.deepEqual(n.paragraphs, ['update: request to http://u.test failed: timeout']);
  assert.ok(logs.some((l) => l.startsWith('[updater] check failed:') && l.includes('timeout')), logs.join('\n'));
  await advance(page, 5999);
  assert.notEqual(await notice(page), null);
  await advance(page, 1);
  assert.equal(await notice(page), null);
});

test('a failing quiet check only logs', async (t) => {
  const { page, logs } = await open(t, { bridge: { answers: { check: { error: 'offline' } } } });
  await advance(page, 4000);
  assert.equal(await notice(page), null);
  assert.ok(logs.some((l) => l.startsWith('[updater] check failed:') && l.includes('offline')));
});

test('two checks at once ask the service once', async (t) => {
  const { page } = await open(t, { bridge: { answers: { check: UPDATE }, hold: { check: true } } });
  await advance(page, 4000); // the quiet check is now waiting for the service
  assert.equal(await checkCalls(page), 1);
  // The second answers at once; one that waited for the service would lose the race.
  const second = await page.evaluate(() => {
    const waiting = (async () => {
      for (let i = 0; i < 20; i++) await null;
      return 'still waiting';
    })();
    return Promise.race([window.__updater.checkNow(), waiting]);
  });
  assert.deepEqual(second, { available: false, version: null, currentVersion: '4.176' });
  assert.equal(await checkCalls(page), 1);
  await page.evaluate((u) => window.__fakeHost.settle('check', u), UPDATE);
  await settle(page);
  assert.equal((await notice(page))?.title, 'Quenbrook 4.177.0 available');
  // Once the first check is over, the next one asks again.
  await page.evaluate(() => (window.__fakeHost.hold.check = false));
  await page.evaluate(() => window.__updater.checkNow());
  assert.equal(await checkCalls(page), 2);
});

async function startInstall(t, bridge = {}) {
  const opened = await open(t, {
    bridge: { answers: { check: UPDATE }, hold: { download_and_install: true }, ...bridge },
  });
  await advance(opened.page, 4000);
  await click(opened.page, 'quenbrook-updater-install');
  await settle(opened.page);
  return opened;
}

const send = (page, message) => page.evaluate((m) => window.__fakeHost.channels.at(-1).onmessage(m), message);
const installButton = async (page) => (await notice(page)).buttons[2];

test('install shows download progress, installs and restarts', async (t) => {
  const { page } = await startInstall(t);
  let n = await notice(page);
  assert.deepEqual(n.buttons, [
    { label: '×', disabled: true },
    { label: 'Later', disabled: true },
    { label: 'Downloading…', disabled: true },
  ]);
  assert.deepEqual(n.bar, { width: '0%', height: 6 });
  const call = await page.evaluate(() => {
    const c = window.__fakeHost.calls.find((x) => x.cmd === 'download_and_install');
    return { rid: c.args.rid, isChannel: c.args.onEvent === window.__fakeHost.channels.at(-1) };
  });
  assert.deepEqual(call, { rid: 3, isChannel: true });

  await send(page, { event: 'Started', data: { contentLength: 1000 } });
  await send(page, { event: 'Progress', data: { chunkLength: 254 } });
  assert.equal((await installButton(page)).label, 'Downloading 25%');
  assert.equal((await notice(page)).bar.width, '25%');
  await send(page, { event: 'Progress', data: { chunkLength: 900 } }); // more than announced
  assert.equal((await installButton(page)).label, 'Downloading 100%');
  await send(page, { event: 'Finished', data: {} });
  assert.equal((await installButton(page)).label, 'Installing…');
  assert.equal((await notice(page)).bar.width, '100%');

  assert.equal(await page.evaluate(() => window.__fakeHost.calls.some((c) => c.cmd === 'restart')), false);
  await page.evaluate(() => window.__fakeHost.settle('download_and_install', null));
  await settle(page);
  assert.equal((await installButton(page)).label, 'Restarting…');
  const last = await page.evaluate(() => window.__fakeHost.calls.at(-1));
  assert.equal(last.cmd, 'restart');
  assert.equal(last.args, undefined);

  // A check during the install leaves the install's notice in place.
  await advance(page, 4 * 3600_000);
  assert.equal((await installButton(page)).label, 'Restarting…');
});

test('without a total size the bar stays empty and the label unchanged until Finished', async (t) => {
  const { page } = await startInstall(t);
  await send(page, { event: 'Started', data: {} });
  await send(page, { event: 'Progress', data: { chunkLength: 500 } });
  await send(page, { event: 'Progress', data: { chunkLength: 500 } });
  assert.equal((await installButton(page)).label, 'Downloading…');
  assert.equal((await notice(page)).bar.width, '0%');
  await send(page, { event: 'Finished', data: {} });
  assert.equal((await installButton(page)).label, 'Installing…');
  assert.equal((await notice(page)).bar.width, '100%');
});

test('a failed install offers "Retry install" and restarts nothing', async (t) => {
  const { page, logs } = await startInstall(t);
  await send(page, { event: 'Started', data: { contentLength: 10 } });
  await page.evaluate(() =>
    window.__fakeHost.settle('download_and_install', { error: 'update: the signature does not match the downloaded file' }),
  );
  await settle(page);
  const n = await notice(page);
  assert.deepEqual(n.buttons, [
    { label: '×', disabled: false },
    { label: 'Later', disabled: false },
    { label: 'Retry install', disabled: false },
  ]);
  assert.equal(n.paragraphs[0], 'Install failed: update: the signature does not match the downloaded file');
  assert.ok(logs.some((l) => l.startsWith('[updater] install failed:')));
  assert.equal(await page.evaluate(() => window.__fakeHost.calls.some((c) => c.cmd === 'restart')), false);

  await click(page, 'quenbrook-updater-install');
  await settle(page);
  assert.equal((await installButton(page)).label, 'Downloading…');
  assert.equal(await page.evaluate(() => window.__fakeHost.calls.filter((c) => c.cmd === 'download_and_install').length), 2);
});

test('a host bridge without progress channels fails the install with a retry', async (t) => {
  const { page } = await startInstall(t, { noChannel: true });
  const n = await notice(page);
  assert.equal(n.buttons[2].label, 'Retry install');
  assert.match(n.paragraphs[0], /^Install failed: ./);
  assert.equal(await page.evaluate(() => window.__fakeHost.calls.some((c) => c.cmd === 'download_and_install')), false);
});
