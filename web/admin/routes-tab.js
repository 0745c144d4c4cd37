// The Routes tab: the route list, the route editor and everything they write.
import { createFocusKeeper } from './focus-keeper.js';
import { normalizeWeekdays } from '../shared/scheduling.js';
import { isDesktopHost } from '../shared/gps.js';
import {
  computeActiveStopNumbers, homeIsUsable, syncPublishedRoute, isInSeason,
} from '../shared/publishing.js';
import { clearRouteOffline } from '../shared/offline-store.js';
import {
  initialDraftWeekdays, nextRouteNumber, routeDisplayName, storedOrder, routeSubtitleParts, reorderIds,
  moveTransforms, activeStopCount, movePromptText, parseMoveAnswer, idAtActiveNumber, buildMarkerBackground,
  seasonBadge, driverAppUrl, captureIdentity, safeColor, formatVisibleWaypointCount,
  hasSeason, statusTogglePatch, seasonMonthPatch, labelEdit, routesHoldingWaypoint,
} from './routes-model.js';
import { createStopEdits } from './route-stop-edits.js';
import { createSyncArea } from './route-sync-area.js';
import { createDeviceSync } from './route-device-sync.js';
import { createCoalescedSaver, reconcileDraft } from './autosave.js';
import {
  writeRoute, createRoute, duplicateRouteRows, deleteRouteRows, logSimulationTrip, readSimulatorIdentity,
} from './route-ops.js';
import { emptyRouteDrafts } from './state.js';
import { routeListHtml, routeEditorHtml } from './route-views.js';
import { createRouteMap } from './route-map.js';
import { errorText } from './status.js';
import { createStopServiceControls } from './services-stop-rows.js';

// A refused save is tried again on its own after this long (and by any edit before then).
export const SAVE_RETRY_MS = 4000;
const EDGE_PX = 72;
// A label is saved this long after its field loses focus, so a click that moves focus lands first.
const BLUR_SAVE_MS = 120;

