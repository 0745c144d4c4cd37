// The Users tab: the team's people, one detail pane at a time below its row,
// with sign-in secrets (hashed, shown only as a mask), admin access and, for
// drivers, route slots and trucks.
import bcrypt from '../shared/vendor/bcrypt.js';
import { escapeHtml } from '../shared/html.js';
import { setStatus, errorText } from './status.js';
import { TABLES } from './state.js';
import { confirmDeleteAndReload } from './record-delete.js';
import { promptUserPassword, isUserUnlocked, unlockUser } from './gate.js';
import {
  ROLES, roleFields, maskFor, routeSlots, routeOptionLabel, truckChoiceLabel, userSubtitle, sortedByName, secretChange,
  validateUser, userRow, slotRows,
} from './users-model.js';

const HASH_ROUNDS = 10;

export function createUsersTab(ctx) {
  const { state, client } = ctx;
  const panel = () => document.getElementById('usersPanel');
  const pane = () => panel()?.querySelector('.user-detail');

  function detailHtml(user) {
    const isNew = !user;
    const slots = routeSlots(state.driverRoutes, user?.id);
    const linked = new Set(state.driverTrucks.filter((l) => String(l.driver_id) === String(user?.id)).map((l) => String(l.truck_id)));
    const routes = [...state.routes].sort((a, b) => Number(a.route_number) - Number(b.route_number));
    const slotHtml = slots.map((s) => `<label class="slot">Slot ${s.position}
      <select data-slot="${s.position}"><option value="">(none)</option>${routes.map((r) => `<option value="${escapeHtml(r.route_number)}"${Number(r.route_number) === s.routeNumber ? ' selected' : ''}>${escapeHtml(routeOptionLabel(r))}</option>`).join('')}</select></label>`).join('');
    const trucks = sortedByName(state.trucks);
    const truckHtml = trucks.length
      ? trucks.map((t) => `<label class="check"><input type="checkbox" data-truck="${escapeHtml(t.id)}"${linked.has(String(t.id)) ? ' checked' : ''}> ${escapeHtml(truckChoiceLabel(t))}</label>`).join('')
      : '<p class="muted">No trucks yet. Create trucks first.</p>';
    const role = user?.role ?? 'driver';
    return `<form class="panel user-detail" novalidate>
      <div class="detail-head"><h2>${isNew ? 'New User' : escapeHtml(user.name ?? '')}</h2><button type="button" class="btn u-back">BACK</button></div>
      <label>Name <input type="text" class="u-name" autocomplete="off" value="${escapeHtml(user?.name ?? '')}"></label>
      <label>Role <select class="u-role">${ROLES.map((r) => `<option value="${r.value}"${r.value === role ? ' selected' : ''}>${r.label}</option>`).join('')}</select></label>
      <label>Phone <input type="tel" class="u-phone" autocomplete="off" value="${escapeHtml(user?.phone ?? '')}"></label>
      <label>Email <input type="email" class="u-email" autocomplete="off" value="${escapeHtml(user?.email ?? '')}"></label>
      <label class="u-pin-field">PIN (drivers) <input type="password" class="u-pin" inputmode="numeric" maxlength="6" placeholder="4-digit PIN" autocomplete="new-password" value="${escapeHtml(maskFor(user?.pin))}"></label>
      <label>Password <input type="password" class="u-password" autocomplete="new-password" value="${escapeHtml(maskFor(user?.password))}"></label>
      <label>Notes <textarea class="u-notes" rows="2">${escapeHtml(user?.notes ?? '')}</textarea></label>
      <label class="check u-admin-field"><input type="checkbox" class="u-admin"${user?.is_admin ? ' checked' : ''}> Admin access</label>
      <fieldset class="u-routes"><legend>Assigned Routes</legend>${slotHtml}</fieldset>
      <fieldset class="u-trucks"><legend>Assigned Trucks</legend>${truckHtml}</fieldset>
      <div class="row-buttons">
        <button type="submit" class="btn primary">Save User</button>
        <button type="button" class="btn danger u-delete"${isNew ? ' disabled' : ''}>Delete User</button>
      </div>
      <p class="status u-status" role="status"></p>
    </form>`;
  }

  function applyRole(form) {
    const role = form.querySelector('.u-role').value;
    const f = roleFields(role);
    form.querySelector('.u-routes').hidden = !f.routes;
    form.querySelector('.u-trucks').hidden = !f.trucks;
    form.querySelector('.u-pin-field').hidden = !f.pin;
    form.querySelector('.u-admin-field').hidden = !f.admin;
    if (f.adminForced) form.querySelector('.u-admin').checked = true;
  }

  function renderDriverList() {
    const root = panel();
    if (!root) return;
    const users = sortedByName(state.drivers);
    const selected = state.selectedDriverId;
    const rows = users.map((u) => {
      const row = `<div class="person-row" data-user="${escapeHtml(u.id)}" tabindex="0">
        <div class="person-main"><div class="person-name">${escapeHtml(u.name ?? '')}</div>
        <div class="route-sub">${escapeHtml(userSubtitle(u, state))}</div></div>
        <span class="pill ${u.active === false ? 'off' : 'on'}">${u.active === false ? 'Inactive' : 'Active'}</span></div>`;
      return String(selected) === String(u.id) ? row + detailHtml(u) : row;
    }).join('');
    root.innerHTML = `<div class="list-head"><button type="button" class="btn primary u-new">+ New User</button></div>
      ${selected === 'new' ? detailHtml(null) : ''}
      ${users.length ? rows : '<p class="muted empty">No users yet.</p>'}`;
    const form = pane();
    if (form) renderDriverDetail(form);
  }

  function renderDriverDetail(form) {
    applyRole(form);
    form.querySelector('.u-role').addEventListener('change', () => applyRole(form));
    form.querySelector('.u-back').addEventListener('click', () => {
      state.selectedDriverId = null;
      renderDriverList();
    });
    form.querySelector('.u-delete').addEventListener('click', deleteDriver);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      saveDriver(form);
    });
  }

  async function openUser(id) {
    const user = state.drivers.find((u) => String(u.id) === String(id));
    if (!user) return;
    if (String(state.selectedDriverId) === String(id)) return;
    if (user.password && !isUserUnlocked(user.id)) {
      if (!(await promptUserPassword(user, client))) return;
      unlockUser(user.id);
    }
    state.selectedDriverId = user.id;
    renderDriverList();
  }

  const hash = (value) => bcrypt.hash(value, HASH_ROUNDS);

  async function saveDriver(form) {
    const status = (text, kind) => setStatus(form.querySelector('.u-status'), text, kind);
    const value = (cls) => form.querySelector(cls).value;
    const draft = {
      name: value('.u-name'), role: value('.u-role'), phone: value('.u-phone'), email: value('.u-email'), notes: value('.u-notes'),
      isAdmin: form.querySelector('.u-admin').checked, pin: value('.u-pin'), password: value('.u-password'),
    };
    const invalid = validateUser(draft);
    if (invalid) {
      status(invalid, 'error');
      return;
    }
    status('Saving...');
    const row = userRow(draft);
    const password = secretChange(draft.password);
    if (password.clear) row.password = null;
    if (password.set !== undefined) row.password = await hash(password.set);
    if (draft.role === 'driver') {
      const pin = secretChange(draft.pin);
      if (pin.clear) row.pin = null;
      if (pin.set !== undefined) row.pin = await hash(pin.set);
    } else {
      row.pin = null;
    }
    const isNew = state.selectedDriverId === 'new';
    const write = isNew
      ? client.from(TABLES.users).insert(row).select('id').single()
      : client.from(TABLES.users).update(row).eq('id', state.selectedDriverId).select('id').single();
    const { data, error } = await write;
    if (error) {
      status(`Save failed: ${errorText(error)}`, 'error');
      return;
    }
    const id = data.id;
    if (isNew) state.selectedDriverId = id;
    if (password.set !== undefined) unlockUser(id);
    let partial = false;
    if (draft.role === 'driver') {
      const slots = [...form.querySelectorAll('[data-slot]')].map((s) => ({ position: Number(s.dataset.slot), routeNumber: s.value === '' ? null : Number(s.value) }));
      const del = await client.from(TABLES.driverRoutes).delete().eq('driver_id', id);
      const rows = slotRows(id, slots);
      const ins = del.error || !rows.length ? { error: del.error } : await client.from(TABLES.driverRoutes).insert(rows);
      partial = Boolean(ins.error);
      const ticked = [...form.querySelectorAll('[data-truck]')].filter((c) => c.checked).map((c) => c.dataset.truck);
      const delTrucks = await client.from(TABLES.driverTrucks).delete().eq('driver_id', id);
      if (!delTrucks.error && ticked.length) {
        const { error: truckError } = await client.from(TABLES.driverTrucks).insert(ticked.map((truck_id) => ({ driver_id: id, truck_id })));
        partial ||= Boolean(truckError);
      }
      partial ||= Boolean(delTrucks.error);
    }
    try {
      await ctx.loadAllData();
    } catch (e) {
      console.warn('reload after saving a user failed', e);
    }
    const after = pane();
    setStatus(after?.querySelector('.u-status'), partial ? 'Routes saved partially.' : 'User saved.', partial ? 'error' : 'success');
  }

  function deleteDriver() {
    return confirmDeleteAndReload(ctx, {
      table: TABLES.users, id: state.selectedDriverId, question: 'Delete this user?', close: () => {
        state.selectedDriverId = null;
      },
    });
  }

  function wire() {
    const root = panel();
    root.addEventListener('click', (e) => {
      if (e.target.closest('.u-new')) {
        state.selectedDriverId = 'new';
        renderDriverList();
        return;
      }
      const row = e.target.closest('.person-row[data-user]');
      if (row) openUser(row.dataset.user);
    });
    root.addEventListener('keydown', (e) => {
      const row = e.target.closest('.person-row[data-user]');
      if (row && e.key === 'Enter') openUser(row.dataset.user);
    });
  }

  return { wire, render: renderDriverList, saveDriver, deleteDriver };
}
