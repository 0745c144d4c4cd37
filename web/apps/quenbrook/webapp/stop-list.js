// The sidebar stop list, the stop readout, route notes, the version panel
// and the sidebar's open and closed states.
import { displayIndexOfRecord, formatWaypointLabel, listRows, stopHudText } from '../../../shared/driver-stops.js';
import { versionHistoryItems } from '../../../shared/version-history-view.js';
import { state, $ } from './state.js';
import { closePopup, el, showPopup } from './popups.js';
import { updateMarkerOpacity, view } from './map-view.js';

let onJump = () => {};
export const setJumpHandler = (fn) => {
  onJump = fn;
};

export function renderWaypointList() {
  const list = $('waypoint-list');
  if (state.displayList.length === 0) {
    list.replaceChildren(el('p', 'empty', 'No waypoints loaded'));
    return;
  }
  const rows = listRows({ displayList: state.displayList, cursor: state.currentStopIndex, servicedIds: state.servicedStopIds });
  const nodes = [];
  let currentNode = null;
  for (const row of rows) {
    if (row.arrowBefore) nodes.push(el('div', 'list-arrow', '↓'));
    const item = el('button', ['waypoint-row', ...row.classes].join(' '));
    item.type = 'button';
    item.setAttribute('aria-label', row.ariaLabel);
    const chip = el('span', 'chip', row.chip);
    chip.style.background = row.chipBackground;
    const body = el('span', 'row-body');
    const name = el('span', 'row-name');
    if (row.subtitle || row.title === 'Home') {
      name.append(el('b', '', row.title));
      if (row.subtitle) name.append(' (', row.subtitle, ')');
    } else {
      name.textContent = row.title;
    }
    body.append(name);
    if (row.notes) body.append(el('span', 'row-notes', row.notes));
    item.append(chip, body);
    if (!row.current) item.addEventListener('click', () => confirmJump(row.index));
    if (row.current) currentNode = item;
    nodes.push(item);
  }
  list.replaceChildren(...nodes);
  currentNode?.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
}

// A tap on a stop's marker asks the same as a tap on its row.
export function askJumpToRecord(recordIndex) {
  const index = displayIndexOfRecord(state.waypoints, recordIndex);
  if (index !== null && index !== state.currentStopIndex) confirmJump(index);
}

function confirmJump(index) {
  const stop = state.displayList[index];
  if (!stop) return;
  showPopup(
    (card) => {
      card.append(el('h2', 'popup-title', 'Go to this stop?'), el('p', 'popup-line', formatWaypointLabel(stop) || 'Stop'));
      const buttons = el('div', 'popup-buttons');
      const no = el('button', 'btn', 'BACK');
      const yes = el('button', 'btn primary', 'GO THERE →');
      no.addEventListener('click', closePopup);
      yes.addEventListener('click', () => {
        closePopup();
        onJump(index);
      });
      buttons.append(no, yes);
      card.append(buttons);
    },
    { dismissable: true },
  );
}

export function updateStopHud() {
  const text = stopHudText({ waypoints: state.waypoints, cursor: state.currentStopIndex, routeStarted: state.routeStarted });
  $('nav-stop').textContent = text;
  $('hud-stop').textContent = text;
}

export function refreshStopViews() {
  renderWaypointList();
  updateMarkerOpacity();
  updateStopHud();
}

export function showRouteNotes() {
  showPopup(
    (card) => {
      const title = el('h2', 'popup-title');
      title.append(el('b', '', state.loadedRouteName || 'Route'), ' notes');
      const close = el('button', 'btn primary', 'CLOSE');
      close.addEventListener('click', closePopup);
      const buttons = el('div', 'popup-buttons');
      buttons.append(close);
      card.append(title, el('p', 'popup-notes', state.loadedRouteNotes), buttons);
    },
    { dismissable: true },
  );
}

export function setRouteNotesButton() {
  $('route-notes-btn').hidden = !state.loadedRouteNotes;
}

export function initVersionPanel() {
  $('version-list').replaceChildren(...versionHistoryItems());
  const panel = $('version-panel');
  const toggle = () => (panel.hidden = !panel.hidden);
  document.addEventListener('keydown', (e) => {
    if ((e.key === 'v' || e.key === 'V') && !e.ctrlKey && !e.altKey && !e.metaKey && !e.target.closest?.('input, textarea, [contenteditable]')) toggle();
  });
  // Cab screens have no keyboard: the version badge opens it too.
  $('app-version').addEventListener('click', toggle);
  $('version-close').addEventListener('click', () => (panel.hidden = true));
}

const NARROW = 768;

export function initSidebar() {
  const sidebar = $('sidebar');
  const toggle = () => {
    if (window.innerWidth <= NARROW) {
      sidebar.classList.toggle('mobile-open');
    } else {
      const hidden = document.body.classList.toggle('sidebar-hidden');
      sidebar.classList.toggle('desktop-hidden', hidden);
      setTimeout(() => view.map?.resize(), 320);
    }
  };
  $('sidebar-toggle').addEventListener('click', toggle);
  $('nav-menu-toggle').addEventListener('click', toggle);
  document.addEventListener('click', (e) => {
    if (window.innerWidth > NARROW || !sidebar.classList.contains('mobile-open')) return;
    if (e.target.closest('#sidebar, #sidebar-toggle, #nav-menu-toggle')) return;
    sidebar.classList.remove('mobile-open');
  });
  let wasNarrow = window.innerWidth <= NARROW;
  window.addEventListener('resize', () => {
    const narrow = window.innerWidth <= NARROW;
    if (narrow === wasNarrow) return;
    wasNarrow = narrow;
    if (narrow) {
      document.body.classList.remove('sidebar-hidden');
      sidebar.classList.remove('desktop-hidden');
    } else {
      sidebar.classList.remove('mobile-open');
    }
  });
  $('hud-stops').addEventListener('click', () => document.body.classList.toggle('drive-panel-collapsed'));
}
