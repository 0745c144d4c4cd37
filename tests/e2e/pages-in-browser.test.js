// The staged page tree loads in a plain browser without the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer } from '../support/static-server.js';
import { launchBrowser } from '../support/browser.js';

test('launcher page runs as a browser page when there is no host bridge', async () => {
  const server = await startStaticServer();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/index.html`);
    await page.waitForFunction(() => document.getElementById('status')?.textContent !== 'Starting…');
    assert.equal(await page.textContent('#status'), 'Running in a browser.');
    assert.equal(await page.evaluate(() => typeof window.hostBridge), 'undefined');
  } finally {
    await browser.close();
    await server.close();
  }
});
