// Ids for rows made on the device (runs, fixes, pickups). Made before the
// first write attempt and kept with the queued row, so a retried write of
// the same row carries the same id and the cloud can tell it is a repeat.

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

// A version-4 uuid from the cryptographic generator, or one of the same
// shape from `random` where the platform has none.
export function makeDeviceId({ crypto = globalThis.crypto, random = Math.random } = {}) {
  if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  if (typeof crypto?.getRandomValues === 'function') crypto.getRandomValues(bytes);
  else for (let i = 0; i < 16; i += 1) bytes[i] = Math.floor(random() * 256) & 0xff;
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const h = hex(bytes);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
