// The page's NMEA decoder reads the same lines as the host's decoder: these
// are the host decoder's own cases, with the same answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createNmeaDecoder, nmeaToDecimal, parseNumber, parseUnsigned, verifyChecksum } from '../../web/shared/nmea.js';
import { withChecksum } from '../support/nmea.js';

const RMC = '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A';
const GGA = '$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47';
const sum = (body) => withChecksum(body.slice(1));
const decodeOne = (line) => createNmeaDecoder().decodeLine(line);
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} vs ${b}`);

test('an RMC before any GGA: default accuracy, nulls, and the nine keys in order', () => {
  const p = decodeOne(RMC);
  near(p.lat, 48.1173, 'lat');
  near(p.lon, 11.5166666667, 'lon');
  near(p.speed_mps, 11.5235456, 'speed');
  assert.equal(p.heading, 84.4);
  assert.equal(p.accuracy, 10);
  assert.deepEqual([p.altitude, p.sats, p.hdop, p.fix_quality], [null, null, null, null]);
  assert.deepEqual(Object.keys(p), ['lat', 'lon', 'speed_mps', 'heading', 'accuracy', 'altitude', 'sats', 'hdop', 'fix_quality']);
});

test('GGA values carry into later fixes; an empty HDOP means default accuracy; a short GGA changes nothing', () => {
  const d = createNmeaDecoder();
  assert.equal(d.decodeLine(GGA), null);
  for (let i = 0; i < 2; i += 1) {
    const p = d.decodeLine(RMC);
    assert.deepEqual([p.fix_quality, p.sats, p.hdop, p.altitude, p.accuracy], [1, 8, 0.9, 545.4, 3.6]);
  }
  d.decodeLine(sum('$GPGGA,123520,4807.038,N,01131.000,E,2,09,1.5'));
  assert.equal(d.decodeLine(RMC).sats, 8, 'short GGA ignored');
  d.decodeLine(sum('$GPGGA,123520,4807.038,N,01131.000,E,1,07,,545.0,M,46.9,M,,'));
  const p = d.decodeLine(RMC);
  assert.deepEqual([p.accuracy, p.hdop, p.sats], [10, null, 7]);
});

test('which lines make a fix', () => {
  const noSum = RMC.slice(0, RMC.indexOf('*'));
  const cases = [
    ['example', RMC, true],
    ['wrong checksum', noSum + '*6B', false],
    ['no checksum at all', noSum, true],
    ['lower-case checksum', noSum + '*6a', true],
    ['checksum with leading zero and plus', noSum + '*+006A', true],
    ['checksum padded with blanks', noSum + '* 6A ', true],
    ['empty checksum', noSum + '*', false],
    ['checksum too large', noSum + '*16A', false],
    ['carriage return and line feed', RMC + '\r\n', true],
    ['surrounding blanks', '  ' + RMC + ' \t', true],
    ['GN talker', sum('$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W'), true],
    ['no talker', sum('$RMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W'), true],
    ['status V', sum('$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W'), false],
    ['status lower-case a', sum('$GPRMC,123519,a,4807.038,N,01131.000,E,022.4,084.4,230394,,'), false],
    ['eight fields', sum('$GPRMC,123519,A,4807.038,N,01131.000,E,022.4'), false],
    ['exactly nine fields', sum('$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4'), true],
    ['dot at position 2', sum('$GPRMC,123519,A,07.5,N,01131.000,E,022.4,084.4,230394,,'), false],
    ['empty hemisphere', sum('$GPRMC,123519,A,4807.038,,01131.000,E,022.4,084.4,230394,,'), false],
    ['empty longitude', sum('$GPRMC,123519,A,4807.038,N,,E,022.4,084.4,230394,,'), false],
    ['no dollar', RMC.slice(1), false],
    ['only a dollar', '$', false],
    ['blank line', ' \r\n', false],
    ['other sentence', sum('$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1'), false],
    ['address shorter than a type', sum('$C,123519,A,4807.038,N,01131.000,E,022.4,084.4'), false],
  ];
  for (const [name, line, fix] of cases) assert.equal(decodeOne(line) !== null, fix, name);
  // A non-ASCII address end, summed over its UTF-8 bytes as the host sums them.
  const bytes = Buffer.from('GPRMé,123519,A,4807.038,N,01131.000,E,1,1', 'utf8');
  let x = 0;
  for (const b of bytes) x ^= b;
  assert.equal(decodeOne(`$GPRMé,123519,A,4807.038,N,01131.000,E,1,1*${x.toString(16).toUpperCase().padStart(2, '0')}`), null);
});

test('empty speed and course are null but the fix stands; S and W negate', () => {
  const p = decodeOne(sum('$GPRMC,123519,A,4807.038,S,01131.000,W,,,230394,,'));
  assert.deepEqual([p.speed_mps, p.heading], [null, null]);
  near(p.lat, -48.1173, 'lat');
  near(p.lon, -11.5166666667, 'lon');
});

test('checksum rules', () => {
  const cases = [[RMC, true], [GGA, true], ['$GPGGA,1*00', false], ['$*00', true], ['$*', true], ['$*zz', true], ['$A*zz', false], ['$A*41', true], ['$A*41*41', false]];
  for (const [line, ok] of cases) assert.equal(verifyChecksum(line), ok, line);
});

test('coordinates and number forms', () => {
  const coords = [
    ['4807.038', 'N', 48.1173], ['4807.038', 'S', -48.1173], ['4807.038', 's', 48.1173],
    ['01131.000', 'W', -11.516666666666667], ['01131.000', 'WW', 11.516666666666667], ['123.4', 'N', 1.39],
    ['07.5', 'N', null], ['.5', 'N', null], ['4807', 'N', null], ['', 'N', null], ['4807.038', '', null],
    ['48x7.038', 'N', null], ['-4807.038', 'N', -48 + 7.038 / 60],
  ];
  for (const [value, hemi, expected] of coords) {
    const got = nmeaToDecimal(value, hemi);
    if (expected === null) assert.equal(got, null, `${value} ${hemi}`);
    else near(got, expected, `${value} ${hemi}`);
  }
  assert.deepEqual(['08', '+12', '4294967295'].map(parseUnsigned), [8, 12, 4294967295]);
  for (const bad of ['', '+', '-1', '4294967296', '99999999999999999999', '1.0', ' 1', '0x1']) assert.equal(parseUnsigned(bad), null, bad);
  assert.deepEqual(['545.4', '-1.5e2', '+.5', '5.'].map(parseNumber), [545.4, -150, 0.5, 5]);
  for (const bad of ['', '.', '-', '1e', 'inf', 'nan', '1,0', '1e999', ' 1', '0x10', 'Infinity']) assert.equal(parseNumber(bad), null, bad);
});
