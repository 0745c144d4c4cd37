// The launcher: who is driving, which truck, which route.
import { requireTeamSession, signOutTeam, renewTeamSession } from './shared/team-auth.js';
import { QUENBROOK_VERSION } from './shared/version.js';
import { applyTheme, cycleTheme, getThemeLabel } from './shared/theme.js';
import { escapeHtml } from './shared/html.js';
import { animateBrand } from './shared/brand.js';
import { buildDriverRouteUrl } from './shared/page-urls.js';
import {
  isDesktopHost,
  getSavedPort,
  setSavedPort,
  getSavedBaud,
  setSavedBaud,
  isSerialGpsActive,
  connectSerialGps,
  disconnectSerialGps,
} from './shared/gps.js';
import { initAutoUpdate, checkNow } from './shared/updater.js';
import { supabase } from './shared/supabase.js';
import { readAllPages } from './shared/cloud-reads.js';
import bcrypt from './shared/vendor/bcrypt.js';
import {
  applyPayload,
  cachePayload,
  isMissingUsersTable,
  parseLauncherCache,
  offlineBadgeText,
  gridColumns,
  initialOf,
  trucksForDriver,
  routesForDriver,
  routeCard,
  resumeSelection,
  truckGpsSettings,
  gpsPill,
  pinPlan,
  pinMatches,
} from './launcher-model.js';

const LOGIN_PATH = './login/';
const session = requireTeamSession(LOGIN_PATH);

const $ = (id) => document.getElementById(id);
const inHost = () => isDesktopHost();
const invoke = (cmd, args) => window.hostBridge.core.invoke(cmd, args);

const state = {
  step: 'driver',
  driver: null,
  truck: null,
  capture: false,
  lists: applyPayload({}),
  openPin: null, // { driverId, typed, plan, seq, cardEl }
  leaving: false, // a route was chosen; the driver app is opening
};

// ---- chrome ----------------------------------------------------------------

function renderChrome() {
  applyTheme();
  const themeButton = $('themeButton');
  themeButton.textContent = getThemeLabel();
  themeButton.addEventListener('click', () => {
    cycleTheme();
    themeButton.textContent = getThemeLabel();
  });
  $('versionBadge').textContent = 'v' + QUENBROOK_VERSION;

  const name = session.teamName || session.loginName || 'team';
  const signOut = Object.assign(document.createElement('button'), { type: 'button', id: 'signOut', textContent: 'Sign out' });
  signOut.addEventListener('click', () => signOutTeam(LOGIN_PATH));
  $('teamBar').replaceChildren(`Signed into ${name} · `, signOut);
}

// ---- GPS -------------------------------------------------------------------

let pillTimer = null;

async function refreshPill() {
  const pill = $('gpsPill');
  if (!inHost()) {
    pill.hidden = true;
    return;
  }
  const { text, color, state: pillState } = gpsPill(getSavedPort(), await isSerialGpsActive());
  pill.hidden = false;
  pill.textContent = text;
  pill.style.background = color;
  pill.dataset.state = pillState;
}

function startPill() {
  if (pillTimer) return;
  refreshPill();
  pillTimer = setInterval(refreshPill, 2500);
  window.addEventListener('pagehide', () => clearInterval(pillTimer), { once: true });
}

async function bootAutoConnect() {
  const port = getSavedPort();
  if (!inHost() || !port) return;
  try {
    if (!(await isSerialGpsActive())) await connectSerialGps(port, getSavedBaud());
  } catch (e) {
    console.warn('Boot GPS auto-connect failed:', e);
  }
  await refreshPill();
}

async function applyTruckGps(truck) {
  const { port, baud } = truckGpsSettings(truck);
  try {
    if (!port) {
      setSavedPort('');
      setSavedBaud(null);
      if (inHost() && (await isSerialGpsActive())) await disconnectSerialGps();
      return;
    }
    const previous = getSavedPort();
    setSavedPort(port);
    setSavedBaud(baud);
    if (!inHost()) return;
    try {
      if ((await isSerialGpsActive()) && previous !== port) await disconnectSerialGps();
      if (!(await isSerialGpsActive())) await connectSerialGps(port, baud);
    } catch (e) {
      console.warn('Truck GPS auto-connect failed:', e);
    }
  } finally {
    await refreshPill();
  }
}

let openNotice = null;

