// Every entry page loads in a plain browser (no host bridge) without a
// script error, and without a team session each ends on the sign-in page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { CLOUD_URL } from '../support/cloud.js';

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
