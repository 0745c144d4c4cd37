// The replay control under a trail map: a range over the trail's time, a
// Play/Pause button and a label; the driven part is redrawn as a solid line
// with a playhead marker. Only the replay layers are redrawn.
import * as L from '../shared/vendor/leaflet.js';
import {
  PATH_SCRUB_RANGE_MAX, normalizeScrubFixes, scrubTimeWindow, scrubPrefix, playheadFromRange, rangeFromPlayhead,
} from '../shared/path-scrubber.js';
import { replayWallMs, formatTime } from './reports-model.js';

const TICK_MS = 100;

// Returns null (and shows nothing) for a trail without two timed fixes.
export function mountPathScrubber(container, map, fixes, { color }) {
  const normalized = normalizeScrubFixes(fixes);
  const window = scrubTimeWindow(normalized);
  if (normalized.length < 2 || !window) return null;

  const box = document.createElement('div');
  box.className = 'scrubber';
  box.innerHTML = '<button type="button" class="btn scrub-play">Play</button>'
    + `<input type="range" class="scrub-range" min="0" max="${PATH_SCRUB_RANGE_MAX}" step="1" value="${PATH_SCRUB_RANGE_MAX}" aria-label="Replay position">`
    + '<span class="scrub-label muted"></span>';
  container.replaceChildren(box);
  const play = box.querySelector('.scrub-play');
  const range = box.querySelector('.scrub-range');
  const label = box.querySelector('.scrub-label');
  const layers = L.layerGroup().addTo(map);
  let timer = null;
  let playhead = window.end;

  function draw(ms) {
    playhead = ms;
    layers.clearLayers();
    const prefix = scrubPrefix(normalized, ms);
    if (prefix.length >= 2) {
      L.polyline(prefix.map((f) => [f.lat, f.lon]), { color, weight: 5, opacity: 0.95 }).addTo(layers);
    }
    const at = prefix.length ? prefix[prefix.length - 1] : normalized[0];
    L.circleMarker([at.lat, at.lon], { radius: 8, color: '#0f172a', weight: 2, fillColor: '#fbbf24', fillOpacity: 1 })
      .bindPopup(`Playhead: ${formatTime(ms)}`).addTo(layers);
    label.textContent = `${formatTime(new Date(ms).toISOString())} · ${prefix.length}/${normalized.length} fixes`;
    range.value = String(rangeFromPlayhead(ms, PATH_SCRUB_RANGE_MAX, window));
  }

  function stop() {
    clearInterval(timer);
    timer = null;
    play.textContent = 'Play';
  }

  function start() {
    const from = playhead >= window.end ? window.start : playhead;
    const step = window.duration / (replayWallMs(window.duration) / TICK_MS);
    draw(from);
    play.textContent = 'Pause';
    timer = setInterval(() => {
      const next = playhead + step;
      if (next >= window.end) {
        draw(window.end);
        stop();
      } else {
        draw(next);
      }
    }, TICK_MS);
  }

  range.addEventListener('input', () => {
    stop();
    draw(playheadFromRange(Number(range.value), PATH_SCRUB_RANGE_MAX, window));
  });
  play.addEventListener('click', () => (timer ? stop() : start()));
  draw(window.end);

  return {
    destroy() {
      stop();
      layers.remove();
      box.remove();
    },
  };
}
