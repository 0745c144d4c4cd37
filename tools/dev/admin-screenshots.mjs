// Screenshots of every state of the admin console's route editor (and the
// list, sync area, diagnostics and settings) in Chromium, light and dark, at
// 1280×800 and 1920×1080, against the running local cloud.
//   QB_CLOUD_URL=… node tools/dev/admin-screenshots.mjs OUT_DIR
// The data is made by shotData() below; tools/dev/admin-host-screenshots.mjs
// takes the same states inside the real host.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from '../../tests/support/browser.js';
import { makeTeam } from '../../tests/support/cloud.js';
import { insert, openAdmin, waitForLoaded } from '../../tests/support/admin-page.js';

export const SIZES = [[1024, 600], [1920, 1080]];
export const THEMES = ['light', 'dark'];

// A team with a home, three routes, and stops in every status.
export async function shotData() {
  const team = await makeTeam('shots');
  const [admin, ana] = await insert(team, 'map_users', [{ name: 'Office', role: 'administrator' }, { name: 'Ana Driver', role: 'driver' }]);
  const [truck] = await insert(team, 'map_trucks', [{ name: 'Truck 7' }]);
  await insert(team, 'map_home_settings', [{ name: 'Depot', address: '40 Harbour Street, Utica', lat: 43.1, lon: -75.2 }]);
  const [acme, bee] = await insert(team, 'map_customers', [{ name: 'Acme & <Sons> Waste Partners of the Mohawk Valley' }, { name: 'Bee Farm' }]);
  const services = await insert(team, 'map_services', [{ name: 'Garbage', color: '#3b82f6' }, { name: 'Recycling', color: '#22c55e' }]);
  const stops = [
    { label: 'Front gate', address: '12 Elm Street' },
    { label: 'Back lot behind the long warehouse with a very long label that must wrap', address: '14 Elm Street, Building C, Loading dock 4' },
    { label: 'Seasonal cabin', address: '3 Lake Road', seasonal_start_month: 5, seasonal_end_month: 9 },
    { label: '<img src=x onerror=alert(1)>', address: '7 Mill Lane' },
    { label: 'Closed shop', address: '9 Main Street', is_inactive: true },
    { label: 'New estate', address: '1 Unknown Way', needs_geocode: true },
  ];
  const wps = await insert(team, 'map_waypoints', stops.map((s, i) => ({
    customer_id: i % 2 ? bee.id : acme.id, lat: 43.1 + (i + 1) / 200, lon: -75.2 + ((i % 3) - 1) / 150, ...s,
  })));
  await insert(team, 'map_waypoint_services', wps.flatMap((w, i) => [
    { waypoint_id: w.id, service_id: services[0].id, frequency: 'weekly', cart_count: 1, gallons_per_cart: 96 },
    ...(i % 2 ? [{ waypoint_id: w.id, service_id: services[1].id, frequency: 'biweekly', cart_count: 2, gallons_per_cart: 64 }] : []),
  ]));
  await insert(team, 'map_routes', [
    { route_number: 1, name: 'Monday & Thursday North', weekdays: ['Mon', 'Thu'] },
    { route_number: 2, name: 'Lake loop' },
    { route_number: 3, name: '' },
  ]);
  await insert(team, 'map_route_waypoints', wps.map((w, i) => ({ route_number: 1, waypoint_id: w.id, sort_order: i })));
  await insert(team, 'map_route_waypoints', [{ route_number: 2, waypoint_id: wps[2].id, sort_order: 0 }]);
  await insert(team, 'map_driver_routes', [{ driver_id: ana.id, route_number: 1, position: 1 }]);
  await insert(team, 'map_driver_trucks', [{ driver_id: ana.id, truck_id: truck.id }]);
  // A second team without a home, for the editor's "Set home address first".
  const bare = await makeTeam('shots');
  const [bareAdmin] = await insert(bare, 'map_users', [{ name: 'Office', role: 'administrator' }]);
  await insert(bare, 'map_routes', [{ route_number: 1, name: 'Empty route' }]);
  return { team, admin, bare, bareAdmin };
}

