// The Customers tab: the customer list, one open customer with its
// waypoints, their address editors, status toggles, recent pickups and the
// suggestion of the route where a new waypoint fits best.
import { createFocusKeeper } from './focus-keeper.js';
import { SETTINGS } from '../shared/settings.js';
import { syncAllPublishedRoutes, syncPublishedRoute, isInSeason } from '../shared/publishing.js';
import {
  resolveAddressInput, reverseGeocode, searchSuggestions, validCoords, usableCoords, GEOCODER_PROBLEMS,
} from '../shared/geocoding.js';
import { TABLES } from './state.js';
import { setStatus, errorText } from './status.js';
import { storedOrder, routeDisplayName } from './routes-model.js';
import { writeStopOrder } from './route-ops.js';
import {
  buildCustomerSearchIndex, searchCustomers, nextNewClientName, servicesByWaypoint, waypointRoutes, scheduleLine,
  primaryEntry, validateWaypointInput, findDuplicateAddress, describeWaypointSaveError, DUPLICATE_ADDRESS_MESSAGE,
  summarizePickups, bestRouteForWaypoint, orderWithPlacement, placementStopNumber, waypointDisplayName,
  PICKUP_EVENTS_READ,
} from './customers-model.js';
import {
  customerListHtml, customerCardHtml, waypointRowHtml, newWaypointRowHtml, pickupsHtml, suggestionBarHtml, appliedBarHtml,
} from './customers-view.js';
import { renderAllServiceAttrControls, readAllServiceAttrControls, wireServiceControls, persistAllServiceEntriesForWaypoint } from './services-controls.js';
import { attachAddressAutocomplete } from './address-autocomplete.js';
import { ensurePickerMap, updatePickerMapView } from './picker-map.js';

export const BLUR_SAVE_MS = 120;
export const HIGHLIGHT_MS = 2000;

const geocoderOptions = () => ({ baseUrl: SETTINGS.nominatimUrl });
const problemText = (problem) => (problem ? `: ${GEOCODER_PROBLEMS[problem]}` : '');

