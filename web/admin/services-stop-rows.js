// The service controls on the route editor's stop rows: the markup for one
// row and the save behind every change (the waypoint's entries, then a
// reload and the routes that hold the waypoint published again).
import { syncPublishedRoute } from '../shared/publishing.js';
import {
  renderAllServiceAttrControls, readAllServiceAttrControls, wireServiceControls, persistAllServiceEntriesForWaypoint,
} from './services-controls.js';
import { describeWaypointSaveError } from './customers-model.js';
import { errorText } from './status.js';

export function createStopServiceControls(ctx) {
  const { state, client } = ctx;
  state.serviceExpandedKeys ??= new Set();

  function html(waypointId) {
    const entries = state.waypointServices.filter((e) => String(e.waypoint_id) === String(waypointId));
    return renderAllServiceAttrControls({
      services: state.services, waypointId: String(waypointId), scope: 'stop',
      entryOf: (sid) => entries.find((e) => String(e.service_id) === String(sid)), openKeys: state.serviceExpandedKeys,
    });
  }

  async function save(root, waypointId) {
    const payloads = readAllServiceAttrControls(root, waypointId, 'stop');
    if (!payloads) return;
    ctx.status('Saving...');
    const error = await persistAllServiceEntriesForWaypoint(client, { waypointId, services: state.services, payloads });
    await ctx.loadAllData();
    if (error) return ctx.status(describeWaypointSaveError(error), 'error');
    const routes = new Set(state.routeWaypoints.filter((rw) => String(rw.waypoint_id) === String(waypointId)).map((rw) => Number(rw.route_number)));
    for (const n of routes) {
      const published = await syncPublishedRoute(client, n, state);
      if (published.error) return ctx.status(`Services saved, but publishing failed: ${errorText(published.error)}.`, 'error');
    }
    ctx.status('Services saved.', 'success');
  }

  function wire(root) {
    wireServiceControls(root, {
      openKeys: state.serviceExpandedKeys,
      nameOf: (sid) => state.services.find((s) => String(s.id) === String(sid))?.name,
      onChange: (waypointId, scope) => {
        if (scope !== 'stop') return;
        save(root, waypointId).catch((e) => ctx.status(`Something went wrong: ${errorText(e)}`, 'error'));
      },
    });
    // A slider dragged inside a stop row must not drag the row.
    root.addEventListener('pointerdown', (event) => {
      const row = event.target.closest?.('.svc-panel') && event.target.closest('.stop-row[draggable]');
      if (!row) return;
      row.draggable = false;
      const restore = () => {
        row.draggable = true;
        document.removeEventListener('pointerup', restore, true);
      };
      document.addEventListener('pointerup', restore, true);
    });
  }

  return { html, wire };
}
