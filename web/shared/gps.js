// The pages' GPS helpers: the device's saved receiver port and baud rate,
// the host's serial commands, and the port picker card.
import { escapeHtml } from './html.js';

export const GPS_PORT_KEY = 'quenbrook_gps_port';
export const GPS_BAUD_KEY = 'quenbrook_gps_baud';
export const DEFAULT_BAUD = 9600;

// Asked each time: the host's bridge object may appear after this module loads.
export function isDesktopHost() {
  return Boolean(globalThis.hostBridge);
}

function invoke(command, args) {
  return globalThis.hostBridge.core.invoke(command, args);
}

export function getSavedPort() {
  return localStorage.getItem(GPS_PORT_KEY);
}

export function setSavedPort(name) {
  if (name) localStorage.setItem(GPS_PORT_KEY, String(name));
  else localStorage.removeItem(GPS_PORT_KEY);
}

function isPositiveNumber(value) {
  return Number.isFinite(value) && value > 0;
}

// Serial drivers take whole rates only; 0.4 would round to nothing.
function wholeBaud(baud) {
  return isPositiveNumber(baud) && Math.round(baud) > 0 ? Math.round(baud) : DEFAULT_BAUD;
}

export function getSavedBaud() {
  const stored = localStorage.getItem(GPS_BAUD_KEY);
  return wholeBaud(stored === null ? NaN : Number(stored));
}

export function setSavedBaud(baud) {
  if (isPositiveNumber(baud)) localStorage.setItem(GPS_BAUD_KEY, String(Math.round(baud)));
  else localStorage.removeItem(GPS_BAUD_KEY);
}

// [{ name, port_type }]; empty outside the host or when listing fails.
export async function listSerialPorts() {
  try {
    return await scanSerialPorts();
  } catch {
    return [];
  }
}

// The same listing for the scan and detect buttons, which must tell the
// driver or the office why nothing came back: the host's error is thrown.
export async function scanSerialPorts() {
  if (!isDesktopHost()) throw new Error('Serial GPS requires the desktop app.');
  const ports = await invoke('list_serial_ports');
  return Array.isArray(ports) ? ports : [];
}

// Windows names its ports COM1, com1 or Com1 alike; device paths are exact.
export function samePortName(a, b) {
  const x = String(a ?? '').trim();
  const y = String(b ?? '').trim();
  if (/^com\d+$/i.test(x) && /^com\d+$/i.test(y)) return x.toUpperCase() === y.toUpperCase();
  return x !== '' && x === y;
}

export async function isSerialGpsActive() {
  if (!isDesktopHost()) return false;
  try {
    return Boolean(await invoke('is_serial_gps_active'));
  } catch {
    return false;
  }
}

// The host's error text passes through unchanged; the port and baud rate
// are saved only once the host has opened the port.
export async function connectSerialGps(portName, baudRate) {
  if (!isDesktopHost()) throw new Error('Serial GPS requires the desktop app.');
  const baud = wholeBaud(baudRate);
  await invoke('connect_serial_gps', { portName, baudRate: baud });
  setSavedPort(portName);
  setSavedBaud(baud);
}

export async function disconnectSerialGps() {
  if (!isDesktopHost()) return;
  try {
    await invoke('disconnect_serial_gps');
  } catch {
    // Nothing connected, or the host is going away: nothing to undo.
  }
}

