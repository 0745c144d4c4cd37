// Test build only: reports what the launcher (or the admin console) shows, on
// every change, as "E2E <json>" console lines the harness reads from standard output.
(() => {
  const admin = location.pathname.startsWith('/admin/');
  if (!admin && location.pathname !== '/index.html' && location.pathname !== '/') return;
  const errors = [];
  window.addEventListener('error', (e) => errors.push(String(e.message)));
  const visible = (id) => !!document.getElementById(id) && !document.getElementById(id).hidden;
  const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
  const adminData = () => ({
    page: 'admin',
    gate: visible('adminGate'),
    shell: visible('appShell'),
    theme: document.documentElement.getAttribute('data-theme'),
    routes: texts('.route-row[data-route] .route-name'),
    subtitles: texts('.route-row[data-route] .route-sub'),
    errors: errors.slice(),
  });
  const text = (id) => {
    const el = document.getElementById(id);
    return el && !el.hidden ? el.textContent : null;
  };
  let last = '';
  const report = () => {
    const data = admin ? adminData() : {
      pill: text('gpsPill'),
      badge: text('offlineBadge'),
      title: text('stepTitle'),
      cards: [...document.querySelectorAll('#grid .card .caption')].map((e) => e.textContent),
    };
    const line = JSON.stringify({ kind: 'launcher', data });
    if (line === last) return;
    last = line;
    console.log('E2E ' + line);
  };
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver(report).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    report();
  });
})();
