// The Trucks tab: the vehicles, with the serial port and speed of each
// truck's GPS receiver (the driver app opens that port without asking).
import { escapeHtml } from '../shared/html.js';
import { isDesktopHost, scanSerialPorts, pickSerialPort } from '../shared/gps.js';
import { setStatus, errorText } from './status.js';
import { TABLES } from './state.js';
import { confirmDeleteAndReload } from './record-delete.js';
import { sortedByName, truckTitle, truckDrivers, validateTruck, truckRow, DEFAULT_TRUCK_BAUD } from './users-model.js';

export function createTrucksTab(ctx) {
  const { state, client } = ctx;
  const panel = () => document.getElementById('trucksPanel');
  const pane = () => panel()?.querySelector('.truck-detail');

  function field(label, cls, value, extra = '') {
    return `<label>${label} <input type="text" class="${cls}" autocomplete="off" value="${escapeHtml(value ?? '')}" ${extra}></label>`;
  }

  function detailHtml(truck) {
    const isNew = !truck;
    return `<form class="panel truck-detail" novalidate>
      <div class="detail-head"><h2>${isNew ? 'New Truck' : escapeHtml(truck.name ?? '')}</h2><button type="button" class="btn t-back">BACK</button></div>
      ${field('Name', 't-name', truck?.name)}
      ${field('VIN', 't-vin', truck?.vin, 'placeholder="Vehicle ID number"')}
      ${field('NYSDOT', 't-nysdot', truck?.nysdot, 'placeholder="NYSDOT number"')}
      <div class="pair">${field('Make', 't-make', truck?.make)}${field('Model', 't-model', truck?.model)}</div>
      ${field('Year', 't-year', truck?.year, 'inputmode="numeric"')}
      <label>Notes <textarea class="t-notes" rows="2">${escapeHtml(truck?.notes ?? '')}</textarea></label>
      <div class="pair">
        ${field('GPS COM port', 't-port', truck?.gps_port, 'placeholder="e.g. COM3 or /dev/ttyUSB0"')}
        <label>GPS baud <input type="number" class="t-baud" min="300" step="1" placeholder="9600" value="${escapeHtml(isNew ? DEFAULT_TRUCK_BAUD : truck.gps_baud ?? '')}"></label>
      </div>
      ${isDesktopHost() ? '<button type="button" class="btn t-detect">Detect ports...</button>' : ''}
      <p class="muted hint">The driver app reads NMEA from this port. Set it once per truck; drivers never have to choose a port.</p>
      <div class="row-buttons">
        <button type="submit" class="btn primary">Save Truck</button>
        <button type="button" class="btn danger t-delete"${isNew ? ' disabled' : ''}>Delete Truck</button>
      </div>
      <p class="status t-status" role="status"></p>
    </form>`;
  }

  function renderTruckList() {
    const root = panel();
    if (!root) return;
    const trucks = sortedByName(state.trucks);
    const selected = state.selectedTruckId;
    const rows = trucks.map((t) => {
      const row = `<div class="person-row" data-truck="${escapeHtml(t.id)}" tabindex="0">
        <div class="person-main"><div class="person-name">${escapeHtml(truckTitle(t))}</div>
        <div class="route-sub">${escapeHtml(truckDrivers(t, state))}</div></div>
        <span class="pill ${t.active === false ? 'off' : 'on'}">${t.active === false ? 'Inactive' : 'Active'}</span></div>`;
      return String(selected) === String(t.id) ? row + detailHtml(t) : row;
    }).join('');
    root.innerHTML = `<div class="list-head"><button type="button" class="btn primary t-new">+ New Truck</button></div>
      ${selected === 'new' ? detailHtml(null) : ''}
      ${trucks.length ? rows : '<p class="muted empty">No trucks yet.</p>'}`;
    const form = pane();
    if (form) renderTruckDetail(form);
  }

  function renderTruckDetail(form) {
    form.querySelector('.t-back').addEventListener('click', () => {
      state.selectedTruckId = null;
      renderTruckList();
    });
    form.querySelector('.t-delete').addEventListener('click', deleteTruck);
    form.querySelector('.t-detect')?.addEventListener('click', () => detectPorts(form));
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      saveTruck(form);
    });
  }

  async function detectPorts(form) {
    const status = (text, kind) => setStatus(form.querySelector('.t-status'), text, kind);
    const input = form.querySelector('.t-port');
    try {
      const ports = await scanSerialPorts();
      if (!ports.length) {
        status('No serial ports detected on this machine.');
        return;
      }
      const picked = await pickSerialPort({ ports, savedPort: input.value.trim(), title: 'Pick GPS port for this truck' });
      if (!picked) return;
      input.value = picked;
      status(`Port set to ${picked}. Save to persist.`);
    } catch (e) {
      status(`Detect failed: ${errorText(e)}`, 'error');
    }
  }

  async function saveTruck(form) {
    const status = (text, kind) => setStatus(form.querySelector('.t-status'), text, kind);
    const value = (cls) => form.querySelector(cls).value;
    const draft = {
      name: value('.t-name'), vin: value('.t-vin'), nysdot: value('.t-nysdot'), make: value('.t-make'), model: value('.t-model'),
      year: value('.t-year'), notes: value('.t-notes'), gpsPort: value('.t-port'), gpsBaud: value('.t-baud'),
    };
    const invalid = validateTruck(draft);
    if (invalid) {
      status(invalid, 'error');
      return;
    }
    status('Saving...');
    const isNew = state.selectedTruckId === 'new';
    const row = truckRow(draft);
    const { data, error } = isNew
      ? await client.from(TABLES.trucks).insert(row).select('id').single()
      : await client.from(TABLES.trucks).update(row).eq('id', state.selectedTruckId).select('id').single();
    if (error) {
      status(`Save failed: ${errorText(error)}`, 'error');
      return;
    }
    if (isNew) state.selectedTruckId = data.id;
    try {
      await ctx.loadAllData();
    } catch (e) {
      console.warn('reload after saving a truck failed', e);
    }
    setStatus(pane()?.querySelector('.t-status'), 'Truck saved.', 'success');
  }

  function deleteTruck() {
    return confirmDeleteAndReload(ctx, {
      table: TABLES.trucks, id: state.selectedTruckId, question: 'Delete this truck?', close: () => {
        state.selectedTruckId = null;
      },
    });
  }

  function wire() {
    const root = panel();
    const open = (id) => {
      if (String(state.selectedTruckId) === String(id)) return;
      state.selectedTruckId = id;
      renderTruckList();
    };
    root.addEventListener('click', (e) => {
      if (e.target.closest('.t-new')) open('new');
      else {
        const row = e.target.closest('.person-row[data-truck]');
        if (row) open(row.dataset.truck);
      }
    });
    root.addEventListener('keydown', (e) => {
      const row = e.target.closest('.person-row[data-truck]');
      if (row && e.key === 'Enter') open(row.dataset.truck);
    });
  }

  return { wire, render: renderTruckList, saveTruck, deleteTruck };
}
