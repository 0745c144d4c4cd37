// The driver app's serial source through the host: one connect attempt at
// a time, the truck's port matched against the host's listing, and the
// host's events turned into position reports.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { GPS_BAUD_KEY, setSavedPort } from '../../web/shared/gps.js';
import { createSerialSource } from '../../web/shared/serial-source.js';
import { installMemoryStorage } from './support/memory-storage.js';

// A host with listeners per event and a connection that stays up once made.
function installHost({ ports = [], listDelayMs = 0, connectError = null } = {}) {
  const host = { calls: [], listeners: new Map(), active: false };
  host.emit = (name, payload) => {
    for (const fn of [...(host.listeners.get(name) ?? [])]) fn({ event: name, payload });
  };
  host.count = (name) => host.listeners.get(name)?.size ?? 0;
  globalThis.hostBridge = {
    core: {
      invoke: async (cmd, args) => {
        host.calls.push(args === undefined ? [cmd] : [cmd, args]);
        if (cmd === 'list_serial_ports') {
          await sleep(listDelayMs);
          return ports;
        }
        if (cmd === 'is_serial_gps_active') return host.active;
        if (cmd === 'connect_serial_gps') {
          if (connectError) throw connectError;
          host.active = true;
        }
        if (cmd === 'disconnect_serial_gps') host.active = false;
        return null;
      },
    },
    event: {
      listen: async (name, fn) => {
        if (!host.listeners.has(name)) host.listeners.set(name, new Set());
        host.listeners.get(name).add(fn);
        return () => host.listeners.get(name).delete(fn);
      },
    },
  };
  return host;
}

function makeSource() {
  const seen = { positions: [], statuses: [], geo: [] };
  const source = createSerialSource({
    listen: (name, fn) => globalThis.hostBridge.event.listen(name, fn),
    onPosition: (r) => seen.positions.push(r),
    onStatus: (text, good) => seen.statuses.push([text, good]),
    startGeolocation: () => seen.geo.push('start'),
    stopGeolocation: () => seen.geo.push('stop'),
    log: { info() {}, error() {} },
  });
  return { source, seen };
}

const commands = (host) => host.calls.map(([cmd]) => cmd);

beforeEach(() => {
  installMemoryStorage();
  delete globalThis.hostBridge;
});

test('a slow port listing: the start-up connect and its retry make one attempt that ends connected', async () => {
  setSavedPort('/dev/ttyUSB0');
  const host = installHost({ ports: [{ name: '/dev/ttyUSB0', port_type: 'USB' }], listDelayMs: 160 });
  const { source, seen } = makeSource();
  await source.autoConnect({ retryMs: 100 });
  await sleep(150);
  assert.deepEqual(commands(host), ['is_serial_gps_active', 'list_serial_ports', 'is_serial_gps_active', 'connect_serial_gps']);
  assert.equal(source.state.active, true);
  assert.equal(host.count('serial-gps-position'), 1);
  assert.equal(host.count('serial-gps-disconnected'), 1);
  assert.deepEqual(seen.geo, ['stop']);
  assert.deepEqual(seen.statuses.at(-1), ['Connected on /dev/ttyUSB0 @ 9600', true]);
  host.emit('serial-gps-position', { lat: 48.4, lon: 15.6, speed_mps: 3, heading: 90, accuracy: 4, altitude: null, sats: 8, hdop: 1, fix_quality: 1 });
  assert.equal(seen.positions.length, 1, 'each fix reaches the handler once');
});

test('the saved port is matched against the listing; a missing port is not connected', async () => {
  const cases = [
    { saved: 'com3', ports: [{ name: 'COM3' }], connectedAs: 'COM3' },
    { saved: 'COM3', ports: [{ name: 'COM4' }], status: 'COM3 not detected (admin-configured)' },
    { saved: '/dev/ttyusb0', ports: [{ name: '/dev/ttyUSB0' }], status: '/dev/ttyusb0 not detected (admin-configured)' },
    { saved: '/dev/ttyUSB0', ports: [], connectedAs: '/dev/ttyUSB0' },
  ];
  for (const c of cases) {
    installMemoryStorage();
    setSavedPort(c.saved);
    localStorage.setItem(GPS_BAUD_KEY, '4800.4');
    const host = installHost({ ports: c.ports });
    const { source, seen } = makeSource();
    await source.connect();
    const connect = host.calls.find(([cmd]) => cmd === 'connect_serial_gps');
    if (c.connectedAs) {
      assert.deepEqual(connect?.[1], { portName: c.connectedAs, baudRate: 4800 }, c.saved);
    } else {
      assert.equal(connect, undefined, c.saved);
      assert.deepEqual(seen.statuses.at(-1), [c.status, false]);
    }
  }
});

test('no saved port: a status and no serial command at all', async () => {
  const host = installHost();
  const { source, seen } = makeSource();
  await source.connect();
  assert.deepEqual(host.calls, []);
  assert.deepEqual(seen.statuses.at(-1), ['No port configured (set in Admin → Trucks)', false]);
});

test('a refused connect shows the host text and leaves no listener', async () => {
  setSavedPort('/dev/ttyUSB9');
  const host = installHost({ connectError: 'Failed to open /dev/ttyUSB9: Permission denied' });
  const { source, seen } = makeSource();
  await source.connect();
  assert.equal(source.state.active, false);
  assert.equal(host.count('serial-gps-position'), 0);
  assert.deepEqual(seen.statuses.at(-1), ['Failed to open /dev/ttyUSB9: Permission denied', false]);
});

test('an unplug returns to geolocation; a reconnect delivers every fix once; missing GGA values keep the last', async () => {
  setSavedPort('/dev/ttyUSB0');
  const host = installHost();
  const { source, seen } = makeSource();
  await source.connect();
  host.emit('serial-gps-position', { lat: 1, lon: 2, sats: 8, hdop: 1.2 });
  host.active = false;
  host.emit('serial-gps-disconnected', null);
  assert.equal(source.state.active, false);
  assert.deepEqual(seen.geo, ['stop', 'start']);
  assert.deepEqual(seen.statuses.at(-1), ['Disconnected', false]);
  await source.connect();
  host.emit('serial-gps-position', { lat: 1, lon: 2, sats: null, hdop: null });
  assert.equal(seen.positions.length, 2);
  assert.deepEqual([source.state.sats, source.state.hdop], [8, 1.2]);
  assert.deepEqual(seen.positions[1], { latitude: 1, longitude: 2, speed: null, heading: null, accuracy: undefined, altitude: null });
});

test('a receiver the host already reads is adopted even when the listing lacks its port', async () => {
  setSavedPort('/dev/pts/7');
  const host = installHost({ ports: [{ name: '/dev/ttyS0' }] });
  host.active = true;
  const { source, seen } = makeSource();
  await source.connect();
  assert.deepEqual(commands(host), ['is_serial_gps_active', 'is_serial_gps_active']);
  assert.equal(host.count('serial-gps-position'), 1);
  assert.deepEqual(seen.statuses.at(-1), ['Connected on /dev/pts/7 @ 9600', true]);
});
