// Markup of the Customers tab. Every value from data goes through escapeHtml;
// the controller wires events by data-action.
import { escapeHtml as h } from '../shared/html.js';
import { seasonBadge, buildMarkerBackground } from './routes-model.js';
import { contactLine, waypointCountPill, ADDRESS_PLACEHOLDER } from './customers-model.js';

const MONTH_NAMES = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

export function customerListHtml(rows) {
  if (!rows.length) return '<p class="muted empty">No customers found.</p>';
  return rows.map((r) => `
    <button type="button" class="customer-row" data-action="open-client" data-client="${h(r.customer.id)}">
      <span class="customer-name">${h(r.customer.name || 'Unnamed customer')}</span>
      <span class="muted customer-contact">${h(contactLine(r.customer))}</span>
      <span class="pill">${h(waypointCountPill(r.waypointCount))}</span>
    </button>`).join('');
}

export function pickupsHtml(panel, summary) {
  if (!panel || panel.loading) return '<div class="pickups"><h3>Recent pickups</h3><p class="muted">Loading…</p></div>';
  if (panel.error) return '<div class="pickups"><h3>Recent pickups</h3><p class="muted">Failed to load.</p></div>';
  const head = `<h3>Recent pickups <span class="muted sum">30-day extra: ${h(summary.thirtyDayGallons)} gal</span></h3>`;
  if (!summary.rows.length) return `<div class="pickups">${head}<p class="muted">No pickup events recorded yet.</p></div>`;
  const rows = summary.rows.map((r) => `<li class="pickup-row"><span>${h(r.date)}</span><span>${h(r.route)}</span>`
    + `<span class="pbadge${r.badge.zero ? ' zero' : ''}">${h(r.badge.text)}</span>${r.note ? `<span class="muted"> · ${h(r.note)}</span>` : ''}</li>`).join('');
  return `<div class="pickups">${head}<ul class="pickup-list">${rows}</ul></div>`;
}

function badgesHtml(w, seasonDim) {
  const badges = [];
  if (w.needs_geocode) badges.push('<span class="badge">NEEDS GEOCODE</span>');
  if (w.is_inactive) badges.push('<span class="badge">INACTIVE</span>');
  const season = seasonBadge(w);
  if (season) badges.push(`<span class="badge${seasonDim ? ' dim' : ''}">${h(season)}</span>`);
  return badges.join('');
}

function monthSelect(which, value) {
  const options = MONTH_NAMES.map((m, i) => `<option value="${i + 1}"${Number(value) === i + 1 ? ' selected' : ''}>${m}</option>`).join('');
  return `<select data-action="season-month" data-which="${which}" aria-label="Season ${which}">${options}</select>`;
}

function addressEditorHtml(v) {
  return `<div class="addr-editor" data-editor="${h(v.id)}">
    <label>Address <input type="text" id="wpAddr-${h(v.id)}" data-addr-input="${h(v.id)}" value="${h(v.editorAddress)}" autocomplete="off"
      placeholder="Start typing an address"></label>
    <label>Notes <textarea id="wpNotes-${h(v.id)}" data-wp-field="notes" rows="2">${h(v.notes)}</textarea></label>
    <div class="picker-map" data-picker="${h(v.id)}" aria-label="Pick the point on the map"></div>
    <p class="status wp-status" id="wpStatus-${h(v.id)}" role="status"></p>
  </div>`;
}

