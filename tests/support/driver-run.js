// Driving the driver app through a run in Chromium: a context with the
// team signed in, geolocation granted and the outside services replaced by
// the loopback fakes; a receiver that moves the emulated position once a
// second; the popups a run opens; and what the device stored.
import { settingsOverride } from './driver-fakes.js';
import { offset } from '../web/support/drive.js';

export { offset };

// A receiver reports about once a second, and the page takes at most one
// position a second: a step waits this long after its fix was taken.
export const RECEIVER_PERIOD_MS = 1050;

export async function newRunContext(browser, team, { osrm, tiles, weather, start }) {
  const context = await browser.newContext({
    permissions: ['geolocation'],
    geolocation: { latitude: start.lat, longitude: start.lon, accuracy: 5 },
    viewport: { width: 1280, height: 800 },
  });
  const session = { teamId: team.id, teamName: 'Team', loginName: team.loginName, token: team.token };
  await context.addInitScript((s) => localStorage.setItem('quenbrook_team_session', JSON.stringify(s)), session);
  await context.route('**/shared/settings.js', async (route) => {
    const response = await route.fetch();
    const body = settingsOverride(await response.text(), { osrmUrl: osrm.url, tileRoot: tiles.url, weatherUrl: weather.url });
    await route.fulfill({ response, body });
  });
  return context;
}

export async function openDriverPage(context, url) {
  const page = await context.newPage();
  // A shared, busy test machine can take its time over a page.
  page.setDefaultTimeout(60000);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => {
    const list = document.getElementById('waypoint-list');
    return list && !list.textContent.includes('Loading route');
  });
  return page;
}

// The gate's GO (readiness is the sync's business, reported as ready here).
export async function pressGo(page) {
  const main = await page.waitForSelector('#arrival-popup .gate-main');
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quenbrook-sync-status', { detail: { allReady: true, missing: [] } })));
  await main.click();
  await page.waitForFunction(() => window.__quenbrookRouteActive === true && !document.querySelector('#arrival-popup .gate-main'));
}

const acceptedCount = (page) => page.evaluate(() => window.__quenbrookPositionFilter?.accepted ?? 0);

const movedPages = new WeakSet();

// One fix: move the emulated position and wait until every page took it.
export async function moveTo(context, pages, point) {
  // A page takes at most one fix a second and is told of a position once:
  // its first move must not follow the start fix too closely.
  if (pages.some((p) => !movedPages.has(p))) {
    pages.forEach((p) => movedPages.add(p));
    await new Promise((ok) => setTimeout(ok, RECEIVER_PERIOD_MS));
  }
  const before = await Promise.all(pages.map(acceptedCount));
  await context.setGeolocation({ latitude: point.lat, longitude: point.lon, accuracy: 5 });
  await Promise.all(pages.map((p, i) => p.waitForFunction((n) => window.__quenbrookPositionFilter.accepted > n, before[i], { timeout: 30000 })));
  await new Promise((ok) => setTimeout(ok, RECEIVER_PERIOD_MS));
}

// A truck at [east, north] metres from `origin`; `pages` (changeable) are
// the tabs that must take each fix.
export function truckAt(context, pages, origin, start = [0, 0]) {
  const truck = {
    at: start,
    pages,
    async to([e, n]) {
      await moveTo(context, truck.pages, offset(origin, e, n));
      truck.at = [e, n];
    },
    // Steps of `stepM` towards `to` until `done()` holds after a step;
    // answers whether it did.
    async drive(to, done = async () => false, stepM = 50) {
      const [e0, n0] = truck.at;
      const steps = Math.max(1, Math.ceil(Math.hypot(to[0] - e0, to[1] - n0) / stepM));
      for (let i = 1; i <= steps; i += 1) {
        await truck.to([e0 + ((to[0] - e0) * i) / steps, n0 + ((to[1] - n0) * i) / steps]);
        if (await done()) return true;
      }
      return false;
    },
  };
  return truck;
}

export const arrivalTitle = async (page) => (await page.$('#arrival-popup .arrival-card')) && page.textContent('#arrival-popup .popup-title');
export const routeCompleteShown = async (page) => Boolean(await page.$('#arrival-popup >> text=Route complete'));

// Answers the arrival popup: `keypad` a tile's label, `stepper` a typed
// number, `nothingOut`; then a note and Next Stop where needed.
export async function confirmArrival(page, { keypad = null, stepper = null, nothingOut = false, note = '' } = {}) {
  const card = await page.waitForSelector('#arrival-popup .arrival-card');
  if (note) await card.$eval('.note-field', (el, v) => { el.value = v; }, note);
  if (nothingOut) {
    await page.click('#arrival-popup .outcome >> text=Nothing out');
  } else if (stepper !== null) {
    await page.click('#arrival-popup .link-btn');
    await page.fill('#arrival-popup .step-field', String(stepper));
    await page.click('#arrival-popup .advance');
  } else {
    await page.click(`#arrival-popup .key >> text="${keypad}"`);
    if (keypad !== 'Skip') await page.click('#arrival-popup .advance');
  }
  await page.waitForFunction(() => !document.querySelector('#arrival-popup .arrival-card'));
}

// The device's GPS log of a session and what is still queued.
export function deviceRecords(page, sessionId) {
  return page.evaluate(async (id) => {
    const db = await new Promise((ok, fail) => {
      const r = indexedDB.open('quenbrook-offline', 3);
      r.onupgradeneeded = () => r.transaction.abort();
      r.onsuccess = () => ok(r.result);
      r.onerror = () => fail(r.error);
    });
    const all = (store) => new Promise((ok) => {
      const g = db.transaction(store).objectStore(store).getAll();
      g.onsuccess = () => ok(g.result);
    });
    const [log, outbox] = await Promise.all([all('gps_log'), all('outbox')]);
    db.close();
    return { log: log.filter((e) => e.sessionId === id).map((e) => e.row), outbox };
  }, sessionId);
}