const STYLE_ID = 'qb-gps-picker-style';
const PICKER_CSS = `
.qb-gps-backdrop{position:fixed;inset:0;z-index:10000;display:flex;align-items:center;justify-content:center;
  background:rgba(0,0,0,.55);font-family:system-ui,sans-serif}
.qb-gps-card{background:#fff;color:#111;border-radius:12px;padding:18px 20px;width:min(420px,92vw);
  max-height:86vh;overflow:auto;box-shadow:0 12px 40px rgba(0,0,0,.35)}
.qb-gps-head{display:flex;align-items:center;justify-content:space-between;gap:12px}
.qb-gps-title{margin:0;font-size:18px}
.qb-gps-close{border:0;background:none;font-size:22px;line-height:1;cursor:pointer;color:#555}
.qb-gps-help{font-size:13px;color:#444;margin:10px 0 14px}
.qb-gps-help code{background:#eef;padding:1px 4px;border-radius:4px}
.qb-gps-list{display:flex;flex-direction:column;gap:8px}
.qb-gps-port{display:flex;flex-direction:column;align-items:flex-start;gap:2px;text-align:left;cursor:pointer;
  padding:10px 12px;border:1px solid #ccd;border-radius:8px;background:#f7f7fa;font-size:15px}
.qb-gps-port.qb-gps-saved{border-color:#2563eb;background:#e8f0ff}
.qb-gps-port-type{font-size:12px;color:#555}
.qb-gps-actions{display:flex;justify-content:flex-end;gap:8px;margin-top:14px}
.qb-gps-actions button{padding:8px 14px;border-radius:8px;border:1px solid #ccd;background:#fff;cursor:pointer}
`;

function addPickerStyles() {
  if (document.getElementById(STYLE_ID)) return;
  const style = document.createElement('style');
  style.id = STYLE_ID;
  style.textContent = PICKER_CSS;
  document.head.appendChild(style);
}

function portButtons(ports, savedPort) {
  return ports
    .map((port, i) => {
      const saved = port.name === savedPort;
      const type = (port.port_type || 'Serial') + (saved ? ' · last used' : '');
      return (
        `<button type="button" class="qb-gps-port${saved ? ' qb-gps-saved' : ''}" data-index="${i}">` +
        `<span class="qb-gps-port-name">${escapeHtml(port.name)}</span>` +
        `<span class="qb-gps-port-type">${escapeHtml(type)}</span></button>`
      );
    })
    .join('');
}

// Resolves to a port name or null. Zero ports answer null and one port
// answers its name, without showing anything.
export async function pickSerialPort({ ports, savedPort = getSavedPort(), title = 'Choose GPS port' } = {}) {
  let shown = ports ?? (await listSerialPorts());
  if (shown.length === 0) return null;
  if (shown.length === 1) return shown[0].name;

  addPickerStyles();
  const backdrop = document.createElement('div');
  backdrop.className = 'qb-gps-backdrop';
  backdrop.innerHTML =
    `<div class="qb-gps-card" role="dialog" aria-modal="true">` +
    `<div class="qb-gps-head"><h2 class="qb-gps-title">${escapeHtml(title)}</h2>` +
    `<button type="button" class="qb-gps-close" aria-label="Close">×</button></div>` +
    `<p class="qb-gps-help">Select the serial port your GPS is plugged into. ` +
    `The Panasonic Toughbook usually exposes the GPS as <code>COM3</code> or higher.</p>` +
    `<div class="qb-gps-list"></div>` +
    `<div class="qb-gps-actions"><button type="button" class="qb-gps-cancel">Cancel</button>` +
    `<button type="button" class="qb-gps-rescan">Rescan</button></div></div>`;
  const list = backdrop.querySelector('.qb-gps-list');
  const draw = () => {
    list.innerHTML = portButtons(shown, savedPort);
  };
  draw();
  document.body.appendChild(backdrop);

  return new Promise((resolve) => {
    const finish = (answer) => {
      backdrop.remove();
      resolve(answer);
    };
    backdrop.addEventListener('click', async (event) => {
      if (event.target === backdrop) return finish(null);
      const button = event.target.closest('button');
      if (!button) return;
      if (button.classList.contains('qb-gps-port')) return finish(shown[Number(button.dataset.index)].name);
      if (button.classList.contains('qb-gps-close') || button.classList.contains('qb-gps-cancel')) {
        return finish(null);
      }
      if (button.classList.contains('qb-gps-rescan')) {
        shown = await listSerialPorts();
        draw();
      }
    });
  });
}
