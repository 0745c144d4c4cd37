// The arrival popup: what was out at the stop, extra cans (keypad or
// stepper) and a note. It closes only by recording a pickup.
import { EXTRA_CANS_MAX, PICKUP_NOTE_MAX_CHARS, PICKUP_OUTCOME_COLLECTED, PICKUP_OUTCOME_NOTHING_OUT, gallonsPerCan } from '../../../shared/driver-events.js';
import { formatWaypointLabel } from '../../../shared/driver-stops.js';
import { closePopupNow, el, showPopup } from './popups.js';
import { state, $ } from './state.js';

const KEYPAD = [
  ['¼', 0.25],
  ['½', 0.5],
  ['1', 1],
  ['2', 2],
  ['3', 3],
  ['4', 4],
  ['5', 5],
  ['6', 6],
  ['Skip', 0],
];
const FLASH_MS = 1200;
const NUDGE_MS = 350;

function serviceLine(stop) {
  const cans = stop.cartCount;
  const perCan = gallonsPerCan(stop);
  if (!(cans > 0) || !(stop.gallonsPerCart > 0)) return null;
  const freq = stop.frequency ? ` · ${stop.frequency}` : '';
  return `Garbage: ${cans} ${cans === 1 ? 'can' : 'cans'} (${Math.round(cans * perCan)} gal)${freq}`;
}

function curbPhoto(stop) {
  if (!stop.photoUrl) return null;
  const frame = el('div', 'curb-photo');
  const img = Object.assign(document.createElement('img'), { src: stop.photoUrl, loading: 'lazy', alt: `Photo of ${formatWaypointLabel(stop)}` });
  img.addEventListener('error', () => frame.remove(), { once: true });
  img.addEventListener('click', () => {
    const full = el('div', 'photo-full');
    full.append(Object.assign(document.createElement('img'), { src: stop.photoUrl, alt: img.alt }));
    full.addEventListener('click', () => full.remove());
    document.body.appendChild(full);
  });
  frame.append(img);
  return frame;
}

// Keeps the card's top edge under the directions bar as the bar changes.
function followBar(card) {
  const bar = $('directions-bar');
  const place = () => {
    if (!card.isConnected) {
      observer.disconnect();
      window.removeEventListener('resize', place);
      return;
    }
    const top = bar && !bar.hidden ? Math.round(bar.getBoundingClientRect().bottom) + 8 : 8;
    card.style.top = `${top}px`;
    card.style.maxHeight = `calc(100vh - ${top + 8}px)`;
  };
  const observer = new ResizeObserver(place);
  if (bar) observer.observe(bar);
  window.addEventListener('resize', place);
  place();
}

// `onAdvance({ outcome, cans, note })` records the pickup and moves on.
export function showArrivalPopup(stop, onAdvance) {
  closePopupNow();
  state.popupShown = true;
  const card = showPopup((c) => build(c, stop, onAdvance), { className: 'arrival-card' });
  card.parentElement.classList.add('arrival-backdrop');
  followBar(card);
  return card;
}