function showGpsNotice() {
  openNotice?.remove();
  const truckName = state.truck?.name ? escapeHtml(state.truck.name) : 'this truck';
  const backdrop = document.createElement('div');
  backdrop.className = 'notice-backdrop';
  backdrop.innerHTML = `
    <div class="notice" role="dialog" aria-label="GPS hardware">
      <button type="button" class="close" aria-label="Close">×</button>
      <h2>GPS hardware</h2>
      <p>GPS is configured once per truck by an administrator. Open Admin → Trucks → ${truckName} and set the GPS COM port. The driver app then auto-connects every time you log in on this truck.</p>
      <div class="actions">
        <button type="button" data-close>Close</button>
        <a class="primary" href="./admin/">Open Admin</a>
      </div>
    </div>`;
  const close = () => {
    backdrop.remove();
    if (openNotice === backdrop) openNotice = null;
  };
  backdrop.addEventListener('click', (e) => {
    if (e.target === backdrop) close();
  });
  backdrop.querySelector('.close').addEventListener('click', close);
  backdrop.querySelector('[data-close]').addEventListener('click', close);
  document.body.appendChild(backdrop);
  openNotice = backdrop;
}

// ---- data ------------------------------------------------------------------

// Every list is read page by page (answers are capped), each ordered by a
// unique column last so that pages neither skip nor repeat rows.
async function fetchDrivers() {
  const first = await readAllPages(() =>
    supabase.from('map_users').select('*').eq('active', true).eq('role', 'driver').order('name').order('id'),
  );
  if (first.error && isMissingUsersTable(first.error)) {
    console.warn('map_users is missing, reading map_drivers instead:', first.error);
    const older = await readAllPages(() => supabase.from('map_drivers').select('*').eq('active', true).order('name').order('id'));
    if (!older.error) return older;
  }
  return first;
}

async function fetchFreshPayload() {
  const answers = await Promise.all([
    fetchDrivers(),
    readAllPages(() => supabase.from('map_trucks').select('*').eq('active', true).order('name').order('id')),
    readAllPages(() => supabase.from('map_driver_routes').select('*').order('id')),
    readAllPages(() => supabase.from('map_driver_trucks').select('*').order('driver_id').order('truck_id')),
    readAllPages(() => supabase.from('map_routes').select('route_number, name, is_active').order('route_number')),
    readAllPages(() =>
      supabase
        .from('map_published_waypoints')
        .select('route_number, address, nickname, is_home, sort_order')
        .order('route_number')
        .order('sort_order')
        .order('id'),
    ),
  ]);
  const failed = answers.find((a) => a.error);
  if (failed) throw failed.error;
  const [drivers, trucks, driverRoutes, driverTrucks, routes, publishedWaypoints] = answers.map((a) => a.data ?? []);
  return { drivers, trucks, driverRoutes, driverTrucks, routes, publishedWaypoints, savedAt: new Date().toISOString() };
}

async function readCache() {
  if (!inHost()) return null;
  try {
    const text = await invoke('read_launcher_cache');
    const cached = parseLauncherCache(text);
    if (!cached && text) console.warn('read_launcher_cache failed:', 'the cache is not a JSON object');
    return cached;
  } catch (e) {
    console.warn('read_launcher_cache failed:', e);
    return null;
  }
}

function writeCache(payload) {
  if (!inHost()) return;
  invoke('write_launcher_cache', { json: JSON.stringify(cachePayload(payload, payload.savedAt)) }).catch((e) =>
    console.warn('write_launcher_cache failed:', e),
  );
}

function useFresh(payload) {
  state.lists = applyPayload(payload);
  writeCache(payload);
  $('offlineBadge').hidden = true;
}

function useCache(cached) {
  state.lists = applyPayload(cached);
  const badge = $('offlineBadge');
  badge.textContent = offlineBadgeText(cached.savedAt);
  badge.hidden = false;
}

function showGridMessage(text) {
  const grid = $('grid');
  grid.style.gridTemplateColumns = '1fr';
  grid.innerHTML = `<p class="empty">${escapeHtml(text)}</p>`;
}

async function loadData() {
  if (navigator.onLine !== false) {
    try {
      useFresh(await fetchFreshPayload());
      return true;
    } catch (e) {
      console.warn('Online load failed, trying cache:', e);
      const cached = await readCache();
      if (!cached) {
        showGridMessage('Could not load data.');
        return false;
      }
      useCache(cached);
      return true;
    }
  }
  const cached = await readCache();
  if (cached) {
    useCache(cached);
    return true;
  }
  try {
    useFresh(await fetchFreshPayload());
    return true;
  } catch (e) {
    console.warn('Offline load failed:', e);
    showGridMessage('No internet and no cached data on this device. Connect once to sync.');
    return false;
  }
}

