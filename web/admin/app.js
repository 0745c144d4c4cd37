// The office console: team gate, administrator gate, tabs, and the one model
// every tab reads and reloads after each write.
import { requireTeamSession, getTeamSession, signOutTeam } from '../shared/team-auth.js';
import { QUENBROOK_VERSION } from '../shared/version.js';
import { applyTheme } from '../shared/theme.js';
import { initAutoUpdate } from '../shared/updater.js';
import { supabase } from '../shared/supabase.js';
import { createState } from './state.js';
import { loadAllData as loadInto } from './data.js';
import { setStatus } from './status.js';
import { createGate } from './gate.js';
import { createRoutesTab } from './routes-tab.js';
import { createSettingsTab } from './settings-tab.js';
import { createCustomersTab } from './customers-tab.js';
import { createCalendarTab } from './calendar-tab.js';
import { storedOrder } from './routes-model.js';
import { createUsersTab } from './users-tab.js';
import { createTrucksTab } from './trucks-tab.js';
import { createLiveMapTab } from './live-map-tab.js';
import { createReportsTab } from './reports-tab.js';
import { teamLabel } from './gate-model.js';
import { escapeHtml } from '../shared/html.js';
import { animateBrand } from '../shared/brand.js';
import { createSyncDebug } from './route-sync-debug.js';
import { createDiagnostics } from './settings-diagnostics.js';

const LOGIN_PATH = '../login/';
// First of all: without a team session the page leaves for the sign-in.
requireTeamSession(LOGIN_PATH);

const $ = (id) => document.getElementById(id);
const state = createState();
const status = (text, kind) => setStatus($('statusLine'), text, kind);
// Route sync attempts, for the diagnostics panel (and the console: window._syncDebug).
const syncDebug = createSyncDebug();
window._syncDebug = syncDebug;

// Tabs in bar order; the ones still to come join this list.
const TABS = [
  { id: 'routes', label: 'Routes' },
  { id: 'drivers', label: 'Users' },
  { id: 'trucks', label: 'Trucks' },
  { id: 'customers', label: 'Customers' },
  { id: 'calendar', label: 'Calendar' },
  { id: 'liveMap', label: 'Live' },
  { id: 'reports', label: 'Reports' },
  { id: 'settings', label: 'Settings' },
];

const ctx = {
  state,
  client: supabase,
  status,
  loadAllData,
  renderAll,
  signOutTeam: () => {
    gate.forgetAdmin();
    signOutTeam(LOGIN_PATH);
  },
  paintTeamBars,
  syncDebug,
  hasTab: (id) => TABS.some((tab) => tab.id === id),
  openTab: (id) => {
    state.activeTab = id;
    renderTabs();
  },
};

const routesTab = createRoutesTab(ctx);
const settingsTab = createSettingsTab(ctx);
const customersTab = createCustomersTab(ctx);
const calendarTab = createCalendarTab(ctx);
const usersTab = createUsersTab(ctx);
const trucksTab = createTrucksTab(ctx);
const liveMapTab = createLiveMapTab(ctx);
const reportsTab = createReportsTab(ctx);
const tabHooks = {
  settings: () => settingsTab.enter(),
  customers: () => customersTab.render(),
  calendar: () => calendarTab.render(),
  drivers: () => usersTab.render(),
  trucks: () => trucksTab.render(),
  liveMap: () => liveMapTab.enter(),
  reports: () => reportsTab.enter(),
};
// Run when another tab is shown.
const tabLeaves = { liveMap: () => liveMapTab.leave() };

function showTab(id) {
  state.activeTab = id;
  renderTabs();
}
Object.assign(ctx, {
  showTab,
  openRouteInEditor(routeNumber, waypointId) {
    showTab('routes');
    routesTab.selectRoute(routeNumber);
    document.querySelector(`#routesPanel .stop-row[data-wp="${CSS.escape(String(waypointId ?? ''))}"]`)
      ?.scrollIntoView({ block: 'center' });
  },
  // An order written elsewhere replaces the open route's draft.
  routeOrderChanged(routeNumber) {
    if (Number(state.selectedRouteNumber) === Number(routeNumber) && state.selectedRouteNumber !== null) {
      state.routeDraftWaypointIds = storedOrder(state.routeWaypoints, routeNumber);
      routesTab.render();
    }
  },
  openWaypointInCustomers: (id, serviceId) => customersTab.openWaypointInCustomers(id, serviceId),
  flashCustomerWaypoint: (id) => customersTab.flashWaypoint(id),
  mountCustomerCalendar: (root, customerId) => calendarTab.mountCalendarView(root, { customerId, compact: true }),
});

async function loadAllData() {
  await loadInto(supabase, state);
  renderAll();
}

function renderAll() {
  routesTab.render();
  if (state.activeTab === 'customers') customersTab.render();
  if (state.activeTab === 'calendar') calendarTab.render();
  usersTab.render();
  trucksTab.render();
}

function renderTabs() {
  const bar = $('tabBar');
  bar.replaceChildren(...TABS.map((tab) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.role = 'tab';
    b.textContent = tab.label;
    b.dataset.tab = tab.id;
    b.className = 'tab' + (tab.id === state.activeTab ? ' active' : '');
    b.setAttribute('aria-selected', String(tab.id === state.activeTab));
    b.addEventListener('click', () => showTab(tab.id));
    return b;
  }));
  for (const section of document.querySelectorAll('.tab-section')) section.hidden = section.dataset.tab !== state.activeTab;
  for (const [id, leave] of Object.entries(tabLeaves)) if (id !== state.activeTab) leave();
  try {
    tabHooks[state.activeTab]?.();
  } catch (e) {
    console.warn('tab hook failed', e);
  }
}

function paintTeamBars() {
  const current = getTeamSession();
  for (const id of ['gateTeamBar', 'headerTeamBar']) {
    const bar = $(id);
    bar.innerHTML = `<span>Signed into <strong>${escapeHtml(teamLabel(current))}</strong></span>`
      + '<button type="button" class="link" data-action="team-sign-out">Sign out</button>';
    bar.hidden = false;
    bar.querySelector('button').addEventListener('click', ctx.signOutTeam);
  }
}

let loadedOnce = false;
async function enterShell() {
  $('adminGate').hidden = true;
  $('appShell').hidden = false;
  renderTabs();
  if (loadedOnce) return;
  loadedOnce = true;
  status('Loading…');
  try {
    performance.mark('admin:first-load-start');
    await loadAllData();
    // Read by the benchmarks: the first reload plus its render.
    performance.measure('admin:first-load', 'admin:first-load-start');
    status('');
    // A tab opened while the data was still on its way fills from it now.
    if (state.activeTab !== 'routes') renderTabs();
  } catch (e) {
    console.error('loading the console data failed', e);
    status(`Could not load data: ${e.message}`, 'error');
  }
}

const gate = createGate({
  client: supabase,
  onEnter: enterShell,
  showGate: () => {
    $('appShell').hidden = true;
    $('adminGate').hidden = false;
  },
});
ctx.showAdminGate = () => {
  gate.forgetAdmin();
  gate.show();
};

applyTheme();
initAutoUpdate();
paintTeamBars();
createDiagnostics({ debug: syncDebug, syncingRoutes: routesTab.syncingRoutes }).wire();
$('versionTag').textContent = 'v' + QUENBROOK_VERSION;
animateBrand($('brand'));
animateBrand($('gateBrand'));
routesTab.wire();
settingsTab.wire();
customersTab.wire();
calendarTab.wire();
usersTab.wire();
trucksTab.wire();
gate.show();
