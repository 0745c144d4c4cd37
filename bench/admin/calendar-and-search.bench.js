// The Calendar tab's month view (grid and day panel markup) for 100 routes
// and 5,000 stops, and the Customers tab's search over 10,000 customers per
// keystroke (filter plus list markup), in node. References beside them: the
// bare schedule rule called for every stop and day of the month, and a search
// that rebuilds each customer's text on every keystroke.
import { performance } from 'node:perf_hooks';
import { createCalendarTab } from '../../web/admin/calendar-tab.js';
import { stopDueOnRouteDate, buildMonthGrid } from '../../web/shared/scheduling.js';
import { buildCustomerSearchIndex, searchCustomers } from '../../web/admin/customers-model.js';
import { customerListHtml } from '../../web/admin/customers-view.js';

const RUNS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const time = (fn) => {
  const t = performance.now();
  fn();
  return performance.now() - t;
};
const DAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
const FREQ = ['weekly', 'biweekly', 'monthly'];

function calendarModel() {
  const services = [{ id: 'g', name: 'Garbage' }, { id: 'r', name: 'Recycling' }];
  const clients = Array.from({ length: 500 }, (_, i) => ({ id: `c${i}`, name: `Customer ${i}` }));
  const waypoints = Array.from({ length: 5000 }, (_, i) => ({
    id: `w${i}`, customer_id: `c${i % 500}`, label: `Stop ${i}`, address: `${i} Bench St`, lat: 43, lon: -75,
    ...(i % 10 === 0 ? { seasonal_start_month: 4, seasonal_end_month: 11 } : {}),
  }));
  const waypointServices = waypoints.flatMap((w, i) => [
    { waypoint_id: w.id, service_id: 'g', frequency: FREQ[i % 3], cadence_anchor_date: i % 6 === 1 ? null : '2026-12-08' },
    ...(i % 4 === 0 ? [{ waypoint_id: w.id, service_id: 'r', frequency: 'biweekly', cadence_anchor_date: '2026-12-01' }] : []),
  ]);
  const routes = Array.from({ length: 100 }, (_, r) => ({ route_number: r + 1, name: `Route ${r + 1}`, weekdays: [DAYS[r % 5], DAYS[(r + 2) % 5]] }));
  const routeWaypoints = waypoints.map((w, i) => ({ route_number: 1 + (i % 100), waypoint_id: w.id, sort_order: Math.floor(i / 100) }));
  return { services, clients, waypoints, waypointServices, routes, routeWaypoints };
}

function calendarBench() {
  const state = { ...calendarModel(), activeTab: 'routes', selectedRouteNumber: null, calendarYear: 2027, calendarMonth: 0, calendarSelectedDate: '2027-01-11' };
  const tab = createCalendarTab({ state, client: null, status: () => {} });
  Object.assign(state, { calendarYear: 2027, calendarMonth: 0, calendarSelectedDate: '2027-01-11' });
  const root = { innerHTML: '', dataset: {}, addEventListener() {} };
  const views = [];
  const embeds = [];
  for (let i = 0; i < RUNS; i++) {
    state.calendarRouteHighlight = null;
    views.push(time(() => tab.mountCalendarView(root)));
    embeds.push(time(() => tab.mountCalendarView(root, { customerId: 'c7', compact: true })));
  }
  state.calendarRouteHighlight = 3;
  const highlighted = median(Array.from({ length: RUNS }, () => time(() => tab.mountCalendarView(root))));
  const cells = buildMonthGrid(2027, 0).flat();
  const bare = median(Array.from({ length: RUNS }, () => time(() => {
    let due = 0;
    for (const cell of cells) {
      for (const w of state.waypointServices) {
        if (stopDueOnRouteDate({ routeWeekdays: ['Mon', 'Thu'], frequency: w.frequency, cadence_anchor_date: w.cadence_anchor_date, date: cell.date }).due) due++;
      }
    }
    return due;
  })));
  console.log(`calendar month view, 100 routes / 5,000 stops, ${cells.length} cells: p50 ${median(views).toFixed(1)} ms (markup ${root.innerHTML.length.toLocaleString('en-US')} chars)`);
  console.log(`  with a highlighted route: p50 ${highlighted.toFixed(1)} ms; customer embed: p50 ${median(embeds).toFixed(1)} ms`);
  console.log(`  reference, the bare due rule for every entry (${state.waypointServices.length.toLocaleString('en-US')}) on every cell: p50 ${bare.toFixed(1)} ms`);
}

function searchBench() {
  const clients = Array.from({ length: 10000 }, (_, i) => ({ id: `c${i}`, name: `Customer ${i}`, phone: `555-${String(i).padStart(4, '0')}`, email: `c${i}@example.test`, notes: '' }));
  const streets = ['Maple Avenue', 'Oak Road', 'Elm Street', 'Pine Lane', 'Birch Court'];
  const waypoints = clients.flatMap((c, i) => Array.from({ length: 1 + (i % 2) }, (_, k) => ({
    id: `w${i}-${k}`, customer_id: c.id, label: k ? 'Back' : 'Front', address: `${i} ${streets[(i + k) % 5]}, Utica`, notes: '',
  })));
  const services = [{ id: 'g', name: 'Garbage' }, { id: 'r', name: 'Recycling' }];
  const waypointServices = waypoints.map((w, i) => ({ waypoint_id: w.id, service_id: i % 3 ? 'g' : 'r' }));
  const model = { clients, waypoints, services, waypointServices };
  const indexMs = median(Array.from({ length: RUNS }, () => time(() => buildCustomerSearchIndex(model))));
  const index = buildCustomerSearchIndex(model);
  const typed = '10 maple ave';
  const perKey = [];
  let shown = 0;
  for (let run = 0; run < RUNS; run++) {
    for (let k = 1; k <= typed.length; k++) {
      perKey.push(time(() => {
        const found = searchCustomers(index, typed.slice(0, k));
        shown = found.length;
        customerListHtml(found);
      }));
    }
  }
  const naive = [];
  for (let k = 1; k <= typed.length; k++) naive.push(time(() => searchCustomers(buildCustomerSearchIndex(model), typed.slice(0, k))));
  console.log(`customer search, 10,000 customers / ${waypoints.length.toLocaleString('en-US')} waypoints: p50 ${median(perKey).toFixed(2)} ms per keystroke, max ${Math.max(...perKey).toFixed(2)} ms (filter + list markup; "${typed}" shows ${shown})`);
  console.log(`  index build once per reload: p50 ${indexMs.toFixed(1)} ms; reference, rebuilding the texts on every keystroke: p50 ${median(naive).toFixed(1)} ms per keystroke`);
}

calendarBench();
searchBench();
