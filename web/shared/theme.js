// Light, dark or following the system. Each page also has an inline head
// script doing the first step of applyTheme before the stylesheet loads.
export const THEME_KEY = 'quenbrook_theme';
const MODES = ['light', 'dark', 'system'];
const LABELS = { light: 'Light', dark: 'Dark', system: 'Auto' };

let systemQuery = null;
let systemListener = null;

export function getStoredTheme(storage = globalThis.localStorage) {
  let mode = null;
  try {
    mode = storage?.getItem(THEME_KEY);
  } catch {
    mode = null;
  }
  return MODES.includes(mode) ? mode : 'light';
}

export function nextThemeMode(mode) {
  return MODES[(MODES.indexOf(mode) + 1) % MODES.length];
}

export function effectiveTheme(mode, prefersDark) {
  if (mode === 'system') return prefersDark ? 'dark' : 'light';
  return mode;
}

function prefersDarkQuery() {
  return typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;
}

export function applyTheme() {
  const mode = getStoredTheme();
  const query = prefersDarkQuery();
  const theme = effectiveTheme(mode, !!query?.matches);
  const root = document.documentElement;
  root.setAttribute('data-theme', theme);
  root.style.colorScheme = 'only ' + theme;
  let meta = document.querySelector('meta[name="color-scheme"]');
  if (!meta) {
    meta = document.createElement('meta');
    meta.name = 'color-scheme';
    document.head.appendChild(meta);
  }
  meta.content = 'only ' + theme;

  // One listener at a time, and only while following the system.
  if (systemQuery && systemListener) systemQuery.removeEventListener('change', systemListener);
  systemQuery = null;
  systemListener = null;
  if (mode === 'system' && query) {
    systemQuery = query;
    systemListener = () => applyTheme();
    query.addEventListener('change', systemListener);
  }
  return theme;
}

export function cycleTheme() {
  const next = nextThemeMode(getStoredTheme());
  try {
    localStorage.setItem(THEME_KEY, next);
  } catch {
    // Storage may be unavailable; the theme still changes for this page.
  }
  applyTheme();
  return next;
}

export function getThemeLabel() {
  return LABELS[getStoredTheme()];
}
