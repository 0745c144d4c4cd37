// The Reports and Live tabs against the local data service (started as
// ./dev cloud does, QB_CLOUD_* in the environment), in headless Chromium:
// the run list of a day with 50 runs of 5,000 fixes each and one report
// opened (p50 of 5), and a live-map refresh with 200 trucks (p50 of 20).
import { launchBrowser } from '../../tests/support/browser.js';
import { makeTeam, sql } from '../../tests/support/cloud.js';
import { insert, openAdmin } from '../../tests/support/admin-page.js';

const RUNS = 5;
const REFRESHES = 20;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const lastMeasure = (page, name) => page.evaluate((n) => performance.getEntriesByName(n).at(-1)?.duration ?? null, name);

async function seed() {
  const team = await makeTeam('bench-reports');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  const trucks = await insert(team, 'map_trucks', Array.from({ length: 200 }, (_, i) => ({ name: `Truck ${i}` })));
  const sessions = await insert(team, 'map_route_sessions', Array.from({ length: 50 }, (_, i) => ({
    truck_id: trucks[i].id, route_number: 1, started_at: new Date(Date.now() - (600 - i) * 60000).toISOString(),
    ended_at: new Date(Date.now() - (300 - i) * 60000).toISOString(), end_reason: 'completed', is_simulation: false,
  })));
  // 5,000 fixes per run, one a second, written in one statement.
  sql(`insert into public.map_truck_locations (team_id, session_id, truck_id, lat, lon, recorded_at)
       select '${team.id}', s.id, s.truck_id, 43.1 + g * 0.00001, -75.2 + g * 0.00001, s.started_at + g * interval '1 second'
         from public.map_route_sessions s, generate_series(0, 4999) g where s.team_id = '${team.id}'`);
  // Every truck live, one fix each, 5 to 10 minutes old minus a little.
  sql(`insert into public.map_truck_locations (team_id, truck_id, lat, lon, recorded_at)
       select '${team.id}', t.id, 43 + random(), -75 + random(), now() - interval '2 minutes'
         from public.map_trucks t where t.team_id = '${team.id}'`);
  return { team, admin, sessions };
}

const { team, admin, sessions } = await seed();
const browser = await launchBrowser();
try {
  const page = await openAdmin(browser, team, { admin: admin.id });
  await page.waitForSelector('.tab[data-tab="reports"]');
  await page.waitForFunction(() => document.getElementById('statusLine').textContent === '' && !document.getElementById('appShell').hidden);
  await page.click('.tab[data-tab="reports"]');
  const lists = [];
  const opens = [];
  for (let run = 0; run < RUNS; run++) {
    const count = await page.evaluate(() => performance.getEntriesByName('reports:list').length);
    if (run > 0) await page.click('#reportsPanel .rep-refresh');
    await page.waitForFunction((n) => performance.getEntriesByName('reports:list').length > n, count, { timeout: 120000 });
    lists.push(await lastMeasure(page, 'reports:list'));
    const opened = await page.evaluate(() => performance.getEntriesByName('reports:open').length);
    await page.click(`#reportsPanel tr[data-run="${sessions[run].id}"]`);
    await page.waitForFunction((n) => performance.getEntriesByName('reports:open').length > n, opened, { timeout: 120000 });
    opens.push(await lastMeasure(page, 'reports:open'));
    await page.click('#reportsPanel .rep-back');
  }
  await page.click('.tab[data-tab="liveMap"]');
  const refreshes = [];
  for (let i = 0; i < REFRESHES; i++) {
    const count = await page.evaluate(() => performance.getEntriesByName('live:refresh').length);
    // Leaving and entering the tab refreshes at once instead of after the poll interval.
    if (i > 0) {
      await page.click('.tab[data-tab="settings"]');
      await page.click('.tab[data-tab="liveMap"]');
    }
    await page.waitForFunction((n) => performance.getEntriesByName('live:refresh').length > n, count, { timeout: 60000 });
    refreshes.push(await lastMeasure(page, 'live:refresh'));
  }
  const trucksShown = await page.locator('#livePanel .live-badge').count();
  console.log(`reports list, 50 runs of 5,000 fixes: p50 ${median(lists).toFixed(1)} ms (${lists.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`one report opened (5,000 fixes, map and replay): p50 ${median(opens).toFixed(1)} ms (${opens.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`live map refresh, ${trucksShown} trucks: p50 ${median(refreshes).toFixed(1)} ms`);
} finally {
  await browser.close();
}
