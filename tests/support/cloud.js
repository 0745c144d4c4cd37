// The running local data service (started by ./dev test, or by hand with the
// same environment): its address and key, tokens minted with the local
// secret, throwaway teams, and direct SQL through the cluster script.
import { createHmac, randomUUID } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import { PROJECT_ROOT } from './static-server.js';

const DATA = process.env.QB_CLOUD_DATA || join(PROJECT_ROOT, 'build', 'cloud');
const read = (env, file) => readFileSync(process.env[env] || join(DATA, file), 'utf8').trim();

export const CLOUD_URL = process.env.QB_CLOUD_URL || 'http://127.0.0.1:54321';
export const ANON_KEY = process.env.QB_CLOUD_ANON_KEY || read('QB_CLOUD_ANON_KEY_FILE', 'anon_key');
export const demoPassword = () => read('QB_CLOUD_DEMO_PASSWORD_FILE', 'demo_password');

const b64url = (buf) => Buffer.from(buf).toString('base64url');

export function signToken(payload, secret = read('QB_CLOUD_JWT_SECRET_FILE', 'jwt_secret'), header = { alg: 'HS256', typ: 'JWT' }) {
  const head = `${b64url(JSON.stringify(header))}.${b64url(JSON.stringify(payload))}`;
  return `${head}.${createHmac('sha256', secret).update(head).digest('base64url')}`;
}

export const serviceToken = () => signToken({ role: 'service_role', iss: 'quenbrook' });

// A supabase-js client that sends `token` (or only the anon key).
export function client(token) {
  return createClient(CLOUD_URL, ANON_KEY, {
    auth: { persistSession: false, autoRefreshToken: false },
    ...(token ? { accessToken: async () => token } : {}),
  });
}

// SQL as the database owner (test setup and schema changes only).
export function sql(statement) {
  return execFileSync(join(PROJECT_ROOT, 'cloud', 'tools', 'cluster.sh'), ['psql', '-tA', '-c', statement], {
    encoding: 'utf8',
    env: { ...process.env, QB_CLOUD_DATA: DATA },
  }).trim();
}

// A new team with a plain-text password (as rows written before hashing
// were), signed in through team_login.
export async function makeTeam(label = 'team') {
  const loginName = `${label.toLowerCase()}-${randomUUID().slice(0, 8)}`;
  const password = `pw ${randomUUID()}`;
  const admin = client(serviceToken());
  const { data, error } = await admin.from('map_teams')
    .insert({ name: `Team ${loginName}`, login_name: loginName, password }).select('id').single();
  if (error) throw new Error(`makeTeam: ${error.message}`);
  const login = await client().rpc('team_login', { p_login_name: loginName, p_password: password });
  if (login.error) throw new Error(`team_login: ${login.error.message}`);
  return { id: data.id, loginName, password, token: login.data.token, db: client(login.data.token) };
}

// Raw HTTP against the service, as a browser or script would send it.
export async function http(path, { method = 'GET', token, apikey = ANON_KEY, headers = {}, body } = {}) {
  const h = { ...headers };
  if (apikey) h.apikey = apikey;
  if (token) h.Authorization = `Bearer ${token}`;
  if (body !== undefined && !h['Content-Type']) h['Content-Type'] = 'application/json';
  const res = await fetch(`${CLOUD_URL}${path}`, {
    method, headers: h, body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try { json = text ? JSON.parse(text) : null; } catch { json = undefined; }
  return { status: res.status, headers: res.headers, text, json };
}
