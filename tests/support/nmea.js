// NMEA sentences for tests: the XOR checksum between "$" and "*".
export function withChecksum(body) {
  let sum = 0;
  for (const ch of body) sum ^= ch.charCodeAt(0);
  return `$${body}*${sum.toString(16).toUpperCase().padStart(2, '0')}`;
}
