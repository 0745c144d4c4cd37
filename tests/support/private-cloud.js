// A data service of a test's own: a fresh cluster (migrations and demo seed)
// in a temporary folder behind its own quenbrook-cloud on a free port. For
// tests that stop the service or change its schema, so the shared one never
// sees it. Takes a few seconds to start; call stop() in t.after / after().
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, openSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD_DIR } from './static-server.js';
import { CLUSTER_SCRIPT, answers, cloudAt } from './cloud.js';
import { endProcess } from './host-run.js';
import { freePort } from './ports.js';
import { waitUntil } from './wait.js';

const SERVER = join(BUILD_DIR, 'cloud', 'server', 'quenbrook-cloud');

const cluster = (data, ...args) =>
  execFileSync(CLUSTER_SCRIPT, args, { encoding: 'utf8', env: { ...process.env, QB_CLOUD_DATA: data } }).trim();

// Resolves the cloudAt() helpers of the new instance, plus stopService() and
// startService() (back on the same address) and stop(), which removes it all.
export async function startPrivateCloud() {
  const data = mkdtempSync(join(tmpdir(), 'qb-cloud-'));
  let server = null;
  try {
    cluster(data, 'start');
    const conninfo = cluster(data, 'conninfo');
    const log = openSync(join(data, 'server.log'), 'a');
    let port;
    const launch = () =>
      spawn(SERVER, [
        '--listen', '127.0.0.1', '--port', String(port),
        '--db', `${conninfo} user=authenticator`,
        '--jwt-secret-file', join(data, 'jwt_secret'),
        '--pages', join(BUILD_DIR, 'pages'),
      ], { stdio: ['ignore', log, log] });
    const up = async () => {
      await waitUntil(async () => server.exitCode !== null || (await answers(`http://127.0.0.1:${port}/`)),
        'the private data service answers', 30000);
      return server.exitCode === null;
    };
    // The port may be taken between asking and binding: then ask again.
    for (let attempt = 0; attempt < 3 && !(server && server.exitCode === null); attempt++) {
      port = await freePort();
      server = launch();
      if (!(await up())) server = null;
    }
    if (!server) throw new Error(`the private data service did not start (see ${join(data, 'server.log')})`);

    const helpers = cloudAt({ url: `http://127.0.0.1:${port}`, data });
    return {
      ...helpers,
      async stopService() {
        await endProcess(server);
      },
      async startService() {
        server = launch();
        if (!(await up())) throw new Error(`the private data service did not start again (see ${join(data, 'server.log')})`);
      },
      async stop() {
        await endProcess(server);
        cluster(data, 'drop');
        rmSync(data, { recursive: true, force: true });
      },
    };
  } catch (e) {
    if (server) await endProcess(server);
    try { cluster(data, 'drop'); } catch { /* the cluster never started */ }
    rmSync(data, { recursive: true, force: true });
    throw e;
  }
}
