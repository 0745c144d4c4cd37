// The sync debug overlay for field support (Shift+D): what the device is
// and what the last sync attempts did, with copy and clear.
import { createSyncDebugRecord, syncDebugText } from '../../../shared/sync-debug-record.js';
import { QUENBROOK_VERSION } from '../../../shared/version.js';
import { el } from './popups.js';
import { $ } from './state.js';

const debug = createSyncDebugRecord();
window._syncDebug = debug.record;

export const startDebugAttempt = (data) => debug.start(data);

function serviceWorkerState() {
  if (!('serviceWorker' in navigator)) return 'unsupported';
  return navigator.serviceWorker.controller ? 'controlling' : 'registered, not controlling';
}

const environment = () => ({
  product: 'Quenbrook',
  version: QUENBROOK_VERSION,
  location: location.href,
  online: navigator.onLine,
  serviceWorker: serviceWorkerState(),
  inHost: Boolean(window.hostBridge),
  userAgent: navigator.userAgent,
});

function flash(button, text) {
  const label = button.textContent;
  button.textContent = text;
  setTimeout(() => (button.textContent = label), 1500);
}

function render(panel) {
  const text = el('pre', 'debug-text', syncDebugText(debug.record, environment()));
  const copy = el('button', 'bar-btn', 'Copy all');
  const clear = el('button', 'bar-btn', 'Clear');
  const close = el('button', 'bar-btn', '×');
  for (const b of [copy, clear, close]) b.type = 'button';
  copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(text.textContent);
      flash(copy, 'Copied ✓');
    } catch {
      flash(copy, 'Copy failed');
    }
  });
  clear.addEventListener('click', () => {
    debug.clear();
    text.textContent = 'Cleared. Run a sync attempt to populate.';
  });
  close.addEventListener('click', () => (panel.hidden = true));
  const head = el('div', 'debug-head');
  head.append(el('strong', '', 'Sync debug'), el('span', 'debug-hint', 'Shift+D to close'), copy, clear, close);
  panel.replaceChildren(head, text);
}

export function initSyncDebug() {
  document.addEventListener('keydown', (event) => {
    if (!event.shiftKey || event.key.toLowerCase() !== 'd' || event.ctrlKey || event.altKey || event.metaKey) return;
    const target = event.target;
    if (target?.closest?.('input, textarea, select, [contenteditable="true"]')) return;
    const panel = $('debug-panel');
    panel.hidden = !panel.hidden;
    if (!panel.hidden) render(panel);
  });
}
