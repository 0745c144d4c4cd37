// Test build only: reports what the driver app shows as "E2E <json>"
// console lines: the list, the truck marker's place, the speed readout,
// what the map canvas holds (kept readable for the count), the gate, the
// route line's text and the last sync and local reroute.
(() => {
  if (!location.pathname.startsWith('/apps/quenbrook/webapp/')) return;
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, attrs) {
    if (String(type).startsWith('webgl')) attrs = { ...(attrs || {}), preserveDrawingBuffer: true };
    return getContext.call(this, type, attrs);
  };
  // Pixels near the route colour and near either theme's background.
  const countPixels = () => {
    const canvas = document.querySelector('#map canvas');
    if (!canvas || !canvas.width) return null;
    const copy = document.createElement('canvas');
    copy.width = 200;
    copy.height = Math.round((200 * canvas.height) / canvas.width);
    const ctx = copy.getContext('2d');
    ctx.drawImage(canvas, 0, 0, copy.width, copy.height);
    const px = ctx.getImageData(0, 0, copy.width, copy.height).data;
    const near = (i, r, g, b) => Math.abs(px[i] - r) + Math.abs(px[i + 1] - g) + Math.abs(px[i + 2] - b) < 40;
    let route = 0;
    let background = 0;
    let water = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (near(i, 59, 130, 246)) route += 1;
      else if (near(i, 248, 244, 240) || near(i, 7, 17, 31)) background += 1;
      else if (near(i, 160, 200, 240) || near(i, 15, 76, 129)) water += 1;
    }
    return { route, background, water, total: px.length / 4 };
  };
  // With "quenbrook_e2e_auto" set, the gate's SYNC and then GO are pressed
  // once each, as a driver would.
  const auto = localStorage.getItem('quenbrook_e2e_auto') === '1';
  const pressed = new Set();
  const pressGate = () => {
    const button = document.querySelector('#arrival-popup .gate-main');
    const label = button?.textContent;
    if (!button || button.disabled || pressed.has(label) || (label !== 'SYNC' && label !== 'GO →')) return;
    pressed.add(label);
    button.click();
  };
  // Whether the host holds the road graph of the route in the address.
  let hasGraph = null;
  const askGraph = () => {
    const route = Number(new URLSearchParams(location.search).get('route'));
    window.hostBridge?.core
      .invoke('has_routing_graph', { routeNumber: route })
      .then((yes) => (hasGraph = yes))
      .catch((e) => (hasGraph = String(e)));
  };
  // The labels of the stop markers the map has drawn, in record order.
  const drawnMarkers = () => {
    const map = window.__quenbrookMap;
    if (!map?.getLayer('stop-markers')) return [];
    const byIndex = new Map(map.queryRenderedFeatures({ layers: ['stop-markers'] }).map((f) => [f.properties.index, f.properties.label]));
    return [...byIndex].sort((a, b) => a[0] - b[0]).map(([, label]) => label);
  };
  let last = '';
  const report = () => {
    askGraph();
    if (auto) pressGate();
    const truck = document.querySelector('.truck-marker');
    const data = {
      chips: [...document.querySelectorAll('#waypoint-list .chip')].map((e) => e.textContent),
      markers: drawnMarkers(),
      // The second translate is the marker's place on the screen.
      truck: truck ? [...truck.style.transform.matchAll(/translate\(([^)]*)\)/g)].at(-1)?.[1] ?? null : null,
      speed: document.getElementById('speed')?.textContent ?? null,
      pixels: countPixels(),
      gate: document.querySelector('#arrival-popup .gate-main')?.textContent ?? null,
      routeInfo: document.getElementById('route-info')?.textContent ?? null,
      sync: window.__quenbrookLastSync ?? null,
      reroute: window.__quenbrookLastReroute ?? null,
      hasGraph,
      active: window.__quenbrookRouteActive === true,
      toasts: [...document.querySelectorAll('.offline-warning-toast')].map((e) => e.textContent),
    };
    const line = JSON.stringify({ kind: 'driver', data });
    if (line === last) return;
    last = line;
    console.log('E2E ' + line);
  };
  setInterval(report, 500);
})();
