// The shared GPS module outside a browser: saved port and baud rate rules,
// and the serial commands with and without the host.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  GPS_BAUD_KEY,
  GPS_PORT_KEY,
  connectSerialGps,
  disconnectSerialGps,
  getSavedBaud,
  getSavedPort,
  isDesktopHost,
  isSerialGpsActive,
  listSerialPorts,
  pickSerialPort,
  samePortName,
  scanSerialPorts,
  setSavedBaud,
  setSavedPort,
} from '../../web/shared/gps.js';
import { installMemoryStorage } from './support/memory-storage.js';

// A stand-in for the host's bridge: answers from `handlers`, records calls.
function installHost(handlers = {}) {
  const calls = [];
  globalThis.hostBridge = {
    core: {
      invoke: async (cmd, args) => {
        calls.push(args === undefined ? [cmd] : [cmd, args]);
        if (!handlers[cmd]) return null;
        return handlers[cmd](args);
      },
    },
  };
  return calls;
}

beforeEach(() => {
  installMemoryStorage();
  delete globalThis.hostBridge;
});

test('storage keys', () => {
  assert.equal(GPS_PORT_KEY, 'quenbrook_gps_port');
  assert.equal(GPS_BAUD_KEY, 'quenbrook_gps_baud');
});

test('saved port: stored, or removed for an empty name', () => {
  assert.equal(getSavedPort(), null);
  setSavedPort('/dev/ttyUSB0');
  assert.equal(getSavedPort(), '/dev/ttyUSB0');
  assert.equal(localStorage.getItem(GPS_PORT_KEY), '/dev/ttyUSB0');
  setSavedPort('');
  assert.equal(getSavedPort(), null);
  setSavedPort('COM3');
  setSavedPort(null);
  assert.equal(localStorage.getItem(GPS_PORT_KEY), null);
});

test('saved baud rate: positive finite stored values, else 9600', () => {
  const cases = [
    [null, 9600],
    ['4800', 4800],
    ['115200', 115200],
    ['0', 9600],
    ['-4800', 9600],
    ['', 9600],
    ['fast', 9600],
    ['Infinity', 9600],
    ['12abc', 9600],
    ['4800.4', 4800],
    ['0.3', 9600],
  ];
  for (const [stored, expected] of cases) {
    if (stored === null) localStorage.removeItem(GPS_BAUD_KEY);
    else localStorage.setItem(GPS_BAUD_KEY, stored);
    assert.equal(getSavedBaud(), expected, `stored ${JSON.stringify(stored)}`);
  }
});

test('setting the baud rate rounds positive finite numbers and removes the key otherwise', () => {
  const cases = [
    [4800, '4800'],
    [38400.4, '38400'],
    [9600.5, '9601'],
    [0, null],
    [-9600, null],
    [NaN, null],
    [Infinity, null],
    [undefined, null],
    ['19200', null],
  ];
  for (const [value, stored] of cases) {
    localStorage.setItem(GPS_BAUD_KEY, '1234');
    setSavedBaud(value);
    assert.equal(localStorage.getItem(GPS_BAUD_KEY), stored, `value ${String(value)}`);
  }
});

test('outside the host: no ports, not active, connect refused, disconnect does nothing', async () => {
  assert.equal(isDesktopHost(), false);
  assert.deepEqual(await listSerialPorts(), []);
  assert.equal(await isSerialGpsActive(), false);
  await assert.rejects(connectSerialGps('/dev/ttyUSB0', 9600), { message: 'Serial GPS requires the desktop app.' });
  await disconnectSerialGps();
  assert.equal(getSavedPort(), null);
});

test('the host is found even when its bridge appears late', () => {
  assert.equal(isDesktopHost(), false);
  installHost();
  assert.equal(isDesktopHost(), true);
});

test('inside the host: listing and activity pass through, failures read as empty and false', async () => {
  const ports = [{ name: '/dev/ttyUSB0', port_type: 'USB (VID:0403 PID:6001)' }];
  installHost({ list_serial_ports: () => ports, is_serial_gps_active: () => true });
  assert.deepEqual(await listSerialPorts(), ports);
  assert.equal(await isSerialGpsActive(), true);
  installHost({
    list_serial_ports: () => Promise.reject('bridge: unknown command list_serial_ports'),
    is_serial_gps_active: () => Promise.reject('boom'),
  });
  assert.deepEqual(await listSerialPorts(), []);
  assert.equal(await isSerialGpsActive(), false);
  installHost({ list_serial_ports: () => null, is_serial_gps_active: () => 0 });
  assert.deepEqual(await listSerialPorts(), []);
  assert.equal(await isSerialGpsActive(), false);
});

