// The port picker card in a real browser, with a stand-in host bridge
// whose port list the test controls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer, STAGED_PAGES } from '../support/static-server.js';
import { launchBrowser } from '../support/browser.js';

const PAGE = '/gps-picker-test.html';
const HARNESS = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<script type="module">
  import * as gps from '/shared/gps.js';
  window.gps = gps;
  window.gpsReady = true;
</script></body></html>`;

// Runs before any page script, as the host's own bridge does.
function fakeHost() {
  window.__ports = [];
  window.__calls = [];
  window.hostBridge = {
    core: {
      invoke: async (cmd, args) => {
        window.__calls.push(cmd);
        if (cmd === 'list_serial_ports') return window.__ports;
        return null;
      },
    },
    event: { listen: async () => () => {} },
  };
}

let server;
let browser;

before(async () => {
  server = await startStaticServer(STAGED_PAGES, {
    [PAGE]: (req, res) => res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(HARNESS),
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openHarness(ports) {
  const page = await browser.newPage();
  await page.addInitScript(fakeHost);
  await page.goto(server.url + PAGE);
  await page.waitForFunction(() => window.gpsReady === true);
  await page.evaluate((p) => {
    window.__ports = p;
  }, ports);
  return page;
}

// Starts the picker in the page; the answer lands in window.__answer.
async function startPicker(page, options) {
  await page.evaluate((o) => {
    window.__answer = undefined;
    window.gps.pickSerialPort(o).then((a) => {
      window.__answer = a;
    });
  }, options);
}

async function answer(page) {
  await page.waitForFunction(() => window.__answer !== undefined);
  return page.evaluate(() => window.__answer);
}

const THREE_PORTS = [
  { name: '/dev/ttyS0', port_type: 'Unknown' },
  { name: '/dev/ttyUSB0', port_type: 'USB (VID:067b PID:2303)' },
  { name: '/dev/ttyACM0', port_type: '' },
];

test('zero or one port: an answer without a card', async () => {
  const page = await openHarness([]);
  try {
    assert.equal(await page.evaluate(() => window.gps.pickSerialPort()), null);
    await page.evaluate(() => {
      window.__ports = [{ name: '/dev/ttyUSB3', port_type: 'USB (VID:0403 PID:6001)' }];
    });
    assert.equal(await page.evaluate(() => window.gps.pickSerialPort()), '/dev/ttyUSB3');
    assert.equal(await page.evaluate(() => window.gps.pickSerialPort({ ports: [] })), null);
    assert.equal(await page.locator('.qb-gps-backdrop').count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__calls), ['list_serial_ports', 'list_serial_ports']);
  } finally {
    await page.close();
  }
});

test('the card lists every port, marks the saved one, and answers the clicked port', async () => {
  const page = await openHarness(THREE_PORTS);
  try {
    await startPicker(page, { savedPort: '/dev/ttyUSB0' });
    await page.waitForSelector('.qb-gps-backdrop');
    assert.equal(await page.textContent('.qb-gps-title'), 'Choose GPS port');
    assert.equal(
      await page.textContent('.qb-gps-help'),
      'Select the serial port your GPS is plugged into. The Panasonic Toughbook usually exposes the GPS as COM3 or higher.',
    );
    assert.equal(await page.textContent('.qb-gps-help code'), 'COM3');
    const rows = await page.$$eval('.qb-gps-port', (buttons) =>
      buttons.map((b) => ({
        name: b.querySelector('.qb-gps-port-name').textContent,
        type: b.querySelector('.qb-gps-port-type').textContent,
        saved: b.classList.contains('qb-gps-saved'),
      })),
    );
    assert.deepEqual(rows, [
      { name: '/dev/ttyS0', type: 'Unknown', saved: false },
      { name: '/dev/ttyUSB0', type: 'USB (VID:067b PID:2303) · last used', saved: true },
      { name: '/dev/ttyACM0', type: 'Serial', saved: false },
    ]);
    const saved = await page.$eval('.qb-gps-saved', (b) => getComputedStyle(b).backgroundColor);
    const plain = await page.$eval('.qb-gps-port:not(.qb-gps-saved)', (b) => getComputedStyle(b).backgroundColor);
    assert.notEqual(saved, plain);
    await page.click('.qb-gps-port:has-text("/dev/ttyACM0")');
    assert.equal(await answer(page), '/dev/ttyACM0');
    assert.equal(await page.locator('.qb-gps-backdrop').count(), 0);
  } finally {
    await page.close();
  }
});

test('Cancel, the close mark and the backdrop answer null', async () => {
  const page = await openHarness(THREE_PORTS);
  try {
    for (const target of ['.qb-gps-cancel', '.qb-gps-close', 'backdrop']) {
      await startPicker(page, { ports: THREE_PORTS, savedPort: null });
      await page.waitForSelector('.qb-gps-backdrop');
      if (target === 'backdrop') await page.mouse.click(5, 5);
      else await page.click(target);
      assert.equal(await answer(page), null, target);
      assert.equal(await page.locator('.qb-gps-backdrop').count(), 0, target);
    }
    // The card's styles were added once for the three cards.
    assert.equal(await page.locator('#qb-gps-picker-style').count(), 1);
  } finally {
    await page.close();
  }
});

test('Rescan lists the ports again and redraws the list', async () => {
  const page = await openHarness(THREE_PORTS);
  try {
    await startPicker(page, { title: 'Pick GPS port for this truck', savedPort: '/dev/ttyS0' });
    await page.waitForSelector('.qb-gps-backdrop');
    assert.equal(await page.textContent('.qb-gps-title'), 'Pick GPS port for this truck');
    await page.evaluate(() => {
      window.__ports = [
        { name: '/dev/ttyS0', port_type: 'PCI' },
        { name: '/dev/ttyUSB7', port_type: 'USB (VID:1546 PID:01a7 u-blox GNSS receiver)' },
      ];
    });
    await page.click('.qb-gps-rescan');
    await page.waitForFunction(() => document.querySelectorAll('.qb-gps-port').length === 2);
    assert.deepEqual(await page.$$eval('.qb-gps-port-type', (s) => s.map((e) => e.textContent)), [
      'PCI · last used',
      'USB (VID:1546 PID:01a7 u-blox GNSS receiver)',
    ]);
    assert.equal(await page.evaluate(() => window.__calls.filter((c) => c === 'list_serial_ports').length), 2);
    await page.click('.qb-gps-port:has-text("/dev/ttyUSB7")');
    assert.equal(await answer(page), '/dev/ttyUSB7');
  } finally {
    await page.close();
  }
});

test('port names, types and the title are shown as text, never as markup', async () => {
  const page = await openHarness([]);
  try {
    const ports = [
      { name: '<img src=x onerror="window.__pwned=1">', port_type: '<b>bold</b>' },
      { name: 'COM"5', port_type: '&amp;' },
    ];
    await startPicker(page, { ports, savedPort: null, title: '<i>title</i>' });
    await page.waitForSelector('.qb-gps-backdrop');
    assert.equal(await page.locator('.qb-gps-card img, .qb-gps-card b, .qb-gps-card i').count(), 0);
    assert.equal(await page.textContent('.qb-gps-title'), '<i>title</i>');
    assert.deepEqual(await page.$$eval('.qb-gps-port-name', (s) => s.map((e) => e.textContent)), [
      ports[0].name,
      'COM"5',
    ]);
    assert.equal(await page.textContent('.qb-gps-port:nth-child(2) .qb-gps-port-type'), '&amp;');
    await page.click('.qb-gps-port:nth-child(1)');
    assert.equal(await answer(page), ports[0].name);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  } finally {
    await page.close();
  }
});
