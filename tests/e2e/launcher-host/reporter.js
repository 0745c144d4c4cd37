// Test build only: reports what the launcher shows, on every change, as
// "E2E <json>" console lines the harness reads from standard output.
(() => {
  if (location.pathname !== '/index.html' && location.pathname !== '/') return;
  const text = (id) => {
    const el = document.getElementById(id);
    return el && !el.hidden ? el.textContent : null;
  };
  let last = '';
  const report = () => {
    const data = {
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
