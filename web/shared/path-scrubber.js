// Time index of a GPS trail for the replay control: which fixes have been
// driven by a playhead time, and the mapping between the playhead and the
// range input. Pure; the control itself belongs to the page that mounts it.

import { parseTimeMs } from './reporting.js';

export const PATH_SCRUB_RANGE_MAX = 1000;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Fixes with finite coordinates and a usable time, each with its time as
// `ms`, in time order.
export function normalizeScrubFixes(fixes) {
  const out = [];
  for (const fix of Array.isArray(fixes) ? fixes : []) {
    if (!Number.isFinite(fix?.lat) || !Number.isFinite(fix?.lon)) continue;
    const ms = parseTimeMs(fix.recorded_at);
    if (Number.isNaN(ms)) continue;
    out.push({ ...fix, ms });
  }
  return out.sort((a, b) => a.ms - b.ms);
}

// Takes a normalised list.
export function scrubTimeWindow(fixes) {
  if (!Array.isArray(fixes) || fixes.length === 0) return null;
  const start = fixes[0].ms;
  const end = fixes[fixes.length - 1].ms;
  return { start, end, duration: Math.max(0, end - start) };
}

// The fixes at or before the playhead, from a normalised list; binary search
// keeps dragging smooth on long trails.
export function scrubPrefix(fixes, playheadMs) {
  if (!Array.isArray(fixes) || fixes.length === 0) return [];
  if (typeof playheadMs !== 'number' || Number.isNaN(playheadMs)) return [];
  let lo = 0;
  let hi = fixes.length - 1;
  let last = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (fixes[mid].ms <= playheadMs) {
      last = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return fixes.slice(0, last + 1);
}

export function playheadFromRange(value, max, window) {
  if (!window) return null;
  if (!window.duration || !max) return window.end;
  return window.start + (clamp(Number(value), 0, max) / max) * window.duration;
}

export function rangeFromPlayhead(playheadMs, max, window) {
  if (!window || !window.duration || !max) return max ?? 0;
  return Math.round(clamp((playheadMs - window.start) / window.duration, 0, 1) * max);
}