// Route sync stand-in: progress that waits, then fails, so the bar and the error both show.
const FAKE_SYNC = `
export async function syncRouteOffline({ onProgress }) {
  onProgress('Caching tiles 120/480');
  await new Promise((ok) => { window.__release = ok; });
  return { ok: false, reason: 'OSRM unreachable: Failed to fetch' };
}
export async function getRouteSyncStatus() { return { allReady: false }; }`;

async function shoot(page, dir, name) {
  await page.waitForTimeout(350);
  await page.screenshot({ path: join(dir, `${name}.png`) });
}

async function run(out) {
  const data = await shotData();
  const browser = await launchBrowser();
  try {
    for (const [w, h] of SIZES) {
      for (const theme of THEMES) {
        const dir = join(out, `chromium-${w}x${h}-${theme}`);
        mkdirSync(dir, { recursive: true });
        const open = async (team, admin) => {
          const page = await openAdmin(browser, team, { admin: admin.id });
          await page.setViewportSize({ width: w, height: h });
          await page.evaluate((t) => localStorage.setItem('quenbrook_theme', t), theme);
          await page.route('**/shared/route-sync.js', (r) => r.fulfill({ contentType: 'text/javascript', body: FAKE_SYNC }));
          await page.reload();
          await waitForLoaded(page);
          return page;
        };
        const page = await open(data.team, data.admin);
        await page.waitForSelector('.sync-area .sync');
        await shoot(page, dir, '01-route-list');
        await page.click('.sync-area[data-route="1"] [data-action="sync"]');
        await page.waitForSelector('.sync-area[data-route="1"] .sync-bar');
        await shoot(page, dir, '02-route-list-syncing');
        await page.evaluate(() => window.__release());
        await page.waitForSelector('.sync-area[data-route="1"] .sync-note');
        await shoot(page, dir, '03-route-list-sync-error');
        await page.keyboard.press('Shift+D');
        await page.waitForSelector('#syncDiagnostics:not([hidden])');
        await shoot(page, dir, '04-diagnostics');
        await page.keyboard.press('Shift+D');

        await page.click('.route-row[data-route="1"] [data-action="open"].btn');
        await page.waitForSelector('.editor');
        await shoot(page, dir, '05-editor');
        await page.uncheck('#hideInactive');
        await shoot(page, dir, '06-editor-all-stops');
        await page.screenshot({ path: join(dir, '07-editor-all-stops-full.png'), fullPage: true });
        await page.dragAndDrop('#stopList .stop-row[data-wp] >> nth=1 >> .handle', '#stopList .stop-row[data-wp] >> nth=0 >> .handle');
        await page.waitForSelector('.move-chips');
        await shoot(page, dir, '08-editor-moved');
        const second = page.locator('#stopList .stop-row[data-wp] >> nth=1 >> .stop-label-input');
        await second.fill('');
        await second.press('Tab');
        await page.waitForSelector('.stop-status');
        await shoot(page, dir, '09-editor-stop-error');
        await second.press('Escape');
        await page.click('[data-action="start-add"]');
        await page.fill('#addWaypointQuery', 'zzz');
        await shoot(page, dir, '10-editor-add-no-match');
        await page.fill('#addWaypointQuery', 'e');
        await page.locator('#addWaypointQuery').scrollIntoViewIfNeeded();
        await shoot(page, dir, '11-editor-add-search');
        await page.click('[data-action="cancel-add"]');
        await page.click('[data-action="back"]');
        await page.click('.route-row[data-route="3"] [data-action="open"].btn');
        await page.waitForSelector('.editor');
        await shoot(page, dir, '12-editor-new-route');
        await page.click('[data-action="back"]');
        await page.click('#tabBar [data-tab="settings"]');
        await shoot(page, dir, '13-settings');
        await page.screenshot({ path: join(dir, '14-settings-full.png'), fullPage: true });
        if (page.errors.length) console.error('page errors', page.errors);
        await page.close();

        const bare = await open(data.bare, data.bareAdmin);
        await bare.click('.route-row[data-route="1"] [data-action="open"].btn');
        await bare.waitForSelector('.editor');
        await shoot(bare, dir, '15-editor-no-home');
        await bare.close();
        console.log('wrote', dir);
      }
    }
  } finally {
    await browser.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  run(process.argv[2] || '/tmp/admin-shots').catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
