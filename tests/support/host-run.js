// Runs the real host (the test build with the check pages) under the
// current display, with its own data folder, and collects what the check
// page reports on standard output.
import { spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD_DIR } from './static-server.js';

export const TEST_HOST = join(BUILD_DIR, 'src', 'quenbrook-test-host');

export function appId() {
  const header = readFileSync(join(BUILD_DIR, 'generated', 'build_settings.h'), 'utf8');
  return header.match(/kAppId = "([^"]+)"/)[1];
}

// The host's environment for a test: its own home and data folders, and no
// Mesa shader cache, which the web view's GPU process would otherwise still be
// writing into the home after the host has exited.
export function hostEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
}

// Removes a test host's home; the web view's helper processes can outlive
// the host by a moment.
export function removeHostHome(home) {
  rmSync(home, { recursive: true, force: true, maxRetries: 50, retryDelay: 200 });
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
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeoutMs);
    child.on('error', reject);
    // Settles only on exit, so a host that hung is gone before the next starts.
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (timedOut) reject(new Error('host did not exit in time; output:\n' + stdout));
      else resolve({ code, reports, stdout });
    });
  });
}

// Ends a child process and resolves once it has exited, so the next host
// never starts while the last one still holds the data folder or display.
export function endProcess(child, signal = 'SIGTERM') {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((ok) => child.once('exit', () => ok()));
  child.kill(signal);
  return exited;
}
