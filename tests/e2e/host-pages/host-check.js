// Runs inside the real host window. The test harness hands its settings in
// through the launcher cache file and reads the answers from standard output
// (the web view writes console messages there), one "E2E <json>" per line.
const report = (kind, data) => console.log('E2E ' + JSON.stringify({ kind, data }));
const invoke = (cmd, args) => window.hostBridge.core.invoke(cmd, args);

// Resolves once `condition()` holds, or at the deadline (the caller's
// checks then show what is missing).
function until(condition, ms) {
  return new Promise((ok) => {
    const deadline = Date.now() + ms;
    const timer = setInterval(() => {
      if (condition() || Date.now() > deadline) {
        clearInterval(timer);
        ok();
      }
    }, 20);
  });
}

async function rejection(promise) {
  try {
    await promise;
    return { resolved: true };
  } catch (e) {
    return { type: typeof e, text: e };
  }
}

async function capabilities(config) {
  const idb = await new Promise((ok) => {
    const req = indexedDB.open('qb-e2e', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('s');
    req.onsuccess = () => {
      req.result.close();
      ok(true);
    };
    req.onerror = () => ok(String(req.error));
  });
  let fetched = null;
  try {
    fetched = await (await fetch(config.fetchUrl)).text();
  } catch (e) {
    fetched = 'failed: ' + e;
  }
  const canvas = document.createElement('canvas');
  return {
    bridgeAtInline: window.__bridgeAtInline,
    secureContext: window.isSecureContext,
    origin: location.origin,
    title: document.title,
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight,
    indexedDB: idb,
    sessionStorage: (() => {
      sessionStorage.setItem('k', 'v');
      return sessionStorage.getItem('k');
    })(),
    fetched,
    webgl: !!canvas.getContext('webgl'),
    broadcastChannel: typeof BroadcastChannel === 'function',
    geolocation: 'geolocation' in navigator,
    speech: 'speechSynthesis' in window,
  };
}

async function files() {
  const out = {};
  out.bufferBefore = await invoke('read_location_buffer');
  await invoke('append_location_buffer', { jsonLine: '{"lat":1}' });
  await invoke('append_location_buffer', { jsonLine: '' });
  out.bufferAfter = await invoke('read_location_buffer');
  out.clear1 = await invoke('clear_location_buffer');
  out.clear2 = await invoke('clear_location_buffer');
  out.bufferCleared = await invoke('read_location_buffer');
  return out;
}

async function badCalls() {
  return {
    baudAsText: await rejection(invoke('connect_serial_gps', { portName: '/dev/null', baudRate: '9600' })),
    unknown: await rejection(invoke('no_such_command')),
    missing: await rejection(invoke('write_launcher_cache', {})),
  };
}

// Two listeners on the same event; the second unsubscribes after its first
// delivery. The harness writes fixes to the port named in the config.
async function events(config) {
  const first = [];
  const second = [];
  let disconnected = 0;
  const unlistenFirst = await window.hostBridge.event.listen('serial-gps-position', (e) => first.push(e.payload));
  let unlistenSecond = null;
  unlistenSecond = await window.hostBridge.event.listen('serial-gps-position', (e) => {
    second.push(e.payload);
    unlistenSecond();
  });
  await window.hostBridge.event.listen('serial-gps-disconnected', () => disconnected++);
  await invoke('connect_serial_gps', { portName: config.port, baudRate: 9600 });
  report('connected', await invoke('is_serial_gps_active'));
  await until(() => first.length >= config.fixes || disconnected > 0, 15000);
  await invoke('disconnect_serial_gps');
  await until(() => disconnected > 0, 5000);
  // One more round trip through the host before counting, so a duplicate
  // disconnect event queued behind the first is counted too.
  const activeAfter = await invoke('is_serial_gps_active');
  unlistenFirst();
  return { first, second, disconnected, activeAfter };
}

// A frame of another origin (served by the harness) tries to reach the
// host while this page uses the bridge and receives a serial fix.
async function outsideFrame(config) {
  const fromFrame = new Map();
  window.addEventListener('message', (e) => {
    if (e.data && e.data.kind) fromFrame.set(e.data.kind, e.data);
  });
  const fixes = [];
  await window.hostBridge.event.listen('serial-gps-position', (e) => fixes.push(e.payload));
  const frame = document.createElement('iframe');
  frame.src = config.frameUrl;
  document.body.append(frame);
  await until(() => fromFrame.has('attempts'), 15000);
  const topRead = await rejection(invoke('read_launcher_cache'));
  await invoke('connect_serial_gps', { portName: config.port, baudRate: 9600 });
  report('connected', true);
  await until(() => fixes.length >= 1, 15000);
  await invoke('disconnect_serial_gps');
  frame.contentWindow.postMessage('tally', '*');
  await until(() => fromFrame.has('tally'), 5000);
  return {
    attempts: fromFrame.get('attempts')?.results ?? null,
    caught: fromFrame.get('tally')?.caught ?? null,
    topFixes: fixes.length,
    topReadResolved: topRead.resolved === true,
  };
}

async function main() {
  const cached = await invoke('read_launcher_cache');
  const config = JSON.parse(cached);
  if (config.frameUrl) {
    report('frames', await outsideFrame(config));
    await invoke('exit');
    return;
  }
  const runs = Number(localStorage.getItem('qb-e2e-runs') || '0') + 1;
  localStorage.setItem('qb-e2e-runs', String(runs));
  report('run', { runs });
  report('capabilities', await capabilities(config));
  report('files', await files());
  report('badCalls', await badCalls());
  if (config.port) report('events', await events(config));
  await invoke('write_launcher_cache', { json: JSON.stringify({ ...config, port: null }) });
  report('done', true);
  await invoke('exit');
}

main().catch((e) => {
  report('error', String(e && e.stack ? e.stack : e));
  invoke('exit');
});
