// The arrival circles: per-stop contexts, the driver's bias, the circle of
// the current target on the map, the readout in the bar and the sheet that
// explains and adjusts it.
import {
  ARRIVAL_BIAS_KEY,
  ARRIVAL_RADIUS_BIAS_DEFAULT,
  arrivalCircleRing,
  arrivalGeometry,
  arrivalRadiusMeters,
  arrivalRadiusTexts,
  computeArrivalContexts,
  currentTargetRadii,
  nextArrivalBias,
  readArrivalBias,
} from '../../../shared/arrival.js';
import { state, $ } from './state.js';
import { getCachedRouteData } from './route.js';
import { view } from './map-view.js';
import { el } from './popups.js';

const SHEET_HIDE_MS = 280;

function storedBias() {
  try {
    return readArrivalBias(localStorage.getItem(ARRIVAL_BIAS_KEY));
  } catch {
    return ARRIVAL_RADIUS_BIAS_DEFAULT;
  }
}

let bias = storedBias();
let contexts = new Map();
// What the contexts were computed from; a new stop list or line recomputes.
let basis = { waypoints: null, line: null };

export function recomputeArrivalContexts() {
  const line = arrivalGeometry(state.routeData, getCachedRouteData());
  contexts = computeArrivalContexts(state.waypoints, line);
  basis = { waypoints: state.waypoints, line: state.routeData ?? line };
}

function freshContexts() {
  if (basis.waypoints !== state.waypoints || (state.routeData && basis.line !== state.routeData)) recomputeArrivalContexts();
  return contexts;
}

export const getEffectiveArrivalRadiusMeters = (stop) => arrivalRadiusMeters(stop, freshContexts(), bias);
export const getCurrentTargetRadii = () =>
  currentTargetRadii({ displayList: state.displayList, cursor: state.currentStopIndex, contexts: freshContexts(), bias });

export function setArrivalRadiusBias(requested, { persist = true, redraw = true } = {}) {
  const next = nextArrivalBias(bias, requested);
  if (next === null) return;
  bias = next;
  if (persist) {
    try {
      localStorage.setItem(ARRIVAL_BIAS_KEY, String(bias));
    } catch {
      // kept for this page only
    }
  }
  if (redraw) updateArrivalRadiusVisual();
}

let sheet = null; // { root, headline, target, breakdown, biasLabel, slider, reset }
let hideTimer = null;

function paintSheet(texts) {
  if (!sheet || sheet.root.hidden) return;
  sheet.headline.textContent = texts.headline;
  sheet.target.textContent = texts.target;
  sheet.breakdown.textContent = texts.breakdown;
  sheet.biasLabel.textContent = texts.biasLabel;
  sheet.slider.value = String(texts.sliderValue);
  sheet.reset.disabled = texts.resetDisabled;
}

export function updateArrivalRadiusVisual() {
  const info = state.routeStarted ? getCurrentTargetRadii() : null;
  if (view.loaded) {
    const features =
      info && Number.isFinite(info.stop.lat) && Number.isFinite(info.stop.lon)
        ? [{ type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates: [arrivalCircleRing(info.stop.lat, info.stop.lon, info.staticRadius)] } }]
        : [];
    view.map.getSource('arrival-radius')?.setData({ type: 'FeatureCollection', features });
  }
  const texts = arrivalRadiusTexts(info, bias);
  const readout = $('nav-arrive');
  readout.textContent = texts.readout;
  readout.classList.toggle('has-bias', texts.hasBias);
  paintSheet(texts);
}

function buildSheet() {
  const root = $('arrival-radius-sheet');
  const headline = el('div', 'sheet-headline');
  const target = el('div', 'sheet-target');
  const breakdown = el('div', 'sheet-breakdown');
  const biasLabel = el('div', 'sheet-bias');
  const slider = Object.assign(document.createElement('input'), { type: 'range', min: '50', max: '200', step: '5', className: 'sheet-slider' });
  slider.setAttribute('aria-label', 'Arrival radius bias');
  slider.addEventListener('input', () => setArrivalRadiusBias(Number(slider.value) / 100));
  const scale = el('div', 'sheet-scale');
  scale.append(el('span', '', 'tighter'), el('span', '', 'looser'));
  const reset = el('button', 'btn', 'Reset to auto');
  reset.type = 'button';
  reset.addEventListener('click', () => setArrivalRadiusBias(ARRIVAL_RADIUS_BIAS_DEFAULT));
  const close = el('button', 'btn primary', 'Close');
  close.type = 'button';
  close.addEventListener('click', closeSheet);
  const buttons = el('div', 'popup-buttons');
  buttons.append(reset, close);
  const help = el(
    'p',
    'sheet-help',
    'The automatic radius adapts to how close stops are to each other, how far a stop sits from the road (long driveways) and current speed. The bias scales it: a bigger radius opens the arrival popup earlier.',
  );
  root.replaceChildren(headline, target, breakdown, biasLabel, slider, scale, buttons, help);
  sheet = { root, headline, target, breakdown, biasLabel, slider, reset };
}

function openSheet() {
  if (!sheet) buildSheet();
  clearTimeout(hideTimer);
  sheet.root.hidden = false;
  updateArrivalRadiusVisual();
  requestAnimationFrame(() => sheet.root.classList.add('open'));
}

function closeSheet() {
  if (!sheet) return;
  sheet.root.classList.remove('open');
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => (sheet.root.hidden = true), SHEET_HIDE_MS);
}

export function initArrivalRadius() {
  $('nav-arrive').addEventListener('click', () => (sheet && !sheet.root.hidden && sheet.root.classList.contains('open') ? closeSheet() : openSheet()));
  document.addEventListener('quenbrook-map-loaded', updateArrivalRadiusVisual);
}
