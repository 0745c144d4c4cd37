// Runs the real host (the test build with the check pages) under the
// current display, with its own data folder, and collects what the check
// page reports on standard output.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PROJECT_ROOT } from './static-server.js';

export const TEST_HOST = join(PROJECT_ROOT, 'build', 'src', 'quenbrook-test-host');

export function appId() {
  const header = readFileSync(join(PROJECT_ROOT, 'build', 'generated', 'build_settings.h'), 'utf8');
  return header.match(/kAppId = "([^"]+)"/)[1];
}

// The host's environment for a test: its own home and data folders.
export function hostEnv(home) {
  return { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') };
}

// A stream handler that calls `report(kind, data)` for every "E2E <json>"
// line the check pages print (the web process writes page console lines to
// standard error; each stream needs its own handler for its partial line).
export function reportLines(report) {
  let pending = '';
  return (chunk) => {
    pending += chunk;
    let nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const m = pending.slice(0, nl).match(/E2E (\{.*\})/);
      pending = pending.slice(nl + 1);
      if (!m) continue;
      const { kind, data } = JSON.parse(m[1]);
      report(kind, data);
    }
  };
}

// Resolves { code, reports: Map(kind → data), stdout } when the host exits.
// `onReport(kind, data)` sees each report as it arrives.
export function runHost({ home, timeoutMs = 60000, onReport = () => {} }) {
  return new Promise((resolve, reject) => {
    const child = spawn(TEST_HOST, [], { env: hostEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
    const reports = new Map();
    let stdout = '';
    const collect = (chunk) => {
      stdout += chunk;
    };
    const report = (kind, data) => {
      reports.set(kind, data);
      onReport(kind, data);
    };
    child.stdout.on('data', collect);
    child.stderr.on('data', collect);
    child.stdout.on('data', reportLines(report));
    child.stderr.on('data', reportLines(report));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('host did not exit in time; output:\n' + stdout));
    }, timeoutMs);
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, reports, stdout });
    });
  });
}
