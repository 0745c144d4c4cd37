// Screenshots of the admin console inside the real host under Xvfb, light
// and dark, at 1280×800 and 1920×1080: the admin test host walks the console
// through its states and says when each is on screen; the window is taken
// with xwd and written as PNG.
//   QB_CLOUD_URL=… tools/dev/with-xvfb node tools/dev/admin-host-screenshots.mjs OUT_DIR
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync, crc32 } from 'node:zlib';
import { BUILD_DIR } from '../../tests/support/static-server.js';
import { appId, hostEnv, reportLines, endProcess, removeHostHome } from '../../tests/support/host-run.js';
import { shotData, SIZES, THEMES } from './admin-screenshots.mjs';

const HOST = join(BUILD_DIR, 'src', 'quenbrook-admin-test-host');
const row = (n) => `#stopList .stop-row:nth-child(${n + 1})`; // child 1 is the home row

const WALK = [
  { wait: '.sync-area .sync', shot: '01-route-list' },
  { click: '.sync-area[data-route="1"] [data-action="sync"]', wait: '.sync-area[data-route="1"] .sync-bar, .sync-area[data-route="1"] .sync-note', shot: '03-route-list-sync' },
  { shiftD: true, wait: '#syncDiagnostics', shot: '04-diagnostics' },
  { shiftD: true },
  { click: '.route-row[data-route="1"] .btn[data-action="open"]', wait: '.editor', shot: '05-editor' },
  { uncheck: '#hideInactive', shot: '06-editor-all-stops' },
  { drag: [`${row(1)} .handle`, `${row(3)} .handle`], wait: '.move-chips', shot: '08-editor-moved' },
  { fill: `${row(2)} .stop-label-input`, value: '' },
  { blur: `${row(2)} .stop-label-input`, wait: '.stop-status', shot: '09-editor-stop-error' },
  { click: '[data-action="start-add"]', fill: '#addWaypointQuery', value: 'e', scroll: '#addWaypointQuery', shot: '11-editor-add-search' },
  { click: '[data-action="cancel-add"]' },
  { top: true, click: '[data-action="back"]', wait: '.route-row[data-route="3"]' },
  { click: '.route-row[data-route="3"] .btn[data-action="open"]', wait: '.editor', shot: '12-editor-new-route' },
  { click: '[data-action="back"]', wait: '.route-row' },
  { click: '#tabBar [data-tab="settings"]', wait: '#versionHistory .release', shot: '13-settings' },
];

// Moves and sizes the host's top-level window (there is no window manager under Xvfb).
function resizeWindow(title, width, height, { onlyFind = false } = {}) {
  const script = `
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]; x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
  ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
r, p, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
x.XQueryTree(d, x.XDefaultRootWindow(d), ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n))
found = 0
for i in range(n.value):
    name = ctypes.c_char_p()
    if x.XFetchName(d, kids[i], ctypes.byref(name)) and name.value == sys.argv[1].encode():
        found = kids[i]
        if sys.argv[4] != '1': x.XMoveResizeWindow(d, kids[i], 0, 0, int(sys.argv[2]), int(sys.argv[3]))
x.XSync(d, 0)
print(found)`;
  return Number(execFileSync('python3', ['-c', script, title, String(width), String(height), onlyFind ? '1' : '0']).toString().trim());
}

// An X window dump (ZPixmap, 24/32 bits per pixel, TrueColor) as PNG.
export function xwdToPng(buf, crop) {
  const u32 = (i) => buf.readUInt32BE(i * 4);
  const headerSize = u32(0);
  const width = u32(4);
  const height = u32(5);
  const byteOrder = u32(7); // 0: least significant byte first; format 2 is ZPixmap
  const bitsPerPixel = u32(11);
  const bytesPerLine = u32(12);
  const ncolors = u32(19);
  if (u32(2) !== 2 || u32(3) !== 24 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) throw new Error(`unsupported dump: format ${u32(2)}, depth ${u32(3)}, ${bitsPerPixel} bpp`);
  const data = headerSize + ncolors * 12;
  const w = Math.min(crop?.width ?? width, width);
  const h = Math.min(crop?.height ?? height, height);
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y += 1) {
    raw[y * (w * 3 + 1)] = 0;
    for (let x = 0; x < w; x += 1) {
      const at = data + y * bytesPerLine + x * (bitsPerPixel / 8);
      const p = bitsPerPixel === 32 ? buf.readUInt32LE(at) : buf.readUIntLE(at, 3);
      const v = byteOrder === 0 ? p : (((p & 0xff) << 24) | ((p & 0xff00) << 8) | ((p >>> 8) & 0xff00) | (p >>> 24)) >>> 0;
      const o = y * (w * 3 + 1) + 1 + x * 3;
      raw[o] = (v >>> 16) & 0xff;
      raw[o + 1] = (v >>> 8) & 0xff;
      raw[o + 2] = v & 0xff;
    }
  }
  const chunk = (type, body) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const tb = Buffer.concat([Buffer.from(type), body]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(tb));
    return Buffer.concat([len, tb, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

async function shootHost({ team, admin, theme, width, height, dir }) {
  const home = mkdtempSync(join(tmpdir(), 'qb-admin-shots-'));
  const dataDir = join(home, 'data', appId());
  mkdirSync(dataDir, { recursive: true });
  const session = { teamId: team.id, teamName: `Team ${team.loginName}`, loginName: team.loginName, token: team.token };
  writeFileSync(join(dataDir, 'location-buffer.ndjson'), JSON.stringify({ session, adminId: admin.id, theme, walk: WALK }) + '\n');
  const child = spawn(HOST, [], { env: hostEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
  let window = 0;
  const finished = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the walk did not finish in time')), 180000);
    const onReport = (kind, data) => {
      if (kind === 'shot') {
        const dump = execFileSync('xwd', ['-silent', '-root'], { maxBuffer: 64 << 20 });
        writeFileSync(join(dir, `${data}.png`), xwdToPng(dump, { width, height }));
      } else if (kind === 'done' || kind === 'error') {
        clearTimeout(timer);
        if (kind === 'error') reject(new Error(data));
        else resolve();
      }
    };
    child.stdout.on('data', reportLines(onReport));
    child.stderr.on('data', reportLines(onReport));
  });
  // The walk waits for the data to load, which leaves time to size the window first.
  // The window opens at 1280×800 in the top left corner; other sizes are set from outside.
  for (let i = 0; i < 100 && !window; i += 1) {
    await new Promise((ok) => setTimeout(ok, 100));
    window = resizeWindow('Quenbrook', width, height, { onlyFind: width === 1280 && height === 800 });
  }
  try {
    if (!window) throw new Error('the host window did not appear');
    await finished;
  } finally {
    await endProcess(child);
    removeHostHome(home);
  }
}

async function run(out) {
  const { team, admin } = await shotData();
  for (const [width, height] of SIZES) {
    for (const theme of THEMES) {
      const dir = join(out, `host-${width}x${height}-${theme}`);
      mkdirSync(dir, { recursive: true });
      await shootHost({ team, admin, theme, width, height, dir });
      console.log('wrote', dir);
    }
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  run(process.argv[2] || '/tmp/admin-shots').catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
