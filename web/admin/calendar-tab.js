// The Calendar tab and the month view it shares with the Customers tab
// (locked to one customer, compact): grid, day panel, filters, banner and
// the list of route weekdays.
import { escapeHtml as h } from '../shared/html.js';
import { WEEKDAY_CODES, buildMonthGrid, normalizeWeekdays, routeRunsOnDate, formatLocalDate } from '../shared/scheduling.js';
import { inferWeekdaysFromRouteName } from './routes-model.js';
import { TABLES } from './state.js';
import { errorText } from './status.js';
import {
  buildCalendarIndex, cellActivityForDate, dayPanelModel, monthLabel, unscheduledRoutes, bannerText,
} from './calendar-model.js';

const CUSTOMER_MATCHES = 8;

export function createCalendarTab(ctx) {
  const { state, client } = ctx;
  const today = () => formatLocalDate(new Date());
  const now = new Date();
  Object.assign(state, {
    calendarYear: state.calendarYear ?? now.getFullYear(),
    calendarMonth: state.calendarMonth ?? now.getMonth(),
    calendarSelectedDate: state.calendarSelectedDate ?? today(),
    calendarFilterRoute: null,
    calendarFilterCustomerId: null,
    calendarFilterCustomerQuery: '',
    calendarDayRouteFocus: null,
    calendarRouteHighlight: null,
    calendarPendingOpenWpId: null,
  });
  let bannerError = '';
  let embedCustomerId = null;
  let customerMatchesOpen = false;
  const panel = () => document.getElementById('calendarPanel');
  const index = () => buildCalendarIndex(state);
  const routeOf = (n) => state.routes.find((r) => Number(r.route_number) === Number(n));

  // ---- the month view (tab and embed) ------------------------------------------

  function gridHtml(idx, filters, compact) {
    const weeks = buildMonthGrid(state.calendarYear, state.calendarMonth);
    const highlight = state.calendarRouteHighlight;
    const head = WEEKDAY_CODES.map((d) => `<div class="cal-head">${d}</div>`).join('');
    const cells = weeks.flat().map((cell) => {
      const a = cellActivityForDate(idx, cell.date, filters, highlight);
      const cls = ['cal-cell'];
      if (!cell.inMonth) cls.push('outside');
      if (cell.date === state.calendarSelectedDate) cls.push('selected');
      if (cell.date === today()) cls.push('today');
      let body = '';
      if (filters.customerId === null) {
        const chips = a.routes.slice(0, 3).map((r) => `<span class="cal-chip${r.number === Number(highlight) ? ' hl' : ''}">R${h(r.number)}</span>`).join('');
        const more = a.routes.length > 3 ? `<span class="cal-more">+${a.routes.length - 3}</span>` : '';
        body = chips + more;
        if (a.routes.length) cls.push('has-routes');
      } else if (a.active) {
        body = `<span class="cal-dot">${h(a.label)}</span>`;
        if (highlight === null) cls.push('has-due');
      }
      if (highlight !== null) cls.push(a.active ? 'highlighted' : 'muted-cell');
      return `<button type="button" class="${cls.join(' ')}" data-cal-date="${h(cell.date)}" title="${h(a.tooltip)}">
        <span class="cal-day">${h(cell.day)}</span><span class="cal-body">${body}</span></button>`;
    }).join('');
    const nav = compact ? `<div class="cal-nav"><button type="button" class="btn small" data-cal="prev" aria-label="Previous month">‹</button>
      <span class="cal-month">${h(monthLabel(state.calendarYear, state.calendarMonth))}</span>
      <button type="button" class="btn small" data-cal="next" aria-label="Next month">›</button>
      <button type="button" class="btn small" data-cal="today">Today</button></div>` : '';
    let caption = '';
    if (filters.customerId !== null) {
      caption = `Showing cadence for ${idx.customersById.get(String(filters.customerId))?.name ?? ''}`;
    } else if (filters.routeNumber !== null) {
      caption = `Filtered to ${idx.route(filters.routeNumber)?.name ?? `Route ${filters.routeNumber}`}`;
    }
    return `${nav}${caption ? `<p class="cal-caption muted">${h(caption)}</p>` : ''}
      <div class="cal-grid${compact ? ' compact' : ''}">${head}${cells}</div>`;
  }

  function stopRowHtml(row) {
    const pending = state.calendarPendingOpenWpId === row.id;
    return `<div class="cal-stop${pending ? ' pending' : ''}" data-cal-stop="${h(row.id)}">
      <div class="cal-stop-title">${h(row.title)}</div><div class="muted">${h(row.detail)}</div>
      ${pending ? `<div class="cal-open">Open ${h(row.customerName || 'customer')} in Customers?
        <button type="button" class="btn small primary" data-cal="go-customer" data-wp="${h(row.id)}">Go to customer</button>
        <button type="button" class="btn small" data-cal="cancel-pending">Cancel</button></div>` : ''}</div>`;
  }

  function dayPanelHtml(idx, filters) {
    const m = dayPanelModel(idx, state.calendarSelectedDate, {
      ...filters, focus: state.calendarDayRouteFocus, highlight: state.calendarRouteHighlight,
    });
    if (m.kind === 'empty') return '<h3>Select a day</h3><p class="muted">Click any day to preview.</p>';
    const head = `<h3 class="cal-day-heading">${h(m.heading)}</h3>`;
    if (m.kind === 'none') return `${head}<p class="muted">${h(m.text)}</p>`;
    if (m.kind === 'customer') {
      if (m.none) return `${head}<p class="muted">${h(m.none)}</p>`;
      return head + m.rows.map((r) => `<div class="cal-wp" data-cal-wp="${h(r.id)}">
        <div class="cal-stop-title">${h(r.title)}</div><div class="muted">${h(r.cadence)} · ${h(r.status)}</div>
        <div class="cal-wp-chips">${r.chips.map((c) => `<button type="button" class="cal-chip${c.highlighted ? ' hl' : ''}"
          data-cal="toggle-highlight" data-route="${h(c.number)}">${h(c.text)}</button>`).join('')}</div></div>`).join('');
    }
    const pills = m.pills.map((p) => `<button type="button" class="cal-pill${p.marked ? ' on' : ''}" data-cal="pill" data-route="${h(p.number)}">
      <b>R${h(p.number)}</b> ${h(p.name)} <span class="muted">${h(p.text)}</span></button>`).join('');
    const openNotDue = m.card.notDue.some((r) => r.id === state.calendarPendingOpenWpId);
    return `${head}<div class="cal-pills">${pills}</div>
      <div class="cal-card"><div class="cal-card-head"><b>${h(m.card.name)}</b> <span class="muted">${h(m.card.summary)}</span></div>
      <h4>Due (${m.card.due.length})</h4>${m.card.due.length ? m.card.due.map(stopRowHtml).join('') : '<p class="muted">None due</p>'}
      <details${openNotDue ? ' open' : ''}><summary>Not due this day (${m.card.notDue.length})</summary>${m.card.notDue.map(stopRowHtml).join('')}</details></div>`;
  }

  function filtersFor(customerId) {
    return {
      customerId: customerId ?? state.calendarFilterCustomerId ?? null,
      routeNumber: customerId ? null : state.calendarFilterRoute,
    };
  }

  // Draws grid and day panel into `root`. The embed passes its customer and compact.
  function mountCalendarView(root, { customerId = null, compact = false } = {}) {
    if (!root) return;
    if (customerId !== null && embedCustomerId !== String(customerId)) {
      if (embedCustomerId !== null) state.calendarRouteHighlight = null;
      embedCustomerId = String(customerId);
    }
    const idx = index();
    const filters = filtersFor(customerId);
    root.innerHTML = `<div class="cal-view${compact ? ' compact' : ''}"><div class="cal-main">${gridHtml(idx, filters, compact)}</div>
      <aside class="cal-day-panel">${dayPanelHtml(idx, filters)}</aside></div>`;
    root.dataset.calCustomer = customerId ?? '';
    root.dataset.calCompact = compact ? '1' : '';
    if (!root.dataset.calWired) {
      root.dataset.calWired = '1';
      root.addEventListener('click', (event) => onViewClick(root, event));
    }
  }

  function redrawView(root) {
    const customerId = root.dataset.calCustomer || null;
    if (root.dataset.calCompact) mountCalendarView(root, { customerId, compact: true });
    else render();
  }

  function redrawDayPanel(root) {
    const customerId = root.dataset.calCustomer || null;
    const aside = root.querySelector('.cal-day-panel');
    if (aside) aside.innerHTML = dayPanelHtml(index(), filtersFor(customerId));
    root.querySelector('.cal-stop.pending')?.scrollIntoView({ block: 'nearest' });
  }

  // Selecting a date on which the highlighted route does not run clears the highlight.
  function keepHighlightOn(date) {
    const r = routeOf(state.calendarRouteHighlight);
    if (state.calendarRouteHighlight !== null && !(r && routeRunsOnDate(r.weekdays, date))) state.calendarRouteHighlight = null;
  }

  function moveMonth(step) {
    const d = new Date(state.calendarYear, state.calendarMonth + step, 1, 12);
    state.calendarYear = d.getFullYear();
    state.calendarMonth = d.getMonth();
    state.calendarPendingOpenWpId = null;
  }

  function onViewClick(root, event) {
    const cell = event.target.closest('[data-cal-date]');
    const control = event.target.closest('[data-cal]');
    if (cell && root.contains(cell)) {
      state.calendarSelectedDate = cell.dataset.calDate;
      keepHighlightOn(state.calendarSelectedDate);
      state.calendarDayRouteFocus = null;
      state.calendarPendingOpenWpId = null;
      return redrawView(root);
    }
    if (control && root.contains(control)) {
      const n = Number(control.dataset.route);
      const which = control.dataset.cal;
      if (which === 'prev' || which === 'next') {
        moveMonth(which === 'prev' ? -1 : 1);
        return redrawView(root);
      }
      if (which === 'today') {
        const t = new Date();
        state.calendarYear = t.getFullYear();
        state.calendarMonth = t.getMonth();
        state.calendarSelectedDate = today();
        state.calendarDayRouteFocus = null;
        state.calendarPendingOpenWpId = null;
        keepHighlightOn(state.calendarSelectedDate);
        return redrawView(root);
      }
      if (which === 'toggle-highlight' || which === 'pill') {
        if (which === 'pill') state.calendarDayRouteFocus = n;
        state.calendarRouteHighlight = state.calendarRouteHighlight === n ? null : n;
        return redrawView(root);
      }
      if (which === 'go-customer') {
        state.calendarPendingOpenWpId = null;
        return ctx.openWaypointInCustomers(control.dataset.wp);
      }
      if (which === 'cancel-pending') {
        state.calendarPendingOpenWpId = null;
        return redrawDayPanel(root);
      }
      return;
    }
    const stop = event.target.closest('[data-cal-stop]');
    if (stop) {
      state.calendarPendingOpenWpId = stop.dataset.calStop;
      return redrawDayPanel(root);
    }
    const wp = event.target.closest('[data-cal-wp]');
    if (wp) ctx.flashCustomerWaypoint?.(wp.dataset.calWp);
  }

  // ---- the tab frame ---------------------------------------------------------------

  function customerMatches() {
    const q = state.calendarFilterCustomerQuery.trim().toLowerCase();
    if (!q) return [];
    return state.clients.filter((c) => [c.name, c.phone, c.email].some((v) => String(v ?? '').toLowerCase().includes(q))).slice(0, CUSTOMER_MATCHES);
  }

  function matchesHtml() {
    if (!customerMatchesOpen || !state.calendarFilterCustomerQuery.trim()) return '';
    const list = customerMatches();
    return `<div class="cal-matches">${list.length ? list.map((c) => `<button type="button" class="match" data-cal-pick="${h(c.id)}">${h(c.name || 'Unnamed customer')}</button>`).join('')
      : '<p class="muted">No customers</p>'}</div>`;
  }

  function weekdayListHtml() {
    return state.routes.map((r) => {
      const days = normalizeWeekdays(r.weekdays);
      const inferred = days.length ? [] : inferWeekdaysFromRouteName(r.name);
      const toggles = WEEKDAY_CODES.map((d) => `<button type="button" class="day${days.includes(d) ? ' on' : ''}" data-wd-route="${h(r.route_number)}"
        data-wd-day="${d}" aria-pressed="${days.includes(d)}">${d}</button>`).join('');
      return `<div class="wd-row"><span class="wd-name"><b>R${h(r.route_number)}</b> ${h(r.name || `Route ${r.route_number}`)}</span>
        ${days.length ? '' : '<span class="alert">Not on calendar</span>'}<span class="days">${toggles}</span>
        ${inferred.length ? `<button type="button" class="btn small" data-wd-infer="${h(r.route_number)}">Use “${h(inferred.join(', '))}” from name</button>` : ''}</div>`;
    }).join('');
  }

  function render() {
    const root = panel();
    if (!root || state.activeTab !== 'calendar') return;
    const unscheduled = unscheduledRoutes(state.routes);
    let banner = '';
    if (bannerError) banner = `<div class="cal-banner error-banner">${h(bannerError)}</div>`;
    else if (unscheduled.length && state.calendarFilterCustomerId === null) {
      const b = bannerText(unscheduled.length);
      banner = `<div class="cal-banner"><b>${h(b.bold)}</b>${h(b.rest)}</div>`;
    }
    const focused = document.activeElement?.id === 'calCustomer';
    const routeOptions = state.routes.map((r) => `<option value="${h(r.route_number)}"${Number(state.calendarFilterRoute) === Number(r.route_number) && state.calendarFilterRoute !== null ? ' selected' : ''}>R${h(r.route_number)} — ${h(r.name || `Route ${r.route_number}`)}</option>`).join('');
    root.innerHTML = `${banner}
      <div class="cal-top"><div class="cal-nav"><button type="button" class="btn small" data-calnav="prev" aria-label="Previous month">‹</button>
        <h2 class="cal-month">${h(monthLabel(state.calendarYear, state.calendarMonth))}</h2>
        <button type="button" class="btn small" data-calnav="next" aria-label="Next month">›</button>
        <button type="button" class="btn small" data-calnav="today">Today</button></div>
      <div class="cal-filters">
        <label>Route <select id="calRoute"><option value="">All routes</option>${routeOptions}</select></label>
        <label class="cal-customer">Customer <input type="search" id="calCustomer" autocomplete="off" value="${h(state.calendarFilterCustomerQuery)}">${matchesHtml()}</label>
        <button type="button" class="btn small" data-calnav="clear">Clear filters</button>
      </div></div>
      <div id="calendarView"></div>
      <h3>Route weekdays</h3><div class="wd-list">${weekdayListHtml()}</div>`;
    mountCalendarView(document.getElementById('calendarView'));
    if (focused) {
      const input = document.getElementById('calCustomer');
      input.focus();
      input.setSelectionRange(input.value.length, input.value.length);
    }
  }

  async function persistRouteWeekdays(routeNumber, weekdays) {
    const days = normalizeWeekdays(weekdays);
    const { error } = await client.from(TABLES.routes).update({ weekdays: days }).eq('route_number', routeNumber);
    if (error) {
      bannerError = `Could not save weekdays. ${errorText(error)}`;
      return render();
    }
    bannerError = '';
    const r = routeOf(routeNumber);
    if (r) r.weekdays = days;
    if (Number(state.selectedRouteNumber) === Number(routeNumber) && state.selectedRouteNumber !== null) state.routeDraftWeekdays = days;
    ctx.renderAll();
  }

  function clearFilters() {
    Object.assign(state, {
      calendarFilterRoute: null, calendarFilterCustomerId: null, calendarFilterCustomerQuery: '',
      calendarDayRouteFocus: null, calendarRouteHighlight: null, calendarPendingOpenWpId: null,
    });
  }

  function wire() {
    const root = panel();
    const fail = (e) => {
      console.error('calendar', e);
      ctx.status(`Something went wrong: ${errorText(e)}`, 'error');
    };
    root.addEventListener('click', (event) => {
      const nav = event.target.closest('[data-calnav]');
      if (nav) {
        const which = nav.dataset.calnav;
        if (which === 'clear') clearFilters();
        else if (which === 'today') {
          const t = new Date();
          Object.assign(state, { calendarYear: t.getFullYear(), calendarMonth: t.getMonth(), calendarSelectedDate: today(),
            calendarDayRouteFocus: null, calendarPendingOpenWpId: null });
          keepHighlightOn(state.calendarSelectedDate);
        } else moveMonth(which === 'prev' ? -1 : 1);
        return render();
      }
      const pick = event.target.closest('[data-cal-pick]');
      if (pick) {
        const c = state.clients.find((x) => String(x.id) === pick.dataset.calPick);
        Object.assign(state, { calendarFilterCustomerId: String(c.id), calendarFilterCustomerQuery: c.name ?? '', calendarDayRouteFocus: null });
        customerMatchesOpen = false;
        return render();
      }
      const day = event.target.closest('[data-wd-day]');
      if (day) {
        const r = routeOf(day.dataset.wdRoute);
        const set = new Set(normalizeWeekdays(r?.weekdays));
        if (set.has(day.dataset.wdDay)) set.delete(day.dataset.wdDay);
        else set.add(day.dataset.wdDay);
        return persistRouteWeekdays(Number(day.dataset.wdRoute), [...set]).catch(fail);
      }
      const infer = event.target.closest('[data-wd-infer]');
      if (infer) {
        const r = routeOf(infer.dataset.wdInfer);
        return persistRouteWeekdays(Number(infer.dataset.wdInfer), inferWeekdaysFromRouteName(r?.name)).catch(fail);
      }
      if (customerMatchesOpen && !event.target.closest('.cal-customer')) {
        customerMatchesOpen = false;
        render();
      }
    });
    root.addEventListener('change', (event) => {
      if (event.target.id !== 'calRoute') return;
      const v = event.target.value;
      Object.assign(state, { calendarFilterRoute: v === '' ? null : Number(v), calendarDayRouteFocus: null,
        calendarRouteHighlight: null, calendarPendingOpenWpId: null });
      render();
    });
    root.addEventListener('input', (event) => {
      if (event.target.id !== 'calCustomer') return;
      const text = event.target.value;
      state.calendarFilterCustomerQuery = text;
      const locked = state.clients.find((c) => String(c.id) === state.calendarFilterCustomerId);
      if (!text.trim()) {
        Object.assign(state, { calendarFilterCustomerId: null, calendarRouteHighlight: null, calendarPendingOpenWpId: null });
      } else if (locked && text !== (locked.name ?? '')) {
        state.calendarFilterCustomerId = null;
      }
      customerMatchesOpen = true;
      render();
    });
  }

  return { wire, render, mountCalendarView, persistRouteWeekdays };
}