test('connect sends the port and baud rate and saves them only after success', async () => {
  const calls = installHost();
  await connectSerialGps('/dev/ttyUSB1', 4800);
  assert.deepEqual(calls, [['connect_serial_gps', { portName: '/dev/ttyUSB1', baudRate: 4800 }]]);
  assert.equal(getSavedPort(), '/dev/ttyUSB1');
  assert.equal(localStorage.getItem(GPS_BAUD_KEY), '4800');
});

test('connect falls back to 9600 for a baud rate that is not a positive number', async () => {
  for (const baud of [undefined, 0, -1, NaN, '4800']) {
    const calls = installHost();
    await connectSerialGps('COM3', baud);
    assert.deepEqual(calls, [['connect_serial_gps', { portName: 'COM3', baudRate: 9600 }]], String(baud));
    assert.equal(getSavedBaud(), 9600);
  }
});

test('a refused connect passes the host text through and saves nothing', async () => {
  setSavedPort('/dev/ttyS0');
  localStorage.setItem(GPS_BAUD_KEY, '4800');
  installHost({ connect_serial_gps: () => Promise.reject('Failed to open /dev/ttyUSB9: No such file or directory') });
  await assert.rejects(connectSerialGps('/dev/ttyUSB9', 9600), (e) => {
    assert.equal(e, 'Failed to open /dev/ttyUSB9: No such file or directory');
    return true;
  });
  assert.equal(getSavedPort(), '/dev/ttyS0');
  assert.equal(localStorage.getItem(GPS_BAUD_KEY), '4800');
});

test('disconnect asks the host and swallows its failure', async () => {
  const calls = installHost({ disconnect_serial_gps: () => Promise.reject('gone') });
  await disconnectSerialGps();
  assert.deepEqual(calls, [['disconnect_serial_gps']]);
});

test('the picker answers without a card for zero or one port', async () => {
  // No document exists here: touching it would throw.
  assert.equal(await pickSerialPort({ ports: [] }), null);
  assert.equal(await pickSerialPort({ ports: [{ name: 'COM4', port_type: '' }] }), 'COM4');
  installHost({ list_serial_ports: () => [{ name: '/dev/ttyACM0', port_type: 'Unknown' }] });
  assert.equal(await pickSerialPort(), '/dev/ttyACM0');
  installHost({ list_serial_ports: () => [] });
  assert.equal(await pickSerialPort({ savedPort: 'COM3' }), null);
});


test('a baud rate that is not whole is sent rounded', async () => {
  const calls = installHost();
  await connectSerialGps('COM3', 4800.6);
  assert.deepEqual(calls, [['connect_serial_gps', { portName: 'COM3', baudRate: 4801 }]]);
  assert.equal(localStorage.getItem(GPS_BAUD_KEY), '4801');
});

test('the scan listing reports why it failed', async () => {
  await assert.rejects(scanSerialPorts(), { message: 'Serial GPS requires the desktop app.' });
  installHost({ list_serial_ports: () => Promise.reject('libserialport: enumeration failed') });
  await assert.rejects(scanSerialPorts(), (e) => e === 'libserialport: enumeration failed');
  installHost({ list_serial_ports: () => [{ name: 'COM3', port_type: '' }] });
  assert.deepEqual(await scanSerialPorts(), [{ name: 'COM3', port_type: '' }]);
});

test('port names: COMn ignores case, device paths do not', () => {
  const cases = [
    ['COM3', 'com3', true],
    [' Com12 ', 'COM12', true],
    ['COM3', 'COM30', false],
    ['/dev/ttyUSB0', '/dev/ttyUSB0', true],
    ['/dev/ttyUSB0', '/dev/ttyusb0', false],
    ['', '', false],
  ];
  for (const [a, b, same] of cases) assert.equal(samePortName(a, b), same, `${a} ${b}`);
});
