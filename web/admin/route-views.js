// Markup of the route list and the route editor. Every value from data goes
// through escapeHtml; the controller wires events by data-action.
import { escapeHtml as h } from '../shared/html.js';
import { WEEKDAY_CODES } from '../shared/scheduling.js';
import { weekdayHint, HOME_COLOR, MONTH_NAMES } from './routes-model.js';

// Home and add rows have no handle or "#": spacers keep their chips in the stops' column.
const LEAD = '<span class="handle-spacer"></span><span class="hash-spacer"></span>';

const subtitle = (parts) => parts
  .map((p) => `<span class="${p.alert ? 'alert' : ''}">${h(p.text)}</span>`)
  .join('<span class="sep"> · </span>');

// `syncHtml(number)` gives each row's sync area (markup of its own module).
export function routeListHtml(rows, syncHtml = () => '') {
  const items = rows.map((r) => `
    <div class="route-row" data-action="open" data-route="${h(r.number)}">
      <span class="chip num">${h(r.number)}</span>
      <div class="route-text">
        <div class="route-name">${h(r.name)}</div>
        <div class="route-sub">${subtitle(r.subtitle)}</div>
      </div>
      <div class="sync-area" data-action="sync-area" data-route="${h(r.number)}">${syncHtml(r.number)}</div>
      <div class="row-actions">
        <button type="button" class="btn small" data-action="simulate" data-route="${h(r.number)}">SIMULATE</button>
        <button type="button" class="btn small" data-action="capture" data-route="${h(r.number)}">CAPTURE</button>
        <button type="button" class="btn small" data-action="duplicate" data-route="${h(r.number)}">DUPLICATE</button>
        <button type="button" class="btn small primary" data-action="open" data-route="${h(r.number)}">EDIT</button>
      </div>
    </div>`).join('');
  return `<div class="route-list">${items}
    <div class="route-row create" data-action="create-route">
      <span class="chip num plus">+</span>
      <div class="route-text"><div class="route-name">Create New Route</div></div>
    </div></div>`;
}

function chipHtml(stop) {
  if (stop.transform) {
    return `<span class="move-chips" title="Moved from ${h(stop.transform.from)} to ${h(stop.transform.to)}">`
      + `<span class="chip old">${h(stop.transform.from)}</span><span class="arrow">→</span>`
      + `<span class="chip" style="background:${h(stop.background)}">${h(stop.transform.to)}</span></span>`;
  }
  if (stop.number === null) return '<span class="chip inactive">–</span>';
  return `<span class="chip" style="background:${h(stop.background)}">${h(stop.number)}</span>`;
}

function monthSelect(stop, which, value) {
  const options = MONTH_NAMES.map((m, i) =>
    `<option value="${i + 1}"${i + 1 === Number(value) ? ' selected' : ''}>${m}</option>`).join('');
  return `<select class="season-month" data-wp="${h(stop.id)}" data-which="${which}"
    aria-label="${which === 'start' ? 'Season starts' : 'Season ends'}">${options}</select>`;
}

// "Needs geocode", "Inactive", "Seasonal" (with its months while on).
function togglesHtml(stop) {
  const toggle = (key, text, on) => `<button type="button" class="toggle${on ? ' on' : ''}" data-action="toggle"
    data-toggle="${key}" data-wp="${h(stop.id)}" aria-pressed="${on}">${text}</button>`;
  const months = stop.season
    ? `<span class="season-months">${monthSelect(stop, 'start', stop.season.start)}<span class="muted">–</span>${monthSelect(stop, 'end', stop.season.end)}</span>`
    : '';
  return `<div class="stop-toggles">${toggle('geocode', 'Needs geocode', stop.needsGeocode)}${toggle('inactive', 'Inactive', stop.inactive)}`
    + `${toggle('seasonal', 'Seasonal', !!stop.season)}${months}</div>`;
}

