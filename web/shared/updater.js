// Application updates inside the desktop host: background checks, a small
// notice in the bottom-right corner, install and restart. Outside the host
// (a plain browser) nothing happens. A running route is never interrupted.
import { QUENBROOK_VERSION } from './version.js';

const STATE_KEY = 'quenbrook_updater_state';
const FIRST_CHECK_DELAY_MS = 4000;
const PERIODIC_CHECK_MS = 14_400_000; // 4 hours
const ONLINE_CHECK_DELAY_MS = 2000;
const POSTPONE_MS = 1_800_000; // 30 minutes
const UP_TO_DATE_CLOSE_MS = 4000;
const ERROR_CLOSE_MS = 6000;
const SLIDE_IN_MS = 220;
const SLIDE_OUT_MS = 160;

const isDesktopHost = () => typeof window !== 'undefined' && !!window.hostBridge;

let started = false;
let checking = false;
let pending = null; // the update record of the last check that found one
let notice = null; // { el, kind, timer }
let installing = false;

function errorText(e) {
  return e && e.message ? e.message : String(e);
}

function readState() {
  try {
    const value = JSON.parse(localStorage.getItem(STATE_KEY));
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

function patchState(patch) {
  try {
    localStorage.setItem(STATE_KEY, JSON.stringify({ ...readState(), ...patch }));
  } catch (e) {
    console.warn('[updater] could not store the updater state:', e);
  }
}

function postponedRecently(version) {
  const state = readState();
  return state.dismissedVersion === version && Date.now() - Number(state.dismissedAt) < POSTPONE_MS;
}

// --- the notice -------------------------------------------------------------

function el(tag, style, text) {
  const node = document.createElement(tag);
  if (style) node.style.cssText = style;
  if (text !== undefined) node.textContent = text;
  return node;
}

const BUTTON_STYLE =
  'font:inherit;font-size:13px;padding:6px 12px;border-radius:6px;cursor:pointer;border:1px solid #c5ccd6;';

function closeNotice() {
  if (!notice) return;
  const { el: box, timer } = notice;
  notice = null;
  clearTimeout(timer);
  box.dataset.closing = 'true';
  box.style.transition = `transform ${SLIDE_OUT_MS}ms ease-in, opacity ${SLIDE_OUT_MS}ms ease-in`;
  box.style.transform = 'translateY(calc(100% + 18px))';
  box.style.opacity = '0';
  setTimeout(() => box.remove(), SLIDE_OUT_MS);
}

// At most one notice: a new one replaces the one on screen.
function openNotice(kind, build) {
  closeNotice();
  const box = el(
    'div',
    'position:fixed;right:18px;bottom:18px;max-width:min(340px, calc(100vw - 36px));box-sizing:border-box;' +
      'z-index:2147483647;background:#fff;color:#1d2733;border-radius:10px;padding:14px 16px;' +
      'box-shadow:0 8px 28px rgba(0,0,0,.22);font:14px/1.4 system-ui,sans-serif;' +
      `transform:translateY(calc(100% + 18px));opacity:0;transition:transform ${SLIDE_IN_MS}ms ease-out,opacity ${SLIDE_IN_MS}ms ease-out;`,
  );
  box.className = 'quenbrook-updater-notice';
  box.dataset.kind = kind;
  box.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  build(box);
  document.body.appendChild(box);
  box.getBoundingClientRect(); // start the slide from off-screen
  box.style.transform = 'translateY(0)';
  box.style.opacity = '1';
  notice = { el: box, kind, timer: null };
  return notice;
}

function header(title, onClose) {
  const row = el('div', 'display:flex;align-items:flex-start;gap:8px;');
  row.appendChild(el('strong', 'flex:1;font-size:15px;', title));
  const close = el('button', 'border:0;background:none;font-size:18px;line-height:1;cursor:pointer;color:#5b6675;padding:0 2px;', '×');
  close.type = 'button';
  close.className = 'quenbrook-updater-close';
  close.setAttribute('aria-label', 'Close');
  close.addEventListener('click', onClose);
  row.appendChild(close);
  return { row, close };
}

function showInfo(kind, title, text, closeAfterMs) {
  const n = openNotice(kind, (box) => {
    box.appendChild(header(title, closeNotice).row);
    box.appendChild(el('p', 'margin:6px 0 0;', text));
  });
  n.timer = setTimeout(() => {
    if (notice === n) closeNotice();
  }, closeAfterMs);
}

function showUpdateNotice(update) {
  if (installing) return; // the install's own notice stays until the restart
  openNotice('update', (box) => {
    const postpone = () => {
      patchState({ dismissedVersion: update.version, dismissedAt: Date.now() });
      closeNotice();
    };
    const { row, close } = header(`Quenbrook ${update.version} available`, postpone);
    box.appendChild(row);
    const text = el('p', 'margin:6px 0 12px;', 'A new version is ready to install. The app will restart automatically.');
    text.className = 'quenbrook-updater-text';
    box.appendChild(text);
    const buttons = el('div', 'display:flex;justify-content:flex-end;gap:8px;');
    const later = el('button', BUTTON_STYLE + 'background:#fff;color:#1d2733;', 'Later');
    later.type = 'button';
    later.className = 'quenbrook-updater-later';
    later.addEventListener('click', postpone);
    const install = el('button', BUTTON_STYLE + 'background:#1f6feb;border-color:#1f6feb;color:#fff;font-weight:600;', 'Install & Restart');
    install.type = 'button';
    install.className = 'quenbrook-updater-install';
    install.addEventListener('click', () => runInstall(update, { box, text, close, later, install }));
    buttons.append(later, install);
    box.appendChild(buttons);
    box.appendChild(el('div', 'margin-top:10px;font-size:12px;color:#5b6675;', `Currently running ${QUENBROOK_VERSION}`));
  });
}

// --- install ----------------------------------------------------------------

async function runInstall(update, ui) {
  const { box, text, close, later, install } = ui;
  installing = true;
  for (const control of [close, later, install]) control.disabled = true;
  install.textContent = 'Downloading…';
  let bar = box.querySelector('.quenbrook-updater-progress');
  if (!bar) {
    const track = el('div', 'height:6px;margin:-4px 0 12px;background:#e3e8ef;border-radius:3px;overflow:hidden;');
    bar = el('div', 'height:100%;width:0%;background:#1f6feb;');
    bar.className = 'quenbrook-updater-progress';
    track.appendChild(bar);
    text.after(track);
  }
  bar.style.width = '0%';
  try {
    const core = window.hostBridge.core;
    if (typeof core.Channel !== 'function') throw new Error('The host cannot report download progress');
    let total = null;
    let received = 0;
    const channel = new core.Channel();
    channel.onmessage = (message) => {
      const data = (message && message.data) || {};
      if (message.event === 'Started') {
        total = Number(data.contentLength) > 0 ? Number(data.contentLength) : null;
      } else if (message.event === 'Progress') {
        received += Number(data.chunkLength) || 0;
        if (total) {
          const percent = Math.min(100, Math.round((received / total) * 100));
          bar.style.width = `${percent}%`;
          install.textContent = `Downloading ${percent}%`;
        }
      } else if (message.event === 'Finished') {
        bar.style.width = '100%';
        install.textContent = 'Installing…';
      }
    };
    await core.invoke('download_and_install', { onEvent: channel, rid: update.rid });
    install.textContent = 'Restarting…';
    await core.invoke('restart');
  } catch (e) {
    console.error('[updater] install failed:', e);
    installing = false;
    for (const control of [close, later, install]) control.disabled = false;
    install.textContent = 'Retry install';
    text.textContent = `Install failed: ${errorText(e)}`;
  }
}

// --- checks -----------------------------------------------------------------

function notAvailable(extra) {
  return { available: false, version: null, currentVersion: QUENBROOK_VERSION, ...extra };
}

async function check({ quiet }) {
  if (!isDesktopHost() || checking) return notAvailable();
  checking = true;
  try {
    const update = await window.hostBridge.core.invoke('check', { headers: [] });
    if (!update || typeof update !== 'object') {
      if (!quiet) {
        showInfo('uptodate', "You're up to date", `Quenbrook ${QUENBROOK_VERSION} is the latest version.`, UP_TO_DATE_CLOSE_MS);
      }
      return notAvailable();
    }
    pending = update;
    patchState({ lastSeenVersion: update.version, lastSeenAt: Date.now() });
    const routeActive = window.__quenbrookRouteActive === true;
    if (!routeActive && !(quiet && postponedRecently(update.version))) showUpdateNotice(update);
    return { available: true, version: update.version, currentVersion: update.currentVersion || QUENBROOK_VERSION };
  } catch (e) {
    const message = errorText(e);
    console.warn('[updater] check failed:', message);
    if (!quiet) showInfo('error', 'Update check failed', message, ERROR_CLOSE_MS);
    return notAvailable({ error: message });
  } finally {
    checking = false;
  }
}

function quietCheck() {
  check({ quiet: true });
}

// A check that tells the user its outcome (the "Check for updates" button).
export function checkNow() {
  return check({ quiet: false });
}

// Starts the background checks; only the first call per page counts.
export function initAutoUpdate(opts = {}) {
  if (started || !isDesktopHost()) return;
  started = true;
  const firstDelay = Number.isFinite(opts.firstCheckDelayMs) ? opts.firstCheckDelayMs : FIRST_CHECK_DELAY_MS;
  setTimeout(quietCheck, firstDelay);
  setInterval(quietCheck, PERIODIC_CHECK_MS);
  window.addEventListener('online', () => setTimeout(quietCheck, ONLINE_CHECK_DELAY_MS));
  window.addEventListener('quenbrook-route-completed', () => {
    if (pending && !(notice && notice.kind === 'update')) showUpdateNotice(pending);
  });
}
