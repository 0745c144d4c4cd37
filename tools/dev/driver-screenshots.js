// Screenshots of the driver app inside the real host (the driver test build)
// under Xvfb, light and dark, at a 1024x600 cab screen and at 1920x1080, for
// people to look at. Needs the local cloud (QB_CLOUD_* as ./dev sets them)
// and xdotool, xwd and netpbm (./dev installs them).
//   tools/dev/with-xvfb node tools/dev/driver-screenshots.js [OUT_DIR]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { BUILD_DIR } from '../../tests/support/static-server.js';
import { appId, endProcess, hostEnv, reportLines, removeHostHome } from '../../tests/support/host-run.js';
import { makeTeam } from '../../tests/support/cloud.js';
import { osrmRoute } from '../../tests/support/driver-fakes.js';
import { waitUntil } from '../../tests/support/wait.js';

const HOST = join(BUILD_DIR, 'src', 'quenbrook-driver-test-host');
const OUT = resolve(process.argv[2] || '/tmp/quenbrook-shots');
const SIZES = [[1024, 600], [1920, 1080]];
const HOME = [15.6106, 48.4038];

mkdirSync(OUT, { recursive: true });
const team = await makeTeam('shots');
const stops = Array.from({ length: 14 }, (_, i) => [HOME[0] + ((i % 5) - 2) * 0.0005, HOME[1] + (i + 1) * 0.00025]);
await insertOrThrow('map_routes', {
  route_number: 1, name: 'Krems north loop', notes: 'Gate code 4471. Bins for the school go out of the side gate.', is_active: true,
  osrm_response: osrmRoute([HOME, ...stops, HOME]),
});
await insertOrThrow('map_published_waypoints', [
  { route_number: 1, sort_order: 0, is_home: true, address: 'Depot, Hafenstraße 40, Krems', lon: HOME[0], lat: HOME[1] },
  ...stops.map(([lon, lat], i) => ({
    route_number: 1, sort_order: i + 1, is_home: false, lon, lat,
    address: `${10 + i * 2}, Ringstraße, Krems an der Donau`,
    nickname: i === 3 ? 'Bäckerei Schmid (rear yard)' : null,
    notes: i === 1 ? 'Two carts behind the gate; mind the dog. Ring twice if the gate is closed.' : null,
    service_colors: i % 3 === 0 ? ['#16a34a', '#f59e0b'] : ['#16a34a'],
  })),
]);

async function insertOrThrow(table, rows) {
  const { error } = await team.db.from(table).insert(rows);
  if (error) throw new Error(`${table}: ${error.message}`);
}

const visibleWindow = () => execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quenbrook$'], { encoding: 'utf8' }).trim().split('\n')[0];

function shoot(window, file) {
  execFileSync('sh', ['-c', 'xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng > "$2"', 'shoot', window, file]);
  console.log(file);
}

for (const theme of ['light', 'dark']) {
  const home = mkdtempSync(join(tmpdir(), 'qb-shots-'));
  const dataDir = join(home, 'data', appId());
  mkdirSync(dataDir, { recursive: true });
  const session = { teamId: team.id, teamName: 'Shots', loginName: team.loginName, token: team.token };
  writeFileSync(join(dataDir, 'location-buffer.ndjson'), JSON.stringify({ session, route: 1, theme }) + '\n');
  const child = spawn(HOST, [], { env: hostEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
  let drawn = false;
  const report = (kind, data) => {
    if (kind === 'driver' && data.markers?.length > 3) drawn = true;
  };
  // Each stream needs its own reader for its partial lines.
  child.stdout.on('data', reportLines(report));
  child.stderr.on('data', reportLines(report));
  try {
    await waitUntil(() => drawn || child.exitCode !== null, 'the stop markers drawn', 150000);
    if (child.exitCode !== null) throw new Error('the host ended early');
    const window = visibleWindow();
    for (const [width, height] of SIZES) {
      execFileSync('xdotool', ['windowsize', window, String(width), String(height)]);
      // The follow view settles 120 ms after the last resize; the map redraws after that.
      await new Promise((r) => setTimeout(r, 4000));
      shoot(window, join(OUT, `driver-host-${theme}-${width}x${height}.png`));
    }
  } finally {
    await endProcess(child);
    removeHostHome(home);
  }
}