function build(card, stop, onAdvance) {
  const title = el('h2', 'popup-title');
  title.append('Arrived at ', el('b', '', formatWaypointLabel(stop) || 'stop'));
  const left = el('div', 'arrival-left');
  const photo = curbPhoto(stop);
  if (photo) left.append(photo);
  const line = serviceLine(stop);
  if (line) left.append(el('p', 'service-line', line));
  if (stop.notes) left.append(el('p', 'popup-notes', stop.notes));

  const right = el('div', 'arrival-right');
  const outcomeRow = el('div', 'outcome-row');
  const regular = el('button', 'btn outcome selected', 'Regular ✓');
  const nothing = el('button', 'btn outcome', 'Nothing out');
  outcomeRow.append(regular, nothing);

  const extras = el('div', 'extras');
  const head = el('div', 'extras-head');
  extras.append(head);
  const keypad = el('div', 'keypad');
  const tiles = KEYPAD.map(([label, value]) => {
    const tile = el('button', 'btn key', label);
    tile.dataset.value = String(value);
    keypad.append(tile);
    return tile;
  });
  const more = el('button', 'link-btn', 'More than 6? Type a number');
  const stepper = el('div', 'stepper');
  stepper.hidden = true;
  const minus = el('button', 'btn step', '−');
  const plus = el('button', 'btn step', '+');
  const field = Object.assign(document.createElement('input'), { type: 'number', min: '0', max: String(EXTRA_CANS_MAX), step: '1', value: '0', className: 'step-field' });
  field.setAttribute('aria-label', 'Extra cans');
  stepper.append(minus, field, plus);
  head.append(el('span', 'extras-title', 'Extra cans today'), more);
  extras.append(keypad, stepper);

  const note = Object.assign(document.createElement('input'), { type: 'text', maxLength: PICKUP_NOTE_MAX_CHARS, placeholder: 'Optional note (e.g. wet, contaminated)…', className: 'note-field' });
  note.setAttribute('aria-label', 'Note');
  const advance = el('button', 'btn primary advance locked', 'Next Stop →');
  for (const b of [regular, nothing, ...tiles, more, minus, plus, advance]) b.type = 'button';
  right.append(outcomeRow, extras, note, advance);

  const body = el('div', 'arrival-body');
  if (left.childElementCount) body.append(left);
  body.append(right);
  card.append(title, body);

  let selected = null;
  let advanced = false;
  const unlock = () => advance.classList.remove('locked');
  const lockUnlessChosen = () => advance.classList.toggle('locked', !selected && stepper.hidden);
  const select = (tile) => {
    selected = tile;
    for (const t of tiles) t.classList.toggle('selected', t === tile);
  };
  const closeStepper = () => (stepper.hidden = true);
  const stepperValue = () => {
    const n = Number(field.value);
    return Number.isFinite(n) ? Math.min(EXTRA_CANS_MAX, Math.max(0, n)) : 0;
  };
  const go = () => {
    if (advanced) return;
    advanced = true;
    advance.classList.add('locked');
    const outcome = nothing.classList.contains('selected') ? PICKUP_OUTCOME_NOTHING_OUT : PICKUP_OUTCOME_COLLECTED;
    const cans = !stepper.hidden ? stepperValue() : selected ? Number(selected.dataset.value) : 0;
    onAdvance({ outcome, cans, note: note.value.trim() });
  };

  regular.addEventListener('click', () => {
    regular.classList.add('selected');
    nothing.classList.remove('selected');
    extras.hidden = false;
    lockUnlessChosen();
  });
  nothing.addEventListener('click', () => {
    nothing.classList.add('selected');
    regular.classList.remove('selected');
    select(null);
    closeStepper();
    extras.hidden = true;
    unlock();
    go();
  });
  tiles.forEach((tile) =>
    tile.addEventListener('click', () => {
      select(tile);
      closeStepper();
      unlock();
      if (tile.textContent === 'Skip') go();
    }),
  );
  more.addEventListener('click', () => {
    select(null);
    stepper.hidden = false;
    unlock();
    field.focus();
    field.select();
    advance.scrollIntoView({ block: 'nearest' });
  });
  const stepBy = (d) => {
    field.value = String(Math.min(EXTRA_CANS_MAX, Math.max(0, Math.round(stepperValue()) + d)));
    unlock();
  };
  minus.addEventListener('click', () => stepBy(-1));
  plus.addEventListener('click', () => stepBy(1));
  field.addEventListener('input', unlock);
  advance.addEventListener('click', () => {
    if (!advance.classList.contains('locked')) {
      go();
      return;
    }
    keypad.classList.add('flash');
    advance.classList.add('nudge');
    setTimeout(() => keypad.classList.remove('flash'), FLASH_MS);
    setTimeout(() => advance.classList.remove('nudge'), NUDGE_MS);
  });
}
