// The Reports tab: filters, the run list, and one run opened inline as a
// report with its map, replay, metrics, stop table and exports.
import { escapeHtml } from '../shared/html.js';
import { setStatus, errorText } from './status.js';
import {
  truckFilterOptions, reportLookups, listRow, buildReport, reportMetrics, trailView, reportTitle, outcomeText, extrasText,
  formatTime,
} from './reports-model.js';
import { closeStaleRuns, readRuns, readLiveFixTimes, readRunDetail } from './reports-data.js';
import { downloadSessionCsv, downloadSessionPdf } from './report-export.js';
import { createReportMapView } from './report-map-view.js';
import { mountPathScrubber } from './path-scrubber-control.js';

const RESIZE_DELAY_MS = 80;
const HISTORICAL = ' This is a historical run reconstructed from GPS — per-stop logging did not work before this release.';

const badge = (status) => `<span class="run-badge ${escapeHtml(status.cls)}">${escapeHtml(status.label)}</span>`;
const SIM = '<span class="run-badge sim">SIM</span>';

export function createReportsTab(ctx) {
  const { state, client } = ctx;
  let built = false;
  let runs = [];
  let liveTimes = new Map();
  let report = null;
  let mapView = null;
  let scrubber = null;
  let listSeq = 0;
  let openSeq = 0;
  const $ = (sel) => document.querySelector(`#reportsPanel ${sel}`);
  const status = (text, kind) => setStatus($('.reports-status'), text, kind);

  function build() {
    const panel = document.getElementById('reportsPanel');
    panel.innerHTML = `
      <div class="reports-toolbar">
        <label>From <input type="date" class="rep-from"></label>
        <label>To <input type="date" class="rep-to"></label>
        <label>Truck <select class="rep-truck"></select></label>
        <label class="check"><input type="checkbox" class="rep-sim"> Include simulations</label>
        <button type="button" class="btn rep-refresh">Refresh</button>
        <span class="reports-status status" role="status"></span>
      </div>
      <div class="reports-list"></div>
      <div class="report-detail" hidden></div>`;
    const truck = $('.rep-truck');
    const options = [{ value: '', label: 'All trucks' }, ...truckFilterOptions(state.trucks, state.simulatorTruck)];
    for (const o of options) truck.add(new Option(o.label, o.value));
    for (const sel of ['.rep-from', '.rep-to', '.rep-truck', '.rep-sim']) $(sel).addEventListener('change', () => loadReportsList());
    $('.rep-refresh').addEventListener('click', () => loadReportsList());
    $('.reports-list').addEventListener('click', (e) => {
      const row = e.target.closest('tr[data-run]');
      if (row) openSessionReport(row.dataset.run);
    });
    $('.reports-list').addEventListener('keydown', (e) => {
      const row = e.target.closest('tr[data-run]');
      if (row && e.key === 'Enter') openSessionReport(row.dataset.run);
    });
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && $('.report-map-block.fullscreen')) setFullScreen(false);
    });
    built = true;
  }

  function closeReport() {
    openSeq += 1;
    setFullScreen(false);
    scrubber?.destroy();
    scrubber = null;
    mapView?.destroy();
    mapView = null;
    report = null;
    $('.report-detail').hidden = true;
    $('.report-detail').replaceChildren();
    $('.reports-toolbar').hidden = false;
    $('.reports-list').hidden = false;
  }

  function filters() {
    return {
      fromDay: $('.rep-from').value,
      toDay: $('.rep-to').value,
      truckId: $('.rep-truck').value,
      includeSimulations: $('.rep-sim').checked,
    };
  }

  async function loadReportsList() {
    const seq = ++listSeq;
    performance.mark('reports:list-start');
    closeReport();
    status('Loading…');
    $('.reports-list').textContent = 'Loading…';
    try {
      await closeStaleRuns(client);
      const rows = await readRuns(client, filters());
      const times = await readLiveFixTimes(client, rows.map((r) => r.id));
      if (seq !== listSeq) return;
      runs = rows;
      liveTimes = times;
      renderList();
      status(`${runs.length} run(s)`);
      // Read by the benchmarks, as the other marks of this console.
      performance.measure('reports:list', 'reports:list-start');
    } catch (e) {
      if (seq !== listSeq) return;
      $('.reports-list').textContent = `Failed to load runs: ${errorText(e)}`;
      status('Error', 'error');
    }
  }

  function renderList() {
    const list = $('.reports-list');
    if (!runs.length) {
      list.innerHTML = '<p class="muted empty">No route runs match these filters.</p>';
      return;
    }
    const lookups = reportLookups(state);
    const now = Date.now();
    const body = runs.map((run) => {
      const r = listRow(run, lookups, { lastFixAt: liveTimes.get(String(run.id)), nowMs: now });
      return `<tr data-run="${escapeHtml(r.id)}" tabindex="0">
        <td>${escapeHtml(r.started)}</td><td>${escapeHtml(r.driver)}</td>
        <td>${escapeHtml(r.truck)}${r.isSimulation ? ` ${SIM}` : ''}</td>
        <td class="center">${escapeHtml(r.route)}</td><td class="num">${escapeHtml(r.duration)}</td>
        <td class="num">${escapeHtml(r.miles)}</td><td class="num">${escapeHtml(r.stops)}</td>
        <td class="num">${escapeHtml(r.extraGallons)}</td><td>${badge(r.status)}</td></tr>`;
    }).join('');
    list.innerHTML = `<table class="runs-table"><thead><tr><th>Started</th><th>Driver</th><th>Truck</th>
      <th class="center">Route</th><th class="num">Duration</th><th class="num">Miles</th><th class="num">Stops</th>
      <th class="num">Extra gal</th><th>Status</th></tr></thead><tbody>${body}</tbody></table>`;
  }

  async function openSessionReport(sessionId) {
    const session = runs.find((r) => String(r.id) === String(sessionId));
    if (!session) return;
    closeReport();
    const seq = openSeq;
    $('.reports-toolbar').hidden = true;
    $('.reports-list').hidden = true;
    const detail = $('.report-detail');
    detail.hidden = false;
    detail.textContent = 'Loading run…';
    performance.mark('reports:open-start');
    try {
      const { pickups, fixes } = await readRunDetail(client, session);
      if (seq !== openSeq) return;
      report = buildReport(session, {
        pickups, fixes, lookups: reportLookups(state), lastFixAt: liveTimes.get(String(session.id)),
      });
      renderDetail();
      performance.measure('reports:open', 'reports:open-start');
    } catch (e) {
      if (seq !== openSeq) return;
      detail.innerHTML = '<button type="button" class="btn rep-back">← Back to runs</button><p class="error"></p>';
      detail.querySelector('.error').textContent = `Failed to load run: ${errorText(e)}`;
      detail.querySelector('.rep-back').addEventListener('click', closeReport);
    }
  }

  function stopRowsHtml() {
    if (!report.stops.length) {
      const historical = report.run.end_reason === 'backfilled' ? HISTORICAL : '';
      return `<p class="muted">No per-stop data recorded for this run.${escapeHtml(historical)}</p>`;
    }
    const rows = report.stops.map((s, i) => `<tr data-stop="${i}" ${s.waypointId ? `data-wp="${escapeHtml(s.waypointId)}"` : ''} tabindex="0">
      <td><span class="stop-badge">${escapeHtml(s.stopLabel)}</span></td><td>${escapeHtml(formatTime(s.recordedAt))}</td>
      <td>${escapeHtml(s.customerName)}</td><td>${escapeHtml(s.address)}</td><td>${escapeHtml(outcomeText(s))}</td>
      <td class="num">${escapeHtml(extrasText(s))}</td><td>${escapeHtml(s.waypointNotes)}</td><td>${escapeHtml(s.note)}</td></tr>`).join('');
    return `<table class="stops-table"><thead><tr><th>Stop</th><th>Time</th><th>Customer</th><th>Address</th><th>Outcome</th>
      <th class="num">Extras</th><th>Stop notes</th><th>Driver note</th></tr></thead><tbody>${rows}</tbody></table>`;
  }

  function renderDetail() {
    const detail = $('.report-detail');
    const fixCount = report.fixes.length || Number(report.run.gps_fix_count) || 0;
    const canReorder = report.run.route_number !== null && report.run.route_number !== undefined && fixCount >= 2
      && typeof ctx.openRouteEditorWithDrive === 'function';
    const metrics = reportMetrics(report).map(([k, v]) => `<div class="metric"><span class="muted">${escapeHtml(k)}</span><strong>${escapeHtml(v)}</strong></div>`).join('');
    detail.innerHTML = `
      <div class="report-actions">
        <button type="button" class="btn rep-back">← Back to runs</button>
        ${canReorder ? '<button type="button" class="btn rep-reorder">Use this drive to reorder</button>' : ''}
        <button type="button" class="btn rep-pdf">Download PDF</button>
        <button type="button" class="btn rep-csv">Download CSV</button>
      </div>
      <h2 class="report-title">${escapeHtml(reportTitle(report))}${report.run.is_simulation ? ` ${SIM}` : ''}</h2>
      <p class="report-driver">Driver: ${escapeHtml(report.driverName)} · ${badge(report.status)}</p>
      <div class="report-map-block">
        <div class="report-map-head"><strong>Route path</strong> <span class="report-map-status muted"></span>
          <button type="button" class="btn rep-full">Full screen</button></div>
        <div class="report-map"></div>
        <div class="report-scrubber"></div>
      </div>
      <div class="metrics">${metrics}</div>
      ${stopRowsHtml()}`;
    detail.querySelector('.rep-back').addEventListener('click', closeReport);
    detail.querySelector('.rep-csv').addEventListener('click', () => downloadSessionCsv(report));
    detail.querySelector('.rep-pdf').addEventListener('click', () => downloadSessionPdf(report));
    detail.querySelector('.rep-full').addEventListener('click', () => setFullScreen(!$('.report-map-block.fullscreen')));
    detail.querySelector('.rep-reorder')?.addEventListener('click', async () => {
      try {
        await ctx.openRouteEditorWithDrive(report.run.route_number, report.run.id);
      } catch (e) {
        alert(`Could not open route editor: ${errorText(e)}`);
      }
    });
    const table = detail.querySelector('.stops-table');
    table?.addEventListener('click', (e) => focusRow(e.target.closest('tr[data-stop]')));
    table?.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      focusRow(e.target.closest('tr[data-stop]'));
    });
    drawMap();
  }

  function drawMap() {
    const view = trailView(report);
    const mapStatus = $('.report-map-status');
    mapStatus.textContent = view.text;
    const box = $('.report-map');
    if (!view.show) {
      box.hidden = true;
      $('.report-scrubber').hidden = true;
      $('.rep-full').hidden = true;
      return;
    }
    try {
      mapView = createReportMapView(box, report, view.segments, { onServicedClick: (id) => focusStop(id) });
    } catch (e) {
      console.warn('report map failed', e);
      mapStatus.textContent = 'Map unavailable.';
      box.hidden = true;
      return;
    }
    scrubber = mountPathScrubber($('.report-scrubber'), mapView.map, report.fixes, { color: mapView.color });
  }

  function focusRow(row) {
    if (!row) return;
    highlightRow(row);
    if (row.dataset.wp) mapView?.focus(row.dataset.wp);
  }

  function highlightRow(row) {
    for (const r of document.querySelectorAll('#reportsPanel .stops-table tr.selected')) r.classList.remove('selected');
    row?.classList.add('selected');
    row?.scrollIntoView({ block: 'nearest' });
  }

  function focusStop(waypointId) {
    highlightRow(document.querySelector(`#reportsPanel .stops-table tr[data-wp="${CSS.escape(waypointId)}"]`));
    mapView?.focus(waypointId);
  }

  function setFullScreen(on) {
    const block = $('.report-map-block');
    if (!block) return;
    block.classList.toggle('fullscreen', on);
    const button = $('.rep-full');
    if (button) button.textContent = on ? 'Exit full screen' : 'Full screen';
    setTimeout(() => mapView?.resize(), RESIZE_DELAY_MS);
  }

  return {
    async enter() {
      if (!built) build();
      await loadReportsList();
    },
    loadReportsList,
    openSessionReport,
    currentReport: () => report,
  };
}
