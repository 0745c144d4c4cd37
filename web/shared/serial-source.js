// The driver app's serial position source: the truck's receiver through the
// host (port and baud rate set by the office per truck), or a receiver the
// driver picks through Web Serial in a plain browser. While no receiver is
// connected the page's geolocation watch supplies positions.
import {
  connectSerialGps,
  disconnectSerialGps,
  getSavedBaud,
  getSavedPort,
  isDesktopHost,
  isSerialGpsActive,
  listSerialPorts,
  samePortName,
} from './gps.js';
import { createNmeaDecoder } from './nmea.js';

const toReport = (fix) => ({
  latitude: fix.lat,
  longitude: fix.lon,
  speed: fix.speed_mps ?? null,
  heading: fix.heading ?? null,
  accuracy: fix.accuracy,
  altitude: fix.altitude ?? null,
});

// deps: onPosition(report), onStatus(text, good), startGeolocation(),
// stopGeolocation(); listen(name, handler) → Promise<unlisten> (the host's
// event.listen); requestPort() (Web Serial's chooser).
export function createSerialSource(deps) {
  const log = deps.log ?? console;
  const state = {
    port: null,
    reader: null,
    active: false,
    buf: '',
    sats: null,
    hdop: null,
    fixQuality: null,
    altitude: null,
    nmeaCount: 0,
    nmeaRateTs: Date.now(),
    nmeaRate: 0,
    unlistenPosition: null,
    unlistenDisconnect: null,
    status: { text: 'Disconnected', good: false },
  };
  let attempt = null;

  const setStatus = (text, good) => {
    state.status = { text, good };
    deps.onStatus?.(text, good);
  };

  function dropSubscriptions() {
    state.unlistenPosition?.();
    state.unlistenDisconnect?.();
    state.unlistenPosition = null;
    state.unlistenDisconnect = null;
  }

  function goInactive() {
    const wasGood = state.status.good;
    state.active = false;
    if (wasGood) setStatus('Disconnected', false);
  }

  function onHostFix(payload) {
    if (!payload) return;
    if (payload.sats !== null && payload.sats !== undefined) state.sats = payload.sats;
    if (payload.hdop !== null && payload.hdop !== undefined) state.hdop = payload.hdop;
    if (payload.fix_quality !== null && payload.fix_quality !== undefined) state.fixQuality = payload.fix_quality;
    if (payload.altitude !== null && payload.altitude !== undefined) state.altitude = payload.altitude;
    state.nmeaCount += 1;
    deps.onPosition(toReport(payload));
  }

  async function hostConnect() {
    const port = getSavedPort();
    if (!port) {
      setStatus('No port configured (set in Admin → Trucks)', false);
      return;
    }
    const baud = getSavedBaud();
    setStatus(`Connecting ${port}…`, false);
    // A receiver the host already reads (the launcher connected it) is
    // adopted as it is: ports such as pseudo-terminals never show in the
    // listing, and refusing them would leave the page without positions.
    const adopted = await isSerialGpsActive();
    const ports = adopted ? [] : await listSerialPorts();
    const listed = ports.find((p) => samePortName(p.name, port));
    if (ports.length > 0 && !listed) {
      setStatus(`${port} not detected (admin-configured)`, false);
      return;
    }
    const portName = listed ? listed.name : port;
    dropSubscriptions();
    const made = [];
    try {
      const offFix = await deps.listen('serial-gps-position', (event) => onHostFix(event?.payload));
      made.push(offFix);
      state.unlistenPosition = offFix;
      const offGone = await deps.listen('serial-gps-disconnected', () => {
        goInactive();
        dropSubscriptions();
        deps.startGeolocation?.();
      });
      made.push(offGone);
      state.unlistenDisconnect = offGone;
      if (!(await isSerialGpsActive())) await connectSerialGps(portName, baud);
      state.active = true;
      log.info?.('[GPS] Serial connected on', portName, baud);
      setStatus(`Connected on ${portName} @ ${baud}`, true);
      deps.stopGeolocation?.();
    } catch (e) {
      log.error?.('[GPS] Serial connect failed:', e);
      for (const off of made) off();
      state.unlistenPosition = null;
      state.unlistenDisconnect = null;
      state.active = false;
      setStatus(String(e?.message ?? e), false);
    }
  }

  async function hostDisconnect() {
    await disconnectSerialGps();
    dropSubscriptions();
    goInactive();
    deps.startGeolocation?.();
  }

  async function webConnect() {
    try {
      const port = await deps.requestPort();
      await port.open({ baudRate: 9600 });
      Object.assign(state, { port, active: true, buf: '', nmeaCount: 0, nmeaRateTs: Date.now() });
      setStatus('Connected', true);
      deps.stopGeolocation?.();
      readLoop(port);
    } catch (e) {
      log.error?.('Serial GPS connect failed:', e);
      setStatus(e?.message || 'Failed', false);
    }
  }

  async function readLoop(port) {
    const decoder = createNmeaDecoder();
    const textStream = new TextDecoderStream();
    const piped = port.readable.pipeTo(textStream.writable).catch(() => {});
    state.reader = textStream.readable.getReader();
    try {
      while (state.active) {
        const { value, done } = await state.reader.read();
        if (done) break;
        state.buf += value;
        const lines = state.buf.split('\n');
        state.buf = lines.pop();
        for (const raw of lines) {
          const line = raw.trim();
          if (!line) continue;
          state.nmeaCount += 1;
          const fix = decoder.decodeLine(line);
          Object.assign(state, { sats: decoder.gga.sats, hdop: decoder.gga.hdop, fixQuality: decoder.gga.fixQuality, altitude: decoder.gga.altitude });
          if (fix) deps.onPosition(toReport(fix));
        }
      }
    } catch (e) {
      if (state.active) {
        log.error?.('Serial GPS read error:', e);
        setStatus('Error: ' + (e?.message ?? e), false);
      }
    } finally {
      try {
        state.reader.releaseLock();
      } catch {
        // already released by a cancel
      }
      await piped;
    }
  }

  async function webDisconnect() {
    state.active = false;
    try {
      await state.reader?.cancel();
    } catch {
      // the stream may already be closed
    }
    try {
      await state.port?.close();
    } catch {
      // the port may already be gone
    }
    goInactive();
    deps.startGeolocation?.();
  }

  return {
    state,
    // One attempt at a time: the start-up connect and its retry, or a tap
    // on a button while either runs, share the attempt under way.
    connect() {
      if (!attempt) {
        attempt = (isDesktopHost() ? hostConnect() : webConnect()).finally(() => {
          attempt = null;
        });
      }
      return attempt;
    },
    disconnect() {
      return isDesktopHost() ? hostDisconnect() : webDisconnect();
    },
    // Inside the host with a saved port: now, and again shortly after (the
    // host's bridge may appear late).
    autoConnect({ retryMs = 500, setTimer = setTimeout } = {}) {
      const tryOnce = () => {
        if (isDesktopHost() && getSavedPort() && !state.active) return this.connect();
        return Promise.resolve();
      };
      const first = tryOnce();
      setTimer(tryOnce, retryMs);
      return first;
    },
  };
}
