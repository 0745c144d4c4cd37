// The sync diagnostics panel: Shift+D (outside text fields) opens a text
// snapshot of the recorded route sync attempts that can be copied whole.
import { QUENBROOK_VERSION } from '../shared/version.js';
import { isDesktopHost } from '../shared/gps.js';
import { formatDiagnostics } from './route-sync-debug.js';

const FEEDBACK_MS = 1500;

// Shift+D typed into a field is a letter, not the shortcut.
export function isDiagnosticsShortcut(event) {
  if (!event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return false;
  if (event.key !== 'D' && event.key !== 'd') return false;
  const t = event.target;
  const tag = t?.tagName;
  return !(tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || t?.isContentEditable);
}

async function serviceWorkerState() {
  const sw = navigator.serviceWorker;
  if (!sw) return 'unsupported';
  if (sw.controller) return 'controlling';
  try {
    return (await sw.getRegistration()) ? 'registered, not controlling' : 'unsupported';
  } catch {
    return 'unsupported';
  }
}

export function createDiagnostics({ debug, syncingRoutes }) {
  let panel = null;

  function build() {
    panel = document.createElement('aside');
    panel.className = 'diagnostics';
    panel.id = 'syncDiagnostics';
    panel.setAttribute('aria-label', 'Sync diagnostics');
    panel.innerHTML = `
      <div class="diagnostics-head">
        <strong>Sync diagnostics</strong><span class="muted">Shift+D to close</span>
        <button type="button" class="btn small" data-diag="copy">Copy all</button>
        <button type="button" class="btn small" data-diag="clear">Clear</button>
        <button type="button" class="btn small" data-diag="close" aria-label="Close">×</button>
      </div>
      <pre class="diagnostics-text" id="syncDiagnosticsText"></pre>`;
    panel.addEventListener('click', (event) => {
      const action = event.target.closest('[data-diag]')?.dataset.diag;
      if (action === 'close') close();
      if (action === 'clear') {
        debug.clear();
        text().textContent = 'Cleared. Run a sync attempt to populate.';
      }
      if (action === 'copy') copy(event.target.closest('button'));
    });
    document.body.append(panel);
  }

  const text = () => panel.querySelector('#syncDiagnosticsText');

  async function snapshot() {
    return formatDiagnostics(debug, {
      version: QUENBROOK_VERSION,
      href: location.href,
      online: navigator.onLine,
      serviceWorker: await serviceWorkerState(),
      inHost: isDesktopHost(),
      userAgent: navigator.userAgent,
      syncingRoutes: syncingRoutes(),
    });
  }

  async function copy(button) {
    const label = 'Copy all';
    try {
      await navigator.clipboard.writeText(text().textContent);
      button.textContent = 'Copied ✓';
    } catch (e) {
      console.warn('diagnostics copy', e);
      button.textContent = 'Copy failed';
    }
    setTimeout(() => {
      button.textContent = label;
    }, FEEDBACK_MS);
  }

  async function open() {
    if (!panel) build();
    panel.hidden = false;
    text().textContent = await snapshot();
  }

  function close() {
    if (panel) panel.hidden = true;
  }

  const isOpen = () => !!panel && !panel.hidden;

  function wire() {
    document.addEventListener('keydown', (event) => {
      if (!isDiagnosticsShortcut(event)) return;
      event.preventDefault();
      if (isOpen()) close();
      else open();
    });
  }

  return { wire, open, close, isOpen };
}
