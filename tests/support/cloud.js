// The running local data service (started by ./dev test, or by hand with the
// same environment): its address and key, tokens minted with the local
// secret, throwaway teams, and direct SQL through the cluster script.
// `cloudAt` gives the same helpers for another instance (see private-cloud.js).
import { createHmac, randomUUID } from 'node:crypto';
import { execFileSync, spawn } from 'node:child_process';
import { openSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import { PROJECT_ROOT } from './static-server.js';
import { waitUntil } from './wait.js';

export const CLUSTER_SCRIPT = join(PROJECT_ROOT, 'cloud', 'tools', 'cluster.sh');
export const CLOUD_DATA = process.env.QB_CLOUD_DATA || join(PROJECT_ROOT, 'build', 'cloud');

const b64url = (buf) => Buffer.from(buf).toString('base64url');

// The helpers of one instance: `url` it answers at, `data` its folder of
// secrets (anon_key, jwt_secret, demo_password). `files` names files
// elsewhere than in `data` (the environment of the shared instance).
export function cloudAt({ url, data, anonKey, files = {} }) {
  const read = (name) => readFileSync(files[name] || join(data, name), 'utf8').trim();
  const ANON = anonKey || read('anon_key');

  const signToken = (payload, secret = read('jwt_secret'), header = { alg: 'HS256', typ: 'JWT' }) => {
    const head = `${b64url(JSON.stringify(header))}.${b64url(JSON.stringify(payload))}`;
    return `${head}.${createHmac('sha256', secret).update(head).digest('base64url')}`;
  };
  const serviceToken = () => signToken({ role: 'service_role', iss: 'quenbrook' });

  // A supabase-js client that sends `token` (or only the anon key).
  const client = (token) =>
    createClient(url, ANON, {
      auth: { persistSession: false, autoRefreshToken: false },
      ...(token ? { accessToken: async () => token } : {}),
    });

  // SQL as the database owner (test setup and schema changes only).
  const sql = (statement) =>
    execFileSync(CLUSTER_SCRIPT, ['psql', '-tA', '-c', statement], {
      encoding: 'utf8',
      env: { ...process.env, QB_CLOUD_DATA: data },
    }).trim();

  // A new team with a plain-text password (as rows written before hashing
  // were), signed in through team_login.
  async function makeTeam(label = 'team') {
    const loginName = `${label.toLowerCase()}-${randomUUID().slice(0, 8)}`;
    const password = `pw ${randomUUID()}`;
    const admin = client(serviceToken());
    const { data: row, error } = await admin.from('map_teams')
      .insert({ name: `Team ${loginName}`, login_name: loginName, password }).select('id').single();
    if (error) throw new Error(`makeTeam: ${error.message}`);
    const login = await client().rpc('team_login', { p_login_name: loginName, p_password: password });
    if (login.error || !login.data?.token) throw new Error(`team_login: ${login.error?.message ?? 'refused'}`);
    return { id: row.id, loginName, password, token: login.data.token, db: client(login.data.token) };
  }

  // Raw HTTP against the service, as a browser or script would send it.
  async function http(path, { method = 'GET', token, apikey = ANON, headers = {}, body } = {}) {
    const h = { ...headers };
    if (apikey) h.apikey = apikey;
    if (token) h.Authorization = `Bearer ${token}`;
    if (body !== undefined && !h['Content-Type']) h['Content-Type'] = 'application/json';
    const res = await fetch(`${url}${path}`, {
      method, headers: h, body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    });
    const text = await res.text();
    let json = null;
    try { json = text ? JSON.parse(text) : null; } catch { json = undefined; }
    return { status: res.status, headers: res.headers, text, json };
  }

  return {
    url, data, anonKey: ANON, demoPassword: () => read('demo_password'),
    signToken, serviceToken, client, sql, makeTeam, http,
  };
}

// Whether anything answers HTTP at `url`.
export const answers = (url) => fetch(url).then(() => true, () => false);

const shared = cloudAt({
  url: process.env.QB_CLOUD_URL || 'http://127.0.0.1:54321',
  data: CLOUD_DATA,
  anonKey: process.env.QB_CLOUD_ANON_KEY,
  files: {
    anon_key: process.env.QB_CLOUD_ANON_KEY_FILE,
    jwt_secret: process.env.QB_CLOUD_JWT_SECRET_FILE,
    demo_password: process.env.QB_CLOUD_DEMO_PASSWORD_FILE,
  },
});

export const CLOUD_URL = shared.url;
export const ANON_KEY = shared.anonKey;
export const { demoPassword, signToken, serviceToken, client, sql, makeTeam, http } = shared;

// Runs `fn` with the shared quenbrook-cloud stopped (for checks of what pages
// built against its address do offline), then starts it again with the same
// command line and fails unless it answers again. Only for suites that run
// alone: every other user of the service sees it gone meanwhile.
export async function withCloudStopped(fn) {
  const pidFile = join(CLOUD_DATA, 'server.pid');
  const pid = Number(readFileSync(pidFile, 'utf8'));
  const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  process.kill(pid, 'SIGTERM');
  await waitUntil(async () => !(await answers(CLOUD_URL + '/')), 'the data service stopped');
  try {
    return await fn();
  } finally {
    const log = openSync(join(CLOUD_DATA, 'server.log'), 'a');
    const server = spawn(argv[0], argv.slice(1), { detached: true, stdio: ['ignore', log, log] });
    server.unref();
    writeFileSync(pidFile, String(server.pid));
    await waitUntil(() => answers(CLOUD_URL + '/'), 'the data service answers again');
  }
}