function resumeFromAddress() {
  const params = new URLSearchParams(location.search);
  const picked = resumeSelection(params, state.lists);
  if (!picked) return;
  state.driver = picked.driver;
  state.truck = picked.truck;
  state.step = 'route';
  applyTruckGps(picked.truck);
  params.delete('driver');
  params.delete('truck');
  const query = params.toString();
  history.replaceState(null, '', location.pathname + (query ? '?' + query : '') + location.hash);
}

// ---- steps -----------------------------------------------------------------

function card({ badge, caption, meta, disabled, onChoose }) {
  const el = document.createElement('div');
  el.className = 'card' + (disabled ? ' disabled' : '');
  el.setAttribute('role', 'button');
  el.tabIndex = disabled ? -1 : 0;
  el.innerHTML = `<span class="avatar">${escapeHtml(badge)}</span><span class="caption">${escapeHtml(caption)}</span><span class="meta">${escapeHtml(meta ?? '')}</span>`;
  if (!disabled) {
    el.addEventListener('click', (e) => onChoose(el, e));
    el.addEventListener('keydown', (e) => {
      if (e.target !== el || (e.key !== 'Enter' && e.key !== ' ')) return;
      e.preventDefault();
      onChoose(el, e);
    });
  }
  return el;
}

function stepView() {
  const { step, driver, lists } = state;
  if (step === 'driver') {
    return {
      title: 'Who is driving today?',
      empty: 'No drivers set up yet. Add drivers in Admin.',
      cards: lists.drivers.map((d) => ({
        key: d.id,
        badge: initialOf(d.name),
        caption: d.name,
        meta: d.phone || '',
        onChoose: (el) => chooseDriver(d, el),
      })),
    };
  }
  if (step === 'truck') {
    return {
      title: `${driver.name}, which truck?`,
      empty: 'No trucks assigned to this driver. Update in Admin.',
      cards: trucksForDriver(driver, lists.trucks, lists.driverTrucks).map((t) => ({
        key: t.id,
        badge: initialOf(t.name),
        caption: t.name,
        meta: t.identifier || '',
        onChoose: () => chooseTruck(t),
      })),
    };
  }
  return {
    title: `${driver.name}'s routes`,
    empty: 'No routes assigned to this driver. Update in Admin.',
    cards: routesForDriver(driver, lists.driverRoutes).map((entry) => {
      const info = routeCard(entry.route_number, lists.routes, lists.publishedWaypoints);
      return {
        key: entry.route_number,
        badge: String(entry.position),
        caption: info.caption,
        meta: info.meta,
        disabled: info.disabled,
        onChoose: () => chooseRoute(entry.route_number),
      };
    }),
  };
}

function render() {
  closePinPad();
  const view = stepView();
  $('stepTitle').textContent = view.title;
  $('backButton').hidden = state.step === 'driver';
  $('captureRow').hidden = state.step !== 'route';
  const grid = $('grid');
  if (view.cards.length === 0) {
    showGridMessage(view.empty);
    return;
  }
  grid.style.gridTemplateColumns = `repeat(${gridColumns(view.cards.length)}, minmax(0, 1fr))`;
  grid.replaceChildren(...view.cards.map(card));
}

function goTo(step) {
  if (step !== 'route' && state.capture) setCapture(false);
  state.step = step;
  render();
}

function chooseDriver(driver, cardEl) {
  if (driver.pin) {
    if (state.openPin?.driverId === driver.id) return;
    openPinPad(driver, cardEl);
    return;
  }
  state.driver = driver;
  goTo('truck');
}

function chooseTruck(truck) {
  state.truck = truck;
  applyTruckGps(truck);
  goTo('route');
}

async function chooseRoute(routeNumber) {
  // A second tap while the trip is logged or the page is leaving does nothing.
  if (state.leaving) return;
  state.leaving = true;
  if (!state.capture) {
    const { error } = await supabase
      .from('map_trip_log')
      .insert({ driver_id: state.driver.id, truck_id: state.truck.id, route_number: Number(routeNumber) });
    if (error) console.warn('Trip log failed:', error);
  }
  location.replace(
    buildDriverRouteUrl({
      routeNumber,
      driverId: state.driver.id,
      truckId: state.truck.id,
      capture: state.capture,
    }),
  );
}

function back() {
  if (state.step === 'truck') {
    state.driver = null;
    goTo('driver');
  } else if (state.step === 'route') {
    state.truck = null;
    goTo('truck');
  }
}

function setCapture(on) {
  state.capture = on;
  $('captureSwitch').checked = on;
  $('captureRow').classList.toggle('on', on);
}

// ---- PIN pad ---------------------------------------------------------------

function closePinPad() {
  if (!state.openPin) return;
  clearTimeout(state.openPin.timer);
  state.openPin.padEl.parentElement?.classList.remove('pin-open');
  state.openPin.padEl.remove();
  state.openPin = null;
}

