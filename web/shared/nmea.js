// NMEA decoding in the page, for a receiver read through Web Serial. It
// reads the same lines the same way as the host's decoder: RMC gives a
// position, GGA carries satellites, HDOP and altitude into later fixes.

export const KNOTS_TO_MPS = 0.514444;
export const HDOP_TO_METRES = 4;
export const DEFAULT_ACCURACY_M = 10;

const SPACE = /^[ \t\n\v\f\r]+|[ \t\n\v\f\r]+$/g;
const trimSpace = (text) => text.replace(SPACE, '');

// Optional "+", decimal digits, at most 2^32 - 1.
export function parseUnsigned(text) {
  if (!/^\+?[0-9]+$/.test(text)) return null;
  const n = Number(text);
  return n <= 4294967295 ? n : null;
}

// Optional sign, digits with an optional fraction, optional exponent.
export function parseNumber(text) {
  if (!/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/.test(text)) return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

// Optional "+", hex digits fitting 8 bits; anything else reads as 0.
function expectedChecksum(text) {
  let t = trimSpace(text);
  if (t.startsWith('+')) t = t.slice(1);
  if (!/^[0-9a-fA-F]*$/.test(t)) return 0;
  let value = 0;
  for (const c of t) {
    value = value * 16 + parseInt(c, 16);
    if (value > 0xff) return 0;
  }
  return value;
}

export function verifyChecksum(sentence) {
  const star = sentence.indexOf('*');
  if (star < 0) return true;
  let sum = 0;
  for (let i = 1; i < star; i += 1) sum ^= sentence.charCodeAt(i) & 0xff;
  return sum === expectedChecksum(sentence.slice(star + 1));
}

export function nmeaToDecimal(value, hemisphere) {
  if (!value || !hemisphere) return null;
  const dot = value.indexOf('.');
  if (dot <= 2) return null;
  const degrees = parseNumber(value.slice(0, dot - 2));
  const minutes = parseNumber(value.slice(dot - 2));
  if (degrees === null || minutes === null) return null;
  const result = degrees + minutes / 60;
  return hemisphere === 'S' || hemisphere === 'W' ? -result : result;
}

const UTF8 = new TextEncoder();

// Keeps the last GGA values; decodeLine answers a position for a good RMC.
export function createNmeaDecoder() {
  let gga = { fixQuality: null, sats: null, hdop: null, altitude: null };
  return {
    get gga() {
      return gga;
    },
    decodeLine(raw) {
      // Web Serial text is UTF-8 decoded; the host sums bytes, so the
      // checksum is taken over the line's UTF-8 bytes as one-byte codes.
      const line = trimSpace(String.fromCharCode(...UTF8.encode(String(raw))));
      if (!line.startsWith('$') || !verifyChecksum(line)) return null;
      const star = line.indexOf('*');
      const fields = (star < 0 ? line : line.slice(0, star)).split(',');
      const address = fields[0];
      if (address.endsWith('GGA')) {
        if (fields.length >= 10) {
          gga = { fixQuality: parseUnsigned(fields[6]), sats: parseUnsigned(fields[7]), hdop: parseNumber(fields[8]), altitude: parseNumber(fields[9]) };
        }
        return null;
      }
      if (!address.endsWith('RMC') || fields.length < 9 || fields[2] !== 'A') return null;
      const lat = nmeaToDecimal(fields[3], fields[4]);
      const lon = nmeaToDecimal(fields[5], fields[6]);
      if (lat === null || lon === null) return null;
      const knots = parseNumber(fields[7]);
      return {
        lat,
        lon,
        speed_mps: knots === null ? null : knots * KNOTS_TO_MPS,
        heading: parseNumber(fields[8]),
        accuracy: gga.hdop !== null ? gga.hdop * HDOP_TO_METRES : DEFAULT_ACCURACY_M,
        altitude: gga.altitude,
        sats: gga.sats,
        hdop: gga.hdop,
        fix_quality: gga.fixQuality,
      };
    },
  };
}
