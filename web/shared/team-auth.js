// The device's team session, the gate every entry page passes, sign-in and
// sign-out. The session carries the signed token the cloud checks on every
// request; a session without a usable token counts as no session.
export const TEAM_SESSION_KEY = 'quenbrook_team_session';
export const NO_SESSION_MESSAGE = 'quenbrook: no team session — redirecting to team login';
export const SIGN_OUT_QUESTION =
  'Sign this device out of the team? Everyone using this device will need the team password to get back in.';

const storage = () => globalThis.localStorage;

function tokenPayload(token) {
  if (typeof token !== 'string') return null;
  const parts = token.split('.');
  if (parts.length !== 3 || parts.some((p) => p === '')) return null;
  try {
    const b64 = parts[1].replace(/-/g, '+').replace(/_/g, '/');
    const payload = JSON.parse(atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4)));
    return payload && typeof payload === 'object' ? payload : null;
  } catch {
    return null;
  }
}

// A token as the server issues it: three parts with a JSON object inside.
// Tokens do not expire; the server alone decides whether it still takes
// one (it refuses it after a password change), so an offline device stays
// signed in.
export function isUsableToken(token) {
  return tokenPayload(token) !== null;
}

// The stored text → the session record or null.
export function parseTeamSession(raw) {
  if (typeof raw !== 'string' || raw === '') return null;
  let value;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  if (value.teamId === undefined || value.teamId === null || value.teamId === '') return null;
  if (!isUsableToken(value.token)) return null;
  return value;
}

export function getTeamSession() {
  let raw = null;
  try {
    raw = storage()?.getItem(TEAM_SESSION_KEY) ?? null;
  } catch {
    raw = null;
  }
  return parseTeamSession(raw);
}

// Without a token (the console rewriting the team's name), the stored
// token of the same team is kept.
export function setTeamSession({ teamId, teamName, loginName, token }) {
  const stored = getTeamSession();
  const kept = token ?? (stored?.teamId === teamId ? stored.token : undefined);
  storage().setItem(TEAM_SESSION_KEY, JSON.stringify({ teamId, teamName, loginName, token: kept }));
}

export function clearTeamSession() {
  storage().removeItem(TEAM_SESSION_KEY);
}

export function normalizeLoginName(input) {
  return String(input ?? '')
    .trim()
    .toLowerCase();
}

export function loginRedirectUrl(loginPath, location) {
  const here = location.pathname + location.search + location.hash;
  return loginPath + '?return=' + encodeURIComponent(here);
}

export function requireTeamSession(loginPath, { location = globalThis.location } = {}) {
  const session = getTeamSession();
  if (session) return session;
  location.replace(loginRedirectUrl(loginPath, location));
  throw new Error(NO_SESSION_MESSAGE);
}

export function signOutTeam(
  loginPath,
  { navigate = (url) => globalThis.location.replace(url), confirm = (q) => globalThis.confirm(q) } = {},
) {
  if (!confirm(SIGN_OUT_QUESTION)) return false;
  clearTeamSession();
  navigate(loginPath.endsWith('/') ? loginPath : loginPath + '/');
  return true;
}

function errorText(error) {
  return error?.message ?? String(error);
}

// The password is checked by the server; a wrong name, a wrong password, an
// inactive team and a name locked after repeated failures all answer an
// empty session (older servers: the invalid-password code).
const WRONG_CREDENTIALS = '28P01';
export async function loginTeam(client, loginNameInput, passwordInput) {
  const loginName = normalizeLoginName(loginNameInput);
  const password = passwordInput == null ? '' : String(passwordInput);
  if (!loginName || !password) return { error: 'Enter your team name and password.' };
  let answer;
  try {
    answer = await client.rpc('team_login', { p_login_name: loginName, p_password: password });
  } catch (e) {
    answer = { error: e };
  }
  if (answer.error?.code === WRONG_CREDENTIALS) return { error: 'Team name or password is incorrect.' };
  if (answer.error) {
    return { error: `Could not reach the server (${errorText(answer.error)}). Check the connection and try again.` };
  }
  const row = Array.isArray(answer.data) ? answer.data[0] : answer.data;
  if (!row || !row.team_id || !row.token) return { error: 'Team name or password is incorrect.' };
  const session = { teamId: row.team_id, teamName: row.team_name, loginName: row.login_name, token: row.token };
  setTeamSession(session);
  return { session };
}

// At page start, when online: trade the token for a fresh one. A team that
// is no longer active (no token back) is signed out; a failed request
// changes nothing, so an offline device keeps working.
export async function renewTeamSession(client) {
  const session = getTeamSession();
  if (!session) return null;
  let answer;
  try {
    answer = await client.rpc('team_renew_token');
  } catch (e) {
    return session;
  }
  if (answer.error) {
    if (answer.status === 401 || answer.status === 403) {
      clearTeamSession();
      return null;
    }
    return session;
  }
  const token = typeof answer.data === 'string' ? answer.data : answer.data?.token;
  if (!token) {
    clearTeamSession();
    return null;
  }
  const renewed = { ...session, token };
  setTeamSession(renewed);
  return renewed;
}