function openPinPad(driver, cardEl) {
  closePinPad();
  const plan = pinPlan(driver.pin);
  const pad = document.createElement('div');
  pad.className = 'pin-pad';
  pad.innerHTML = `
    <div class="caption">${escapeHtml(driver.name)}</div>
    <div class="pin-dots">${'<span></span>'.repeat(plan.dots)}</div>
    <div class="pin-message" aria-live="polite"></div>
    <div class="pin-keys">
      ${[1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => `<button type="button" data-digit="${n}">${n}</button>`).join('')}
      <button type="button" class="blank" tabindex="-1" aria-hidden="true"></button>
      <button type="button" data-digit="0">0</button>
      <button type="button" data-delete aria-label="Delete">⌫</button>
    </div>`;
  pad.addEventListener('click', (e) => {
    e.stopPropagation();
    const key = e.target.closest('button');
    if (!key) return;
    if (key.dataset.digit !== undefined) typeDigit(key.dataset.digit);
    else if (key.hasAttribute('data-delete')) deleteDigit();
  });
  cardEl.appendChild(pad);
  cardEl.classList.add('pin-open');
  state.openPin = { driver, driverId: driver.id, plan, typed: '', seq: 0, padEl: pad, timer: null, locked: false };
}

function drawPin() {
  const pin = state.openPin;
  pin.padEl.querySelectorAll('.pin-dots span').forEach((dot, i) => dot.classList.toggle('filled', i < pin.typed.length));
}

function typeDigit(digit) {
  const pin = state.openPin;
  if (!pin || pin.locked || pin.typed.length >= pin.plan.dots) return;
  pin.typed += digit;
  pin.seq += 1;
  drawPin();
  if (pin.plan.checkAt.includes(pin.typed.length)) {
    const seq = pin.seq;
    const typed = pin.typed;
    clearTimeout(pin.timer);
    pin.timer = setTimeout(() => checkPin(pin, typed, seq), 180);
  }
}

function deleteDigit() {
  const pin = state.openPin;
  if (!pin || pin.locked || !pin.typed) return;
  pin.typed = pin.typed.slice(0, -1);
  pin.seq += 1;
  drawPin();
}

async function checkPin(pin, typed, seq) {
  const ok = await pinMatches(typed, pin.driver.pin, (t, hash) => bcrypt.compare(t, hash));
  if (state.openPin !== pin || pin.seq !== seq) return; // the entry changed meanwhile
  if (ok) {
    closePinPad();
    state.driver = pin.driver;
    goTo('truck');
    return;
  }
  if (typed.length < pin.plan.lastCheck) return;
  pin.locked = true;
  pin.padEl.querySelector('.pin-message').textContent = 'Incorrect PIN';
  setTimeout(() => {
    if (state.openPin !== pin) return;
    pin.locked = false;
    pin.typed = '';
    pin.seq += 1;
    pin.padEl.querySelector('.pin-message').textContent = '';
    drawPin();
  }, 1500);
}

document.addEventListener('keydown', (e) => {
  if (!state.openPin || e.metaKey || e.ctrlKey || e.altKey) return;
  if (/^[0-9]$/.test(e.key)) {
    e.preventDefault();
    typeDigit(e.key);
  } else if (e.key === 'Backspace' || e.key === 'Delete') {
    e.preventDefault();
    deleteDigit();
  }
});

// ---- updates ---------------------------------------------------------------

function setUpUpdates() {
  initAutoUpdate();
  if (!inHost()) return;
  const button = $('updateButton');
  $('updateSep').hidden = false;
  button.hidden = false;
  button.addEventListener('click', async () => {
    button.disabled = true;
    button.textContent = 'Checking…';
    try {
      await checkNow();
    } finally {
      button.textContent = 'Check for updates';
      button.disabled = false;
    }
  });
}

// ---- start -----------------------------------------------------------------

async function start() {
  renderChrome();
  animateBrand($('brand'));
  $('gpsPill').addEventListener('click', showGpsNotice);
  $('backButton').addEventListener('click', back);
  $('captureSwitch').addEventListener('change', (e) => setCapture(e.target.checked));
  if (inHost()) {
    startPill();
    bootAutoConnect();
  }
  if (navigator.onLine !== false) {
    const renewed = await renewTeamSession(supabase);
    if (!renewed) requireTeamSession(LOGIN_PATH);
  }
  if (await loadData()) {
    resumeFromAddress();
    render();
  }
  if (!inHost()) setTimeout(() => inHost() && startPill(), 200);
  setUpUpdates();
}

start();