export function waypointRowHtml(v) {
  const routes = v.routes.length
    ? `<span class="muted">Routes</span>${v.routes.map((r) => `<button type="button" class="route-chip" data-action="open-route"
        data-route="${h(r.routeNumber)}" data-wp="${h(v.id)}" title="Open in route editor (${h(r.weekdays.join(', ') || 'no weekdays')})">${h(r.name)}${r.stop ? ` · stop ${h(r.stop)}` : ''}</button>`).join('')}`
    : `<span class="muted">Open a route</span><button type="button" class="route-chip" data-action="suggest-fit" data-wp="${h(v.id)}">Suggest route fit</button>`;
  const seasonal = v.seasonal
    ? `${monthSelect('start', v.w.seasonal_start_month)}<span class="muted">to</span>${monthSelect('end', v.w.seasonal_end_month)}` : '';
  return `<div class="wp-row${v.highlight ? ' flash' : ''}" data-wp-row="${h(v.id)}">
    <div class="wp-head">
      <span class="chip small" style="background:${h(buildMarkerBackground(v.colors))}">W</span>
      <input type="text" class="wp-label" id="wpLabel-${h(v.id)}" data-wp-field="label" value="${h(v.w.label ?? '')}" aria-label="Label">
      <button type="button" class="btn small remove" data-action="delete-wp" data-wp="${h(v.id)}" aria-label="Delete waypoint">×</button>
    </div>
    <button type="button" class="addr-line" data-action="toggle-addr" data-wp="${h(v.id)}" aria-expanded="${v.editorOpen}">
      ${h(v.w.address || ADDRESS_PLACEHOLDER)}${badgesHtml(v.w, v.seasonDim)}</button>
    <div class="muted schedule-line">${h(v.schedule)}</div>
    ${v.services}
    <div class="route-context">${routes}</div>
    <div class="toggles" data-wp="${h(v.id)}">
      <label><input type="checkbox" data-action="flag-geocode"${v.w.needs_geocode ? ' checked' : ''}> Needs geocode</label>
      <label><input type="checkbox" data-action="flag-inactive"${v.w.is_inactive ? ' checked' : ''}> Inactive</label>
      <label><input type="checkbox" data-action="flag-seasonal"${v.seasonal ? ' checked' : ''}> Seasonal</label>
      ${seasonal}
    </div>
    ${v.editorOpen ? addressEditorHtml(v) : ''}
  </div>`;
}

export function newWaypointRowHtml(v) {
  return `<div class="wp-row new" data-wp-row="new">
    <div class="wp-head">
      <span class="chip small plus">W</span>
      <input type="text" class="wp-label" id="wpLabel-new" data-wp-field="label" value="${h(v.label)}" placeholder="Label" aria-label="Label">
      <button type="button" class="btn small" data-action="discard-new" aria-label="Discard new waypoint">✕</button>
    </div>
    ${v.services}
    ${addressEditorHtml({ id: 'new', editorAddress: v.address, notes: v.notes })}
    <button type="button" class="btn primary" data-action="create-wp">Create</button>
  </div>`;
}

export function suggestionBarHtml(s) {
  return `<div class="place-bar" data-place-bar="suggest">
    <span>Closest route fit for ${h(s.name)}: ${h(s.routeName)}, stop ${h(s.stop)} (+${h(s.miles.toFixed(1))} mi)</span>
    <button type="button" class="btn small primary" data-action="apply-fit">Add to route</button>
    <button type="button" class="btn small" data-action="dismiss-fit">Dismiss</button>
  </div>`;
}

export function appliedBarHtml(a) {
  return `<div class="place-bar" data-place-bar="applied">
    <span>Added ${h(a.name)} to ${h(a.routeName)} as stop ${h(a.stop)}.</span>
    <button type="button" class="btn small" data-action="view-applied">View in route editor</button>
    <button type="button" class="btn small" data-action="close-applied" aria-label="Close">✕</button>
  </div>`;
}

export function customerCardHtml(v) {
  return `<div class="customer-card">
    <div class="card-head">
      <input type="text" id="clientName" class="client-name" value="${h(v.name)}" aria-label="Customer name">
      <button type="button" class="btn primary" data-action="close-client">BACK</button>
    </div>
    <div class="client-fields">
      <label>Phone <input type="text" id="clientPhone" value="${h(v.phone)}" autocomplete="off"></label>
      <label>Email <input type="text" id="clientEmail" value="${h(v.email)}" autocomplete="off"></label>
      <label class="wide">Notes <textarea id="clientNotes" rows="2">${h(v.notes)}</textarea></label>
    </div>
    <div class="row-buttons"><button type="button" class="btn primary" data-action="save-client">Save Customer</button></div>
    <p class="status" id="clientStatus" role="status"></p>
    ${v.saved ? v.pickups : ''}
    ${v.saved ? '<div class="schedule-block"><h3>Schedule</h3><div id="customerCalendar"></div></div>' : ''}
    <div class="wp-list">${v.rows}</div>
    <div class="row-buttons">
      <button type="button" class="btn" data-action="new-wp"${v.saved ? '' : ' disabled'}>+ New Waypoint</button>
      <button type="button" class="btn danger" data-action="delete-client"${v.saved ? '' : ' disabled'}>Delete Customer</button>
    </div>
  </div>`;
}
