// Every entry page loads in a plain browser (no host bridge) without a
// script error, and without a team session each ends on the sign-in page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { CLOUD_URL, makeTeam } from '../support/cloud.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

for (const path of ['/', '/index.html', '/admin/', '/apps/quenbrook/webapp/?route=1', '/login/']) {
  test(`${path} in a plain browser`, async () => {
    const page = await browser.newPage();
    const errors = [];
    // The gate stops the entry module by throwing; that one is expected.
    page.on('pageerror', (e) => {
      if (e.message !== 'quenbrook: no team session — redirecting to team login') errors.push(e.message);
    });
    page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
    await page.goto(CLOUD_URL + path);
    await page.waitForURL(/\/login\//);
    await page.waitForSelector('#teamName');
    assert.equal(await page.evaluate(() => typeof window.hostBridge), 'undefined');
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('the driver app served by the data service draws its map, signed in', async () => {
  const team = await makeTeam('served');
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
  const session = { teamId: team.id, teamName: 'Team', loginName: team.loginName, token: team.token };
  await page.addInitScript((s) => localStorage.setItem('quenbrook_team_session', JSON.stringify(s)), session);
  await page.goto(CLOUD_URL + '/apps/quenbrook/webapp/?route=1');
  await page.waitForFunction(() => window.__quenbrookMap?.loaded(), null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => typeof window.maplibregl.Map), 'function');
  await page.waitForFunction(() => document.getElementById('waypoint-list').textContent === 'No waypoints loaded');
  assert.deepEqual(errors.filter((e) => !e.includes('tiles.openfreemap') && !e.includes('/planet')), []);
  await page.close();
});