function stopRowHtml(stop) {
  const badges = stop.badges.map((b) => `<span class="badge${b.dim ? ' dim' : ''}">${h(b.text)}</span>`).join('');
  const services = stop.services.length
    ? stop.services.map((s) => `<span class="svc"><i style="background:${h(s.color)}"></i>${h(s.label)}</span>`).join('')
    : '<span class="svc none">No services</span>';
  const photo = stop.photoUrl ? `<img class="thumb" alt="Curb photo" src="${h(stop.photoUrl)}" loading="lazy">` : '';
  const address = [stop.customerName, stop.address].filter((t) => t).map(h).join(' · ') || 'No address';
  const status = stop.status
    ? `<p class="stop-status" role="status" data-kind="${h(stop.status.kind ?? '')}">${h(stop.status.text)}</p>` : '';
  return `
    <div class="stop-row${stop.number === null ? ' is-inactive' : ''}" draggable="true" data-wp="${h(stop.id)}">
      <span class="handle" title="Drag to reorder" aria-hidden="true">⋮⋮</span>
      ${stop.number === null ? '<span class="hash-spacer"></span>'
        : `<button type="button" class="btn hash" data-action="move" data-wp="${h(stop.id)}" title="Move to a number">#</button>`}
      <span class="chip-slot">${chipHtml(stop)}</span>
      <div class="stop-main">
        <div class="stop-line">
          <input type="text" class="stop-label-input" id="stopLabel-${h(stop.id)}" data-wp="${h(stop.id)}"
                 value="${h(stop.label)}" placeholder="Label" aria-label="Stop label" autocomplete="off">
          <div class="stop-address">${address}${badges}</div>
        </div>
        <div class="stop-line">
          <div class="stop-services">${services}</div>
          ${togglesHtml(stop)}
        </div>
        ${status}
      </div>
      ${photo}
      ${stop.serviceControls ?? ''}
      <button type="button" class="btn remove" data-action="remove" data-wp="${h(stop.id)}" aria-label="Remove stop">×</button>
    </div>`;
}

function addRowHtml(view) {
  if (!view.adding) {
    return `<div class="stop-row add" data-action="start-add">${LEAD}<span class="chip-slot"><span class="chip plus">+</span></span>
      <div class="stop-main"><div class="stop-label">Add Waypoint</div></div></div>`;
  }
  const results = view.query.trim() === '' ? ''
    : view.matches.length === 0 ? '<p class="muted">No matches. Create a new one below.</p>'
      : view.matches.map((m) => `
        <button type="button" class="match" data-action="add-wp" data-wp="${h(m.id)}">
          <span class="chip small" style="background:${h(m.background)}">W</span>
          <span class="match-name">${h(m.name)}</span>
          <span class="muted">${h(m.detail)}</span>
        </button>`).join('');
  return `<div class="add-search">
      <input type="search" id="addWaypointQuery" placeholder="Search waypoints by label, address, customer or service"
             value="${h(view.query)}" autocomplete="off">
      <button type="button" class="btn" data-action="cancel-add">Cancel</button>
      <div class="matches">${results}</div>
    </div>`;
}

// "Open Calendar" in the hint is a link to that tab.
function hintHtml(view) {
  const text = h(weekdayHint(view.weekdays, { calendar: view.calendar }));
  return text.replace('Open Calendar', '<button type="button" class="link" data-action="open-calendar">Open Calendar</button>');
}

export function routeEditorHtml(view) {
  const days = WEEKDAY_CODES.map((d) =>
    `<button type="button" class="day${view.weekdays.includes(d) ? ' on' : ''}" data-action="day" data-day="${d}"
      aria-pressed="${view.weekdays.includes(d)}">${d}</button>`).join('');
  const homeAddress = view.home.address ? h(view.home.address) : '<span class="alert">Set home address first</span>';
  return `
    <div class="editor">
      <div class="editor-head">
        <span class="chip num">${h(view.number)}</span>
        <input type="text" id="routeName" class="route-name-input" value="${h(view.name)}"
               size="${Math.max(8, view.name.length + 2)}" aria-label="Route name">
        <span class="route-sub">${subtitle(view.caption)}</span>
        <button type="button" class="btn danger small" data-action="delete-route">DELETE</button>
        <button type="button" class="btn primary" data-action="back">BACK</button>
      </div>
      <label class="notes">Notes <textarea id="routeNotes" rows="2">${h(view.notes)}</textarea></label>
      <div class="weekdays">
        <span class="weekdays-label">Runs on${view.calendar ? ' <small>(required for the Calendar)</small>' : ''}</span>
        <div class="days">${days}</div>
        <p class="hint">${hintHtml(view)}</p>
      </div>
      <label class="hide-inactive"><input type="checkbox" id="hideInactive"${view.hideInactive ? ' checked' : ''}>
        Hide inactive stops</label>
      <div class="stop-list" id="stopList">
        <div class="stop-row home">${LEAD}<span class="chip-slot"><span class="chip" style="background:${HOME_COLOR}">H</span></span>
          <div class="stop-main"><div class="stop-label">${h(view.home.name || 'Home')}</div>
          <div class="stop-address">${homeAddress}</div></div></div>
        ${view.stops.map(stopRowHtml).join('')}
        ${addRowHtml(view)}
        ${view.home.address ? `<div class="stop-row home">${LEAD}<span class="chip-slot"><span class="chip" style="background:${HOME_COLOR}">H</span></span>
          <div class="stop-main"><div class="stop-label">${h(view.home.name || 'Home')}</div></div></div>` : ''}
      </div>
    </div>`;
}
