// The admin console against the local data service (started as ./dev cloud
// does, QB_CLOUD_* in the environment): the first full reload plus render
// with 5,000 waypoints and 100 routes (p50 of 5 page loads), and one autosave
// of a 300-stop route (p50 of 5 saves), in headless Chromium.
import { launchBrowser } from '../../tests/support/browser.js';
import { makeTeam } from '../../tests/support/cloud.js';
import { insert, openAdmin } from '../../tests/support/admin-page.js';

const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function bulk(team, table, rows, size = 1000) {
  const out = [];
  for (let i = 0; i < rows.length; i += size) out.push(...await insert(team, table, rows.slice(i, i + size)));
  return out;
}

async function seed() {
  const team = await makeTeam('bench');
  const [admin] = await insert(team, 'map_users', [{ name: 'Boss', role: 'administrator' }]);
  await insert(team, 'map_home_settings', [{ name: 'Depot', address: '1 Yard Rd', lat: 43.1, lon: -75.2 }]);
  const customers = await bulk(team, 'map_customers', Array.from({ length: 500 }, (_, i) => ({ name: `Customer ${i}` })));
  const services = await insert(team, 'map_services', [{ name: 'Garbage', color: '#3b82f6' }, { name: 'Recycling', color: '#22c55e' }]);
  const wps = await bulk(team, 'map_waypoints', Array.from({ length: 5000 }, (_, i) => ({
    customer_id: customers[i % customers.length].id, label: `W${i}`, address: `${i} Bench St`,
    lat: 43 + (i % 100) / 1000, lon: -75 - Math.floor(i / 100) / 1000,
  })));
  await bulk(team, 'map_waypoint_services', wps.map((w, i) => ({
    waypoint_id: w.id, service_id: services[i % 2].id, frequency: 'weekly', cart_count: 1, gallons_per_cart: 60,
  })));
  await insert(team, 'map_routes', Array.from({ length: 100 }, (_, r) => ({ route_number: r + 1, name: `Route ${r + 1}`, weekdays: ['Mon'] })));
  // Routes 2…100 hold 47 stops each; route 1 holds 300 (the autosave case).
  const memberships = [];
  for (let i = 0; i < 300; i++) memberships.push({ route_number: 1, waypoint_id: wps[i].id, sort_order: i });
  for (let i = 300; i < 5000; i++) memberships.push({ route_number: 2 + ((i - 300) % 99), waypoint_id: wps[i].id, sort_order: i });
  await bulk(team, 'map_route_waypoints', memberships);
  return { team, admin };
}

const { team, admin } = await seed();
const browser = await launchBrowser();
try {
  const loads = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openAdmin(browser, team, { admin: admin.id });
    await page.waitForFunction(() => performance.getEntriesByName('admin:first-load').length > 0, null, { timeout: 120000 });
    loads.push(await page.evaluate(() => performance.getEntriesByName('admin:first-load')[0].duration));
    await page.close();
  }

  const page = await openAdmin(browser, team, { admin: admin.id });
  await page.waitForSelector('.route-row[data-route="1"]');
  await page.click('.route-row[data-route="1"] [data-action="open"].btn');
  await page.waitForSelector('.editor');
  const saves = [];
  for (let run = 0; run < RUNS; run++) {
    saves.push(await page.evaluate(() => new Promise((done) => {
      const line = document.getElementById('statusLine');
      const start = performance.now();
      const watch = new MutationObserver(() => {
        if (line.textContent === 'Route saved.') {
          watch.disconnect();
          done(performance.now() - start);
        }
      });
      watch.observe(line, { childList: true, characterData: true, subtree: true });
      document.querySelector('[data-action="day"][data-day="Tue"]').click();
    })));
  }
  await page.close();
  const fmt = (xs) => `p50 ${median(xs).toFixed(0)} ms (runs: ${xs.map((x) => x.toFixed(0)).join(', ')})`;
  console.log(`loadAllData + first render, 5,000 waypoints, 100 routes: ${fmt(loads)}`);
  console.log(`autosave of a 300-stop route (write, reload, publish, render): ${fmt(saves)}`);
} finally {
  await browser.close();
}