export function createRoutesTab(ctx) {
  const { state, client } = ctx;
  const panel = () => document.getElementById('routesPanel');
  // Waypoints as the user last set them: stop edits not yet stored are laid over the model.
  const byId = () => new Map(state.waypoints.map((w) => [String(w.id), stopEdits.overlay(w)]));
  const routeOf = (n) => state.routes.find((r) => Number(r.route_number) === Number(n));
  let addQuery = '';
  let retryTimer = null;
  let unsaved = false; // the last route save was refused
  let lastView = null;
  const stopServices = createStopServiceControls(ctx);
  const labelDrafts = new Map(); // waypoint id → label typed and not yet committed
  const stopStatus = new Map(); // waypoint id → { text, kind } on that stop's row
  const syncArea = createSyncArea({
    state,
    debug: ctx.syncDebug,
    deviceSync: createDeviceSync({ client, refreshRouteMeta: () => ctx.loadAllData() }),
    environment: () => ({
      online: navigator.onLine,
      serviceWorker: !!navigator.serviceWorker?.controller,
      inHost: isDesktopHost(),
    }),
  });
  const stopEdits = createStopEdits({
    client,
    retryMs: SAVE_RETRY_MS,
    onSaving: (id) => setStopStatus(id, 'Saving...'),
    onFailed: (id, error) => {
      console.error('stop save', error);
      const text = `${errorText(error)} — your change is still here and will be saved again.`;
      ctx.status(`Stop save failed. ${text}`, 'error');
      setStopStatus(id, `Save failed. ${text}`, 'error');
    },
    onSaved: (id) => stopSaved(id),
  });
  const routeMap = createRouteMap({
    onStopClick: (id) => panel()?.querySelector(`.stop-row[data-wp="${CSS.escape(String(id))}"]`)
      ?.scrollIntoView({ behavior: 'smooth', block: 'center' }),
  });

  // ---- rendering -----------------------------------------------------------

  // Service entries by waypoint, built once per render rather than once per row.
  function serviceIndex() {
    const byWaypoint = new Map();
    for (const e of state.waypointServices) {
      const key = String(e.waypoint_id);
      if (!byWaypoint.has(key)) byWaypoint.set(key, new Map());
      byWaypoint.get(key).set(String(e.service_id), e);
    }
    return (waypointId) => {
      const entries = byWaypoint.get(String(waypointId));
      if (!entries) return [];
      return state.services.filter((s) => entries.has(String(s.id))).map((s) => {
        const e = entries.get(String(s.id));
        return { name: s.name, color: safeColor(s.color) ?? '#8f8b83',
          label: `${s.name || 'Service'} ${e.cart_count}x${e.gallons_per_cart}gal ${e.frequency}` };
      });
    };
  }

  function listRows() {
    const wps = byId();
    const now = new Date();
    return state.routes.map((route) => ({
      number: route.route_number,
      name: routeDisplayName(route),
      subtitle: routeSubtitleParts(route, {
        waypointIds: storedOrder(state.routeWaypoints, route.route_number), waypointsById: wps,
        driverRoutes: state.driverRoutes, drivers: state.drivers, driverTrucks: state.driverTrucks,
        trucks: state.trucks, date: now,
      }),
    }));
  }

  function editorView() {
    const wps = byId();
    const now = new Date();
    const ids = state.routeDraftWaypointIds;
    const numbers = computeActiveStopNumbers(ids, wps, now);
    const clients = new Map(state.clients.map((c) => [String(c.id), c]));
    const servicesOf = serviceIndex();
    const stops = ids
      .filter((id) => !state.hideInactive || numbers.get(String(id)) !== null)
      .map((id) => {
        const w = wps.get(String(id)) ?? { id };
        const draft = labelDrafts.get(String(id));
        const services = servicesOf(id);
        const number = numbers.get(String(id));
        const t = state.lastMoveTransforms[String(id)];
        const badges = [];
        if (w.needs_geocode) badges.push({ text: 'NEEDS GEOCODE' });
        if (w.is_inactive) badges.push({ text: 'INACTIVE' });
        const season = seasonBadge(w);
        if (season) badges.push({ text: season, dim: !isInSeason(w.seasonal_start_month, w.seasonal_end_month, now) });
        return {
          id: String(id), number, label: draft ?? w.label ?? '', address: w.address, lat: w.lat, lon: w.lon,
          needsGeocode: !!w.needs_geocode, inactive: !!w.is_inactive,
          season: hasSeason(w) ? { start: Number(w.seasonal_start_month), end: Number(w.seasonal_end_month) } : null,
          status: stopStatus.get(String(id)) ?? null,
          customerName: clients.get(String(w.customer_id))?.name ?? '',
          transform: t && number !== null && t.to === number ? t : null,
          background: buildMarkerBackground(services.map((s) => s.color)),
          services, badges, photoUrl: w.photo_url || '', serviceControls: stopServices.html(id),
        };
      });
    const total = ids.length;
    const active = [...numbers.values()].filter((n) => n !== null).length;
    const needGeocode = ids.filter((id) => wps.get(String(id))?.needs_geocode).length;
    const caption = [{ text: formatVisibleWaypointCount(active, total) }];
    if (needGeocode) caption.push({ text: `${needGeocode} need geocode`, alert: true });
    return {
      number: state.selectedRouteNumber, name: state.routeDraftName, notes: state.routeDraftNotes,
      weekdays: state.routeDraftWeekdays, hideInactive: state.hideInactive, home: state.home, caption, stops,
      adding: state.addingRouteWaypoint, query: addQuery, matches: addMatches(addQuery, servicesOf),
      calendar: !!ctx.hasTab?.('calendar'),
    };
  }

  function addMatches(query, servicesOf) {
    const q = query.trim().toLowerCase();
    if (!q) return [];
    const inDraft = new Set(state.routeDraftWaypointIds.map(String));
    const clients = new Map(state.clients.map((c) => [String(c.id), c]));
    const out = [];
    for (const w of state.waypoints) {
      if (inDraft.has(String(w.id))) continue;
      const services = servicesOf(w.id);
      const customer = clients.get(String(w.customer_id))?.name ?? '';
      const text = [w.label, w.address, w.notes, customer, ...services.map((s) => s.name)].join(' ').toLowerCase();
      if (!text.includes(q)) continue;
      out.push({ id: String(w.id), name: w.label || w.address || 'Unnamed', detail: [customer, w.address].filter(Boolean).join(' · '),
        background: buildMarkerBackground(services.map((s) => s.color)) });
      if (out.length === 8) break;
    }
    return out;
  }

  // A reload may redraw the editor while someone types: the field keeps focus and caret.
  const focusKeeper = createFocusKeeper(panel);

  const EDITOR_FRAME = '<div class="editor-grid"><div id="editorMain"></div>'
    + '<aside class="map-col"><div id="routeMap" class="route-map" aria-label="Route map"></div></aside></div>';

  // Only the editor column is redrawn; the map keeps its element and view.
  function render() {
    const root = panel();
    if (!root) return;
    focusKeeper.keep(() => {
      if (state.selectedRouteNumber === null) {
        routeMap.close();
        lastView = null;
        root.innerHTML = routeListHtml(listRows(), syncArea.html);
        syncArea.refresh();
        return;
      }
      if (!document.getElementById('editorMain')) root.innerHTML = EDITOR_FRAME;
      lastView = editorView();
      document.getElementById('editorMain').innerHTML = routeEditorHtml(lastView);
    });
    if (lastView) {
      routeMap.schedule(() => lastView && document.getElementById('routeMap') && {
        container: document.getElementById('routeMap'),
        home: state.home,
        stops: lastView.stops,
        routeNumber: lastView.number,
        isCurrent: (n) => state.selectedRouteNumber === n,
      });
    }
  }

  // ---- opening and closing -------------------------------------------------

  function selectRoute(routeNumber) {
    state.lastMoveTransforms = {};
    state.routeAddrEditorOpenWpId = null;
    if (state.selectedRouteNumber === Number(routeNumber)) return;
    const route = routeOf(routeNumber);
    if (!route) return;
    Object.assign(state, emptyRouteDrafts(), {
      selectedRouteNumber: Number(routeNumber),
      routeDraftWaypointIds: storedOrder(state.routeWaypoints, routeNumber),
      routeDraftName: routeDisplayName(route),
      routeDraftNotes: route.notes ?? '',
      routeDraftWeekdays: initialDraftWeekdays(route),
    });
    addQuery = '';
    ctx.status('');
    render();
  }

  function closeRouteEditor() {
    Object.assign(state, emptyRouteDrafts(), { selectedRouteNumber: null });
    addQuery = '';
    render();
  }

  // ---- saving --------------------------------------------------------------

  async function saveRouteOnce() {
    const n = state.selectedRouteNumber;
    if (n === null) return;
    clearTimeout(retryTimer);
    const snapshot = {
      waypointIds: state.routeDraftWaypointIds.map(String),
      name: state.routeDraftName,
      notes: state.routeDraftNotes,
    };
    const isActive = homeIsUsable(state.home) && snapshot.waypointIds.length > 0;
    ctx.status('Saving...');
    const { error, weekdaysMissing } = await writeRoute(client, {
      routeNumber: n,
      name: snapshot.name.trim() || `Route ${n}`,
      notes: snapshot.notes.trim(),
      isActive,
      weekdays: normalizeWeekdays(state.routeDraftWeekdays),
      waypointIds: snapshot.waypointIds,
    });
    if (error) {
      console.error('route save', error);
      saveFailed(error);
      return;
    }
    unsaved = false;
    await ctx.loadAllData();
    if (state.selectedRouteNumber === n) {
      const route = routeOf(n);
      const next = reconcileDraft(
        { waypointIds: state.routeDraftWaypointIds, name: state.routeDraftName, notes: state.routeDraftNotes },
        snapshot,
        { waypointIds: storedOrder(state.routeWaypoints, n), name: routeDisplayName(route), notes: route?.notes ?? '' },
      );
      state.routeDraftWaypointIds = next.waypointIds;
      state.routeDraftName = next.name;
      state.routeDraftNotes = next.notes;
    }
    const published = await syncPublishedRoute(client, n, state, { clearRouteOffline });
    if (published.error) {
      ctx.status(`Route saved, but publishing failed: ${errorText(published.error)}. It is published again at the next save.`, 'error');
      return;
    }
    ctx.renderAll();
    let text = isActive ? 'Route saved.' : 'Route saved, but it remains inactive until home and at least one stop exist.';
    if (weekdaysMissing) text += ' The weekdays column is missing from the database, so the days were not stored.';
    ctx.status(text, 'success');
  }

  // The draft stays as it is; the save is tried again shortly and by any edit.
  function saveFailed(error) {
    console.error('route save', error);
    unsaved = true;
    ctx.status(`Route save failed. ${errorText(error)} — your changes are still here and will be saved again.`, 'error');
    clearTimeout(retryTimer);
    retryTimer = setTimeout(() => saveRoute(), SAVE_RETRY_MS);
  }

  const saveRoute = createCoalescedSaver(saveRouteOnce, { onError: saveFailed });

  // ---- stop order ----------------------------------------------------------

  function applyRouteWaypointReorder(fromId, toId) {
    const next = reorderIds(state.routeDraftWaypointIds.map(String), fromId, toId);
    if (!next) return false;
    state.lastMoveTransforms = moveTransforms(state.routeDraftWaypointIds.map(String), next, byId());
    state.routeDraftWaypointIds = next;
    return true;
  }

  function promptMoveWaypointToActiveStop(waypointId) {
    const wps = byId();
    const ids = state.routeDraftWaypointIds.map(String);
    const current = computeActiveStopNumbers(ids, wps).get(String(waypointId));
    if (current === null || current === undefined) return;
    const count = activeStopCount(ids, wps);
    const answer = parseMoveAnswer(window.prompt(movePromptText(current, count), String(current)), current, count);
    if (!answer) return;
    if (answer.error) {
      window.alert(answer.error);
      return;
    }
    if (!applyRouteWaypointReorder(waypointId, idAtActiveNumber(ids, wps, answer.target))) return;
    render();
    saveRoute();
    panel().querySelector(`.stop-row[data-wp="${CSS.escape(String(waypointId))}"]`)?.scrollIntoView({ block: 'center' });
  }

  function removeDraftWaypoint(waypointId) {
    if (!window.confirm('Are you sure you want to delete this waypoint?')) return;
    state.routeDraftWaypointIds = state.routeDraftWaypointIds.filter((id) => String(id) !== String(waypointId));
    if (state.routeAddrEditorOpenWpId === String(waypointId)) state.routeAddrEditorOpenWpId = null;
    state.lastMoveTransforms = {};
    render();
    saveRoute();
  }

  function appendWaypoint(waypointId) {
    if (!state.routeDraftWaypointIds.map(String).includes(String(waypointId))) {
      state.routeDraftWaypointIds = [...state.routeDraftWaypointIds, String(waypointId)];
    }
    state.addingRouteWaypoint = false;
    addQuery = '';
    render();
    saveRoute();
  }

  // ---- stop edits in place --------------------------------------------------

  function setStopStatus(id, text, kind) {
    if (text) stopStatus.set(String(id), { text, kind });
    else stopStatus.delete(String(id));
    render();
  }

  // Stored: reload, then publish each route that holds the stop (what its drivers see changed).
  async function stopSaved(id) {
    await ctx.loadAllData();
    for (const n of routesHoldingWaypoint(state.routeWaypoints, id)) {
      const published = await syncPublishedRoute(client, n, state, { clearRouteOffline });
      if (published.error) {
        setStopStatus(id, `Saved, but publishing Route ${n} failed: ${errorText(published.error)}. It is published again at the next save.`, 'error');
        return;
      }
    }
    setStopStatus(id, '');
  }

  function editStop(id, patch) {
    if (!patch) return;
    stopEdits.request(id, patch);
    render();
  }

  function commitLabel(id) {
    const edit = labelEdit(labelDrafts.get(id), byId().get(id)?.label);
    if (!edit) {
      labelDrafts.delete(id);
      return;
    }
    if (edit.error) {
      setStopStatus(id, edit.error, 'error');
      return;
    }
    labelDrafts.delete(id);
    editStop(id, { label: edit.label });
  }

  // ---- route rows ----------------------------------------------------------

  async function createNewRoute() {
    const n = nextRouteNumber(state.routes);
    ctx.status('Creating...');
    const { error } = await createRoute(client, n);
    if (error) {
      console.error('create route', error);
      ctx.status(`Route create failed. ${errorText(error)}`, 'error');
      return;
    }
    await ctx.loadAllData();
    selectRoute(n);
  }

  async function duplicateRoute(routeNumber = state.selectedRouteNumber) {
    const source = routeOf(routeNumber);
    if (!source) return;
    const suggested = `${routeDisplayName(source)} (Copy)`;
    const answer = window.prompt(`Duplicate Route ${source.route_number}. Name for the new route:`, suggested);
    if (answer === null) return;
    const name = answer.trim() || suggested;
    const newNumber = nextRouteNumber(state.routes);
    ctx.status('Duplicating...');
    const { error } = await duplicateRouteRows(client, {
      newNumber, name, notes: source.notes, waypointIds: storedOrder(state.routeWaypoints, source.route_number),
    });
    if (error) {
      console.error('duplicate route', error);
      ctx.status(`Route duplicate failed. ${errorText(error)}`, 'error');
      await ctx.loadAllData().catch((e) => console.error(e));
      return;
    }
    await ctx.loadAllData();
    selectRoute(newNumber);
    ctx.status(`Duplicated to Route ${newNumber}. It is hidden until saved.`, 'success');
  }

  async function deleteRoute() {
    const n = state.selectedRouteNumber;
    if (n === null) return;
    if (!window.confirm(`Delete Route ${n}? This removes its stop order but keeps clients and waypoints.`)) return;
    ctx.status('Deleting...');
    const { error } = await deleteRouteRows(client, n);
    if (error) {
      ctx.status(`Route delete failed. ${errorText(error)}`, 'error');
      return;
    }
    await ctx.loadAllData();
    closeRouteEditor();
    ctx.status('Route deleted.', 'success');
  }

  function openDriverApp(url) {
    if (isDesktopHost()) window.location.href = url;
    else window.open(url, '_blank', 'noopener');
  }

  async function simulatorPair() {
    if (state.simulatorDriver && state.simulatorTruck) return { driver: state.simulatorDriver, truck: state.simulatorTruck };
    return readSimulatorIdentity(client);
  }

  async function simulate(routeNumber) {
    const { driver, truck } = await simulatorPair();
    if (!driver || !truck) {
      window.alert('The simulator driver and truck are missing from the database. Add a simulator user and truck first.');
      return;
    }
    await logSimulationTrip(client, { driverId: driver.id, truckId: truck.id, routeNumber });
    openDriverApp(driverAppUrl({ routeNumber, driverId: driver.id, truckId: truck.id, mode: 'sim' }));
  }

  async function capture(routeNumber) {
    let identity = captureIdentity(routeNumber, { ...state, users: state.drivers });
    if (!identity) {
      const { driver, truck } = await simulatorPair();
      if (driver && truck) identity = { driverId: driver.id, truckId: truck.id };
    }
    if (!identity) {
      window.alert('No driver/truck available to attribute the capture run to. Assign a driver + truck to this route, or apply the simulator-identity migration.');
      return;
    }
    openDriverApp(driverAppUrl({ routeNumber, ...identity, mode: 'capture' }));
  }

  // ---- events --------------------------------------------------------------

  function edgeScroll(event) {
    const top = event.clientY;
    const bottom = window.innerHeight - event.clientY;
    if (top < EDGE_PX) window.scrollBy(0, -Math.min(20, Math.ceil((EDGE_PX - top) / 5)));
    else if (bottom < EDGE_PX) window.scrollBy(0, Math.min(20, Math.ceil((EDGE_PX - bottom) / 5)));
  }

  function wire() {
    const root = panel();
    let dragId = null;
    stopServices.wire(root);
    root.addEventListener('click', (event) => {
      const target = event.target.closest('[data-action]');
      if (!target || !root.contains(target)) return;
      const action = target.dataset.action;
      const number = Number(target.dataset.route);
      const wp = target.dataset.wp;
      const run = {
        open: () => selectRoute(number),
        simulate: () => simulate(number),
        sync: () => syncArea.sync(number),
        'sync-area': () => {}, // a click on the bar or label does not open the route
        capture: () => capture(number),
        duplicate: () => duplicateRoute(number),
        'create-route': () => createNewRoute(),
        back: () => {
          if (unsaved && !window.confirm('Your last change to this route is not saved yet. Leave the route anyway?')) return;
          unsaved = false;
          clearTimeout(retryTimer);
          closeRouteEditor();
        },
        'delete-route': () => deleteRoute(),
        day: () => {
          const day = target.dataset.day;
          const set = new Set(state.routeDraftWeekdays);
          if (set.has(day)) set.delete(day);
          else set.add(day);
          state.routeDraftWeekdays = normalizeWeekdays([...set]);
          render();
          saveRoute();
        },
        move: () => promptMoveWaypointToActiveStop(wp),
        remove: () => removeDraftWaypoint(wp),
        'start-add': () => {
          state.addingRouteWaypoint = true;
          render();
          document.getElementById('addWaypointQuery')?.focus();
        },
        'cancel-add': () => {
          state.addingRouteWaypoint = false;
          addQuery = '';
          render();
        },
        'add-wp': () => appendWaypoint(wp),
        toggle: () => editStop(wp, statusTogglePatch(byId().get(wp), target.dataset.toggle)),
        'open-calendar': () => ctx.openTab?.('calendar'),
      }[action];
      if (!run) return;
      event.stopPropagation();
      Promise.resolve(run()).catch((e) => {
        console.error(action, e);
        ctx.status(`Something went wrong: ${errorText(e)}`, 'error');
      });
    });
    root.addEventListener('input', (event) => {
      if (event.target.id === 'routeName') {
        state.routeDraftName = event.target.value;
        event.target.size = Math.max(8, event.target.value.length + 2);
      } else if (event.target.id === 'routeNotes') {
        state.routeDraftNotes = event.target.value;
      } else if (event.target.classList.contains('stop-label-input')) {
        labelDrafts.set(event.target.dataset.wp, event.target.value);
      } else if (event.target.id === 'addWaypointQuery') {
        addQuery = event.target.value;
        render();
      }
    });
    root.addEventListener('focusout', (event) => {
      // A redraw removing the focused field is not the user leaving it.
      if (focusKeeper.redrawing) return;
      if (event.target.id === 'routeName' || event.target.id === 'routeNotes') saveRoute();
      if (event.target.classList.contains('stop-label-input')) {
        const id = event.target.dataset.wp;
        setTimeout(() => {
          // Back in the same field by now: still editing.
          if (document.activeElement?.id !== `stopLabel-${id}`) commitLabel(id);
        }, BLUR_SAVE_MS);
      }
    });
    root.addEventListener('keydown', (event) => {
      if (!event.target.classList?.contains('stop-label-input')) return;
      if (event.key === 'Enter') event.target.blur();
      if (event.key === 'Escape') {
        labelDrafts.delete(event.target.dataset.wp);
        event.target.value = byId().get(event.target.dataset.wp)?.label ?? '';
        event.target.blur();
      }
    });
    // Pressing in a field or control of a stop row selects text or clicks; it never drags the row.
    root.addEventListener('pointerdown', (event) => {
      const row = event.target.closest?.('.stop-row[data-wp]');
      if (row && event.target.closest('input, select, textarea, button')) row.draggable = false;
    });
    document.addEventListener('pointerup', () => {
      for (const row of root.querySelectorAll('.stop-row[data-wp][draggable="false"]')) row.draggable = true;
    });
    root.addEventListener('change', (event) => {
      if (event.target.id === 'hideInactive') {
        state.hideInactive = event.target.checked;
        render();
      } else if (event.target.classList.contains('season-month')) {
        const id = event.target.dataset.wp;
        editStop(id, seasonMonthPatch(byId().get(id), event.target.dataset.which, event.target.value));
      }
    });
    root.addEventListener('dragstart', (event) => {
      const row = event.target.closest?.('.stop-row[data-wp]');
      if (!row) return;
      dragId = row.dataset.wp;
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', dragId);
      row.classList.add('dragging');
    });
    root.addEventListener('dragover', (event) => {
      if (!dragId) return;
      edgeScroll(event);
      if (event.target.closest?.('.stop-row[data-wp]')) event.preventDefault();
    });
    root.addEventListener('drop', (event) => {
      const row = event.target.closest?.('.stop-row[data-wp]');
      const from = dragId;
      dragId = null;
      if (!row || !from) return;
      event.preventDefault();
      if (!applyRouteWaypointReorder(from, row.dataset.wp)) return;
      render();
      saveRoute();
    });
    root.addEventListener('dragend', () => {
      dragId = null;
      root.querySelector('.dragging')?.classList.remove('dragging');
    });
  }

  return { wire, render, syncingRoutes: syncArea.syncingRoutes, selectRoute, closeRouteEditor, saveRoute, duplicateRoute, deleteRoute, createNewRoute };
}
