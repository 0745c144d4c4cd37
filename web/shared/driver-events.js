// Pickup events: what the driver confirmed at a stop, as the row written
// to the cloud (or queued on the device). The row carries its own id so a
// write retried after a lost answer is recognised as the same pickup.
import { makeDeviceId } from './device-id.js';

export const PICKUP_OUTCOME_COLLECTED = 'collected';
export const PICKUP_OUTCOME_NOTHING_OUT = 'nothing_out';
export const DEFAULT_GALLONS_PER_CAN = 30;
export const EXTRA_CANS_MAX = 9999;
export const EXTRA_GALLONS_MAX = 9999;
export const PICKUP_NOTE_MAX_CHARS = 240;

const QUARTER_GLYPHS = ['', '¼', '½', '¾'];
const present = (v) => v !== null && v !== undefined && v !== '';
const firstPresent = (...values) => values.find(present) ?? null;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Extra cans in quarter steps within 0 … 9999; anything not a number is 0.
export function clampExtraCans(value) {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 0;
  return clamp(Math.round(n * 4) / 4, 0, EXTRA_CANS_MAX);
}

export function formatExtraCansLabel(value) {
  const quarters = Math.round(clampExtraCans(value) * 4);
  const whole = Math.floor(quarters / 4);
  const glyph = QUARTER_GLYPHS[quarters % 4];
  if (whole === 0) return glyph || '0';
  return `${whole}${glyph}`;
}

export function gallonsPerCan(stop) {
  const g = stop?.gallonsPerCart;
  return typeof g === 'number' && Number.isFinite(g) && g > 0 ? g : DEFAULT_GALLONS_PER_CAN;
}

// The note as plain text: trimmed and cut to the field's length without
// splitting a character.
export function cleanPickupNote(note) {
  if (typeof note !== 'string') return '';
  const chars = Array.from(note.trim());
  return chars.length > PICKUP_NOTE_MAX_CHARS ? chars.slice(0, PICKUP_NOTE_MAX_CHARS).join('').trimEnd() : chars.join('');
}

export function buildPickupEventPayload({ waypoint, cans, note, outcome, identity = {}, id = makeDeviceId() }) {
  const pickupOutcome = outcome === PICKUP_OUTCOME_NOTHING_OUT ? PICKUP_OUTCOME_NOTHING_OUT : PICKUP_OUTCOME_COLLECTED;
  const extraCans = pickupOutcome === PICKUP_OUTCOME_NOTHING_OUT ? 0 : clampExtraCans(cans);
  return {
    id,
    route_number: Number.isInteger(identity.route_number) ? identity.route_number : null,
    published_waypoint_id: firstPresent(waypoint?.id),
    waypoint_id: firstPresent(waypoint?.waypointId, waypoint?.source_waypoint_id, waypoint?.waypoint_id),
    customer_id: firstPresent(waypoint?.customerId, waypoint?.customer_id, waypoint?.client_id),
    driver_id: firstPresent(identity.driver_id),
    truck_id: firstPresent(identity.truck_id),
    session_id: firstPresent(identity.sessionId),
    pickup_outcome: pickupOutcome,
    extra_cans: extraCans,
    extra_gallons: clamp(Math.round(extraCans * gallonsPerCan(waypoint)), 0, EXTRA_GALLONS_MAX),
    note: cleanPickupNote(note),
    recorded_at: identity.recordedAt ?? new Date().toISOString(),
  };
}