export function createCustomersTab(ctx) {
  const { state, client } = ctx;
  const panel = () => document.getElementById('customersPanel');
  Object.assign(state, {
    clientSearchQuery: state.clientSearchQuery ?? '',
    clientDraftName: state.clientDraftName ?? '',
    editingWaypointId: null,
    pendingWaypointDraft: null,
    clientAddrEditorOpenWpId: null,
    waypointOverrideCoords: null,
    waypointOverrideTargetId: null,
    suppressAddrBlurWpId: null,
    wpPlacementSuggestion: null,
    wpPlacementApplied: null,
  });
  state.serviceExpandedKeys ??= new Set();
  let index = null; // search index of the current model
  let indexedModel = null;
  let highlightWpId = null;
  const focusKeeper = createFocusKeeper(panel);

  const waypointsById = () => new Map(state.waypoints.map((w) => [String(w.id), w]));
  const customer = () => state.clients.find((c) => String(c.id) === String(state.selectedClientId)) ?? null;
  const routeName = (n) => routeDisplayName(state.routes.find((r) => Number(r.route_number) === Number(n)) ?? { route_number: n });
  const clientStatus = (text, kind) => setStatus(document.getElementById('clientStatus'), text, kind);
  const wpStatus = (id, text, kind) => {
    const line = document.getElementById(`wpStatus-${id}`);
    setStatus(line, text, kind);
    // An error with the editor closed goes to the customer's line, so no failure goes unseen.
    if (!line && kind === 'error') clientStatus(text, kind);
  };

  // ---- rendering -------------------------------------------------------------

  function searchIndex() {
    if (indexedModel !== state.clients || !index) {
      index = buildCustomerSearchIndex(state);
      indexedModel = state.clients;
    }
    return index;
  }

  function renderList() {
    const list = document.getElementById('customerList');
    if (list) list.innerHTML = customerListHtml(searchCustomers(searchIndex(), state.clientSearchQuery));
  }

  function rowView(w, svc, catalog) {
    const id = String(w.id);
    const entries = svc.get(id) ?? [];
    const memberships = waypointRoutes(id, { routes: state.routes, routeWaypoints: state.routeWaypoints, waypointsById: waypointsById() });
    const entryOf = (sid) => entries.find((x) => String(x.service.id) === String(sid))?.entry;
    return {
      id, w, colors: entries.map((x) => x.service.color),
      routes: memberships,
      schedule: scheduleLine(primaryEntry(entries)?.frequency, memberships),
      services: renderAllServiceAttrControls({ services: catalog, waypointId: id, scope: 'wp', entryOf, openKeys: state.serviceExpandedKeys }),
      seasonal: w.seasonal_start_month !== null && w.seasonal_start_month !== undefined,
      seasonDim: !isInSeason(w.seasonal_start_month, w.seasonal_end_month),
      editorOpen: state.clientAddrEditorOpenWpId === id,
      editorAddress: w.address ?? '',
      notes: w.notes ?? '',
      highlight: highlightWpId === id,
    };
  }

  function barsFor(id) {
    let out = '';
    const s = state.wpPlacementSuggestion;
    if (s && s.waypointId === id) out += suggestionBarHtml(s);
    const a = state.wpPlacementApplied;
    if (a && a.waypointId === id) out += appliedBarHtml(a);
    return out;
  }

  // Before a redraw the unsaved new row is read back, so nothing typed is lost.
  function captureNewDraft() {
    const root = panel();
    if (state.editingWaypointId !== 'new' || !root?.querySelector('[data-wp-row="new"]')) return;
    state.pendingWaypointDraft = {
      label: document.getElementById('wpLabel-new')?.value ?? '',
      address: document.getElementById('wpAddr-new')?.value ?? '',
      notes: document.getElementById('wpNotes-new')?.value ?? '',
      services: readAllServiceAttrControls(root, 'new', 'wp') ?? state.pendingWaypointDraft?.services ?? null,
    };
  }


  function render() {
    const root = panel();
    if (!root) return;
    captureNewDraft();
    focusKeeper.keep(() => {
      if (state.selectedClientId === null) {
        if (!document.getElementById('customerList')) {
          root.innerHTML = `<div class="toolbar"><button type="button" class="btn primary" data-action="new-client">+ New Customer</button>
            <input type="search" id="customerSearch" placeholder="Search name, phone, email, waypoint address..." autocomplete="off"></div>
            <div class="customer-list" id="customerList"></div>`;
          document.getElementById('customerSearch').value = state.clientSearchQuery;
        }
        renderList();
        return;
      }
      const c = customer();
      const saved = state.selectedClientId !== 'new' && !!c;
      const catalog = state.services;
      const svc = servicesByWaypoint(state.services, state.waypointServices);
      const wps = saved ? state.waypoints.filter((w) => String(w.customer_id) === String(c.id)) : [];
      let rows = wps.map((w) => waypointRowHtml(rowView(w, svc, catalog)) + barsFor(String(w.id))).join('');
      if (state.editingWaypointId === 'new') {
        const d = state.pendingWaypointDraft ?? {};
        const draftServices = d.services ?? undefined;
        rows += newWaypointRowHtml({
          label: d.label ?? '', address: d.address ?? '', notes: d.notes ?? '',
          services: renderAllServiceAttrControls({ services: catalog, waypointId: 'new', scope: 'wp', entryOf: () => undefined,
            draftServices, openKeys: state.serviceExpandedKeys }),
        });
      }
      const pickups = saved ? state.pickupEventsByCustomer[String(c.id)] : null;
      root.innerHTML = customerCardHtml({
        saved, rows,
        name: saved ? c.name ?? '' : state.clientDraftName,
        phone: c?.phone ?? '', email: c?.email ?? '', notes: c?.notes ?? '',
        pickups: pickupsHtml(pickups, pickups && !pickups.loading && !pickups.error ? summarizePickups(pickups.rows) : null),
      });
    });
    if (state.selectedClientId !== null) afterCardDrawn();
  }

  function afterCardDrawn() {
    const root = panel();
    for (const input of root.querySelectorAll('[data-addr-input]')) {
      const id = input.dataset.addrInput;
      attachAddressAutocomplete(input, {
        search: (q) => searchSuggestions(q, { baseUrl: SETTINGS.photonUrl }),
        onChange: () => forgetPoint(id),
        onSelect: (text, point) => pointPicked(id, text, point),
      });
    }
    for (const box of root.querySelectorAll('[data-picker]')) {
      const id = box.dataset.picker;
      const w = waypointsById().get(id);
      const override = state.waypointOverrideTargetId === id ? state.waypointOverrideCoords : null;
      ensurePickerMap(box, {
        lat: override?.lat ?? w?.lat, lon: override?.lon ?? w?.lon, home: state.home,
        onPick: (lat, lon) => mapPicked(id, lat, lon),
      });
    }
    const c = customer();
    if (c && state.selectedClientId !== 'new') {
      loadPickupsOnce(c.id);
      ctx.mountCustomerCalendar?.(document.getElementById('customerCalendar'), c.id);
    }
    if (highlightWpId) {
      root.querySelector(`[data-wp-row="${CSS.escape(highlightWpId)}"]`)?.scrollIntoView({ block: 'center' });
    }
  }

  // ---- picked points ----------------------------------------------------------

  function forgetPoint(id) {
    if (state.waypointOverrideTargetId === id) {
      state.waypointOverrideCoords = null;
      state.waypointOverrideTargetId = null;
    }
  }

  function storePoint(id, point) {
    state.waypointOverrideCoords = { lat: point.lat, lon: point.lon };
    state.waypointOverrideTargetId = id;
  }

  function pointPicked(id, text, point) {
    storePoint(id, point);
    const box = panel()?.querySelector(`[data-picker="${CSS.escape(id)}"]`);
    if (box) updatePickerMapView(box, point.lat, point.lon);
    if (id !== 'new') saveInlineWaypoint(id);
  }

  async function mapPicked(id, lat, lon) {
    if (!validCoords(lat, lon)) {
      wpStatus(id, 'That point is outside the map (latitude −90…90, longitude −180…180). Pick another point.', 'error');
      return;
    }
    wpStatus(id, 'Looking up the address...');
    const { address, problem } = await reverseGeocode(lat, lon, geocoderOptions());
    storePoint(id, { lat, lon });
    const input = document.getElementById(`wpAddr-${id}`);
    if (input) input.value = address;
    if (problem) wpStatus(id, `No address found for this point${problemText(problem)}; the coordinates are used.`);
    if (id !== 'new') await saveInlineWaypoint(id);
    else if (!problem) wpStatus(id, '');
  }

  // ---- customers --------------------------------------------------------------

  function openClient(id) {
    Object.assign(state, {
      selectedClientId: id, editingWaypointId: null, pendingWaypointDraft: null, clientAddrEditorOpenWpId: null,
      wpPlacementSuggestion: null, wpPlacementApplied: null, waypointOverrideCoords: null, waypointOverrideTargetId: null,
    });
    render();
  }

  function closeClient() {
    Object.assign(state, {
      selectedClientId: null, editingWaypointId: null, pendingWaypointDraft: null, clientAddrEditorOpenWpId: null,
      wpPlacementSuggestion: null, wpPlacementApplied: null,
    });
    render();
  }

  function newClient() {
    state.clientDraftName = nextNewClientName(state.clients);
    openClient('new');
    const name = document.getElementById('clientName');
    name?.focus();
    name?.select();
  }

  async function saveClient() {
    const name = (document.getElementById('clientName')?.value ?? state.clientDraftName).trim();
    if (!name) return clientStatus('Customer name is required.', 'error');
    const row = {
      name,
      phone: document.getElementById('clientPhone').value.trim(),
      email: document.getElementById('clientEmail').value.trim(),
      notes: document.getElementById('clientNotes').value.trim(),
      active: true,
    };
    clientStatus('Saving...');
    const isNew = state.selectedClientId === 'new';
    const answer = isNew
      ? await client.from(TABLES.clients).insert(row).select('id').single()
      : await client.from(TABLES.clients).update(row).eq('id', state.selectedClientId);
    if (answer.error) {
      console.error('customer save', answer.error);
      return clientStatus('Customer save failed.', 'error');
    }
    if (isNew) state.selectedClientId = answer.data.id;
    await ctx.loadAllData();
    clientStatus('Customer saved.', 'success');
  }

  async function deleteClient() {
    const c = customer();
    if (!c) return;
    if (state.waypoints.some((w) => String(w.customer_id) === String(c.id))) {
      return clientStatus("Delete blocked: remove this customer's waypoints first.", 'error');
    }
    if (!window.confirm('Delete this customer?')) return;
    const { error } = await client.from(TABLES.clients).delete().eq('id', c.id);
    if (error) {
      console.error('customer delete', error);
      return clientStatus('Customer delete failed.', 'error');
    }
    closeClient();
    await ctx.loadAllData();
  }

  async function loadPickupsOnce(customerId) {
    const key = String(customerId);
    if (state.pickupEventsByCustomer[key]) return;
    state.pickupEventsByCustomer[key] = { loading: true, rows: [], error: false };
    const { data, error } = await client.from('map_waypoint_pickup_events').select('*')
      .eq('customer_id', customerId).order('recorded_at', { ascending: false }).order('id').limit(PICKUP_EVENTS_READ);
    if (error) console.error('pickup events', error);
    state.pickupEventsByCustomer[key] = { loading: false, rows: data ?? [], error: !!error };
    if (String(state.selectedClientId) === key) render();
  }

  // ---- waypoints --------------------------------------------------------------

  // The address a save uses: the open editor's field, else the stored address.
  function addressFor(id, w) {
    const field = document.getElementById(`wpAddr-${id}`);
    return field ? field.value : (w?.address ?? '');
  }

  // Leaving a field that still holds what is stored writes nothing.
  function fieldsChanged(id) {
    const w = waypointsById().get(id);
    if (!w) return false;
    const label = document.getElementById(`wpLabel-${id}`)?.value.trim();
    const notes = document.getElementById(`wpNotes-${id}`)?.value.trim();
    return (label !== undefined && label !== String(w.label ?? '').trim())
      || (notes !== undefined && notes !== '' && notes !== String(w.notes ?? '').trim())
      || addressFor(id, w).trim() !== String(w.address ?? '').trim();
  }

  async function saveInlineWaypoint(id) {
    const isNew = id === 'new';
    const c = customer();
    const w = isNew ? null : waypointsById().get(id);
    if (!isNew && !w) return;
    const root = panel();
    const label = (document.getElementById(`wpLabel-${id}`)?.value ?? w?.label ?? '').trim();
    const address = addressFor(id, w).trim();
    const services = readAllServiceAttrControls(root, id, 'wp');
    const anyOn = services ? Object.values(services).some(Boolean)
      : state.waypointServices.some((e) => String(e.waypoint_id) === id);
    const invalid = validateWaypointInput({ customerSaved: !!c && state.selectedClientId !== 'new', label, address, anyServiceOn: anyOn });
    if (invalid) return wpStatus(id, invalid, 'error');
    if (findDuplicateAddress(state.waypoints, c.id, address, isNew ? null : id)) return wpStatus(id, DUPLICATE_ADDRESS_MESSAGE, 'error');
    wpStatus(id, 'Saving...');
    const override = state.waypointOverrideTargetId === id ? state.waypointOverrideCoords : null;
    let place;
    if (!override && w && w.address === address && usableCoords(w.lat, w.lon)) {
      place = { address, lat: Number(w.lat), lon: Number(w.lon) };
    } else {
      const resolved = await resolveAddressInput(address, override, geocoderOptions());
      if (!resolved.place) return wpStatus(id, `Could not geocode address${problemText(resolved.problem)}.`.replace(/\.\.$/, '.'), 'error');
      place = resolved.place;
    }
    if (findDuplicateAddress(state.waypoints, c.id, place.address, isNew ? null : id)) return wpStatus(id, DUPLICATE_ADDRESS_MESSAGE, 'error');
    const notesField = document.getElementById(`wpNotes-${id}`);
    const notes = notesField && notesField.value.trim() !== '' ? notesField.value.trim() : (w?.notes ?? '');
    const row = {
      customer_id: c.id, label, address: place.address, lat: place.lat, lon: place.lon, notes, active: true,
      needs_geocode: !usableCoords(place.lat, place.lon),
    };
    const answer = isNew
      ? await client.from(TABLES.waypoints).insert(row).select('id').single()
      : await client.from(TABLES.waypoints).update(row).eq('id', id);
    if (answer.error) {
      console.error('waypoint save', answer.error);
      return wpStatus(id, describeWaypointSaveError(answer.error), 'error');
    }
    const savedId = isNew ? String(answer.data.id) : id;
    if (services) {
      const error = await persistAllServiceEntriesForWaypoint(client, { waypointId: savedId, services: state.services, payloads: services });
      if (error && isNew) {
        // A new waypoint without its services would be half a save: take it back.
        await client.from(TABLES.waypoints).delete().eq('id', savedId);
        return wpStatus(id, describeWaypointSaveError(error), 'error');
      }
      if (error) wpStatus(id, describeWaypointSaveError(error), 'error');
    }
    if (isNew) {
      state.editingWaypointId = null;
      state.pendingWaypointDraft = null;
    }
    forgetPoint(id);
    await ctx.loadAllData();
    if (isNew) {
      computeWaypointPlacementSuggestion(savedId);
      render();
    }
    const published = await syncAllPublishedRoutes(client, state);
    if (published.error) {
      return clientStatus(`Waypoint saved, but publishing route ${published.routeNumber} failed: ${errorText(published.error)}.`, 'error');
    }
    clientStatus('Waypoint saved.', 'success');
  }

  async function deleteWaypoint(id) {
    if (!window.confirm('Delete this waypoint? It will also be removed from every route that uses it.')) return;
    if (state.clientAddrEditorOpenWpId === id) state.clientAddrEditorOpenWpId = null;
    const held = [...new Set(state.routeWaypoints.filter((rw) => String(rw.waypoint_id) === id).map((rw) => Number(rw.route_number)))];
    const { error } = await client.from(TABLES.waypoints).delete().eq('id', id);
    if (error) {
      console.error('waypoint delete', error);
      return;
    }
    await ctx.loadAllData();
    for (const n of held) {
      const r = await syncPublishedRoute(client, n, state);
      if (r.error) console.error('publish after delete', r.error);
    }
    render();
  }

  async function writeFlags(id, patch) {
    const { error } = await client.from(TABLES.waypoints).update(patch).eq('id', id);
    if (error) {
      console.error('waypoint flags', error);
      return clientStatus(describeWaypointSaveError(error), 'error');
    }
    const w = waypointsById().get(id);
    if (w) Object.assign(w, patch);
    render();
  }

  // ---- placement ----------------------------------------------------------------

  function computeWaypointPlacementSuggestion(id) {
    state.wpPlacementSuggestion = null;
    const byId = waypointsById();
    const w = byId.get(String(id));
    const fit = bestRouteForWaypoint(w, { routes: state.routes, routeWaypoints: state.routeWaypoints, waypointsById: byId, home: state.home });
    if (!fit) return null;
    const order = orderWithPlacement(fit.order, id, fit.beforeId);
    state.wpPlacementSuggestion = {
      waypointId: String(id), routeNumber: fit.routeNumber, routeName: routeName(fit.routeNumber), beforeId: fit.beforeId,
      name: waypointDisplayName(w), miles: fit.addedMiles, stop: placementStopNumber(order, id, byId),
    };
    return state.wpPlacementSuggestion;
  }

  function suggestFit(id) {
    const w = waypointsById().get(id);
    if (!w || !usableCoords(w.lat, w.lon) || w.needs_geocode) {
      return clientStatus('This waypoint needs a resolved address/pin before a route can be suggested.', 'error');
    }
    if (!computeWaypointPlacementSuggestion(id)) clientStatus('No route with stops found to place this waypoint on.', 'error');
    render();
  }

  async function applyWaypointPlacement() {
    const s = state.wpPlacementSuggestion;
    state.wpPlacementSuggestion = null;
    if (!s) return;
    const order = orderWithPlacement(storedOrder(state.routeWaypoints, s.routeNumber), s.waypointId, s.beforeId);
    clientStatus(`Adding to ${s.routeName}...`);
    const error = await writeStopOrder(client, s.routeNumber, order);
    if (error) {
      console.error('placement', error);
      render();
      return clientStatus(`Failed to update ${s.routeName}.`, 'error');
    }
    state.wpPlacementApplied = {
      waypointId: s.waypointId, routeNumber: s.routeNumber, routeName: s.routeName, name: s.name,
      stop: placementStopNumber(order, s.waypointId, waypointsById()),
    };
    await ctx.loadAllData();
    ctx.routeOrderChanged?.(s.routeNumber);
    const published = await syncPublishedRoute(client, s.routeNumber, state);
    if (published.error) return clientStatus(`Added to ${s.routeName}, but publishing failed: ${errorText(published.error)}.`, 'error');
    clientStatus(`Added to ${s.routeName}.`, 'success');
  }

  // ---- from elsewhere --------------------------------------------------------------

  function openWaypointInCustomers(waypointId, serviceId = null) {
    const w = waypointsById().get(String(waypointId));
    if (!w?.customer_id) return { error: 'That waypoint has no customer — open it from Routes.' };
    ctx.showTab('customers');
    if (String(state.selectedClientId) !== String(w.customer_id)) openClient(String(w.customer_id));
    if (serviceId) state.serviceExpandedKeys.add(`wp:${w.id}:${serviceId}`);
    highlightWpId = String(w.id);
    render();
    setTimeout(() => {
      highlightWpId = null;
      panel()?.querySelector('.wp-row.flash')?.classList.remove('flash');
    }, HIGHLIGHT_MS);
    return { error: null };
  }

  // ---- events ----------------------------------------------------------------------

  function run(label, fn) {
    Promise.resolve().then(fn).catch((e) => {
      console.error(label, e);
      clientStatus(`Something went wrong: ${errorText(e)}`, 'error');
    });
  }

  function wire() {
    const root = panel();
    wireServiceControls(root, {
      openKeys: state.serviceExpandedKeys,
      nameOf: (sid) => state.services.find((s) => String(s.id) === String(sid))?.name,
      onChange: (waypointId, scope) => {
        if (scope === 'wp' && waypointId !== 'new') run('service save', () => saveInlineWaypoint(waypointId));
      },
    });
    root.addEventListener('click', (event) => {
      const target = event.target.closest('[data-action]');
      if (!target || !root.contains(target) || target.matches('input, select')) return;
      const wp = target.dataset.wp;
      const actions = {
        'new-client': newClient,
        'open-client': () => openClient(target.dataset.client),
        'close-client': closeClient,
        'save-client': saveClient,
        'delete-client': deleteClient,
        'new-wp': () => {
          Object.assign(state, { editingWaypointId: 'new', pendingWaypointDraft: null });
          forgetPoint('new');
          render();
          document.getElementById('wpLabel-new')?.focus();
        },
        'discard-new': () => {
          Object.assign(state, { editingWaypointId: null, pendingWaypointDraft: null });
          forgetPoint('new');
          render();
        },
        'create-wp': () => saveInlineWaypoint('new'),
        'delete-wp': () => deleteWaypoint(wp),
        'toggle-addr': () => {
          state.clientAddrEditorOpenWpId = state.clientAddrEditorOpenWpId === wp ? null : wp;
          render();
        },
        'open-route': () => ctx.openRouteInEditor(Number(target.dataset.route), wp),
        'suggest-fit': () => suggestFit(wp),
        'apply-fit': applyWaypointPlacement,
        'dismiss-fit': () => {
          state.wpPlacementSuggestion = null;
          render();
        },
        'view-applied': () => {
          const a = state.wpPlacementApplied;
          state.wpPlacementApplied = null;
          if (a) ctx.openRouteInEditor(a.routeNumber, a.waypointId);
        },
        'close-applied': () => {
          state.wpPlacementApplied = null;
          render();
        },
      };
      const action = actions[target.dataset.action];
      if (!action) return;
      run(target.dataset.action, action);
    });
    root.addEventListener('input', (event) => {
      if (event.target.id === 'customerSearch') {
        state.clientSearchQuery = event.target.value;
        renderList();
      } else if (event.target.id === 'clientName' && state.selectedClientId === 'new') {
        state.clientDraftName = event.target.value;
      }
    });
    root.addEventListener('change', (event) => {
      const t = event.target;
      const id = t.closest('.toggles')?.dataset.wp;
      if (!id) return;
      const w = waypointsById().get(id);
      const action = t.dataset.action;
      if (action === 'flag-geocode') run('flags', () => writeFlags(id, { needs_geocode: t.checked }));
      else if (action === 'flag-inactive') run('flags', () => writeFlags(id, { is_inactive: t.checked }));
      else if (action === 'flag-seasonal') {
        run('flags', () => writeFlags(id, t.checked ? { seasonal_start_month: 4, seasonal_end_month: 11 }
          : { seasonal_start_month: null, seasonal_end_month: null }));
      } else if (action === 'season-month') {
        const other = t.closest('.toggles').querySelector(`[data-which="${t.dataset.which === 'start' ? 'end' : 'start'}"]`);
        const start = t.dataset.which === 'start' ? Number(t.value) : Number(other?.value ?? w?.seasonal_start_month ?? 4);
        const end = t.dataset.which === 'end' ? Number(t.value) : Number(other?.value ?? w?.seasonal_end_month ?? 11);
        run('flags', () => writeFlags(id, { seasonal_start_month: start || 4, seasonal_end_month: end || 11 }));
      }
    });
    // The pointer pressing a waypoint's map must not count as leaving its fields.
    document.addEventListener('pointerdown', (event) => {
      const box = event.target.closest?.('[data-picker]');
      state.suppressAddrBlurWpId = box ? box.dataset.picker : null;
    }, true);
    const release = () => { state.suppressAddrBlurWpId = null; };
    document.addEventListener('pointerup', release, true);
    document.addEventListener('pointercancel', release, true);
    root.addEventListener('focusout', (event) => {
      if (focusKeeper.redrawing) return;
      const row = event.target.closest?.('[data-wp-row]');
      const id = row?.dataset.wpRow;
      if (!id || id === 'new' || !event.target.matches('[data-wp-field], [data-addr-input]')) return;
      const pressed = state.suppressAddrBlurWpId === id;
      setTimeout(() => {
        if (pressed) return;
        if (document.activeElement?.closest?.(`[data-editor="${CSS.escape(id)}"]`)) return;
        if (!document.getElementById(`wpLabel-${id}`) || !fieldsChanged(id)) return;
        run('blur save', () => saveInlineWaypoint(id));
      }, BLUR_SAVE_MS);
    });
  }

  // From the schedule embed: bring a waypoint row into view and mark it for a moment.
  function flashWaypoint(id) {
    const row = panel()?.querySelector(`[data-wp-row="${CSS.escape(String(id))}"]`);
    if (!row) return;
    row.scrollIntoView({ block: 'center' });
    row.classList.add('flash');
    setTimeout(() => row.classList.remove('flash'), HIGHLIGHT_MS);
  }

  return { wire, render, openWaypointInCustomers, flashWaypoint, computeWaypointPlacementSuggestion, saveInlineWaypoint };
}
