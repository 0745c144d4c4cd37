// The administrator gate and the per-user password prompt.
import bcrypt from '../shared/vendor/bcrypt.js';
import { setStatus, errorText } from './status.js';
import { TABLES } from './state.js';
import {
  ADMIN_SESSION_KEY, UNLOCKS_KEY, isAdministrator, gateColumns, initialOf, displayName, hasPassword,
  checkPassword, resumeAdmin, parseUnlocks,
} from './gate-model.js';

const $ = (id) => document.getElementById(id);
const session = () => globalThis.sessionStorage;
const ATTEMPTS = 4;
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

export function isUserUnlocked(userId) {
  if (userId === null || userId === undefined || userId === '') return true;
  return parseUnlocks(session().getItem(UNLOCKS_KEY)).includes(String(userId));
}

export function unlockUser(userId) {
  if (userId === null || userId === undefined || userId === '') return;
  const list = parseUnlocks(session().getItem(UNLOCKS_KEY));
  if (!list.includes(String(userId))) list.push(String(userId));
  session().setItem(UNLOCKS_KEY, JSON.stringify(list));
}

export function clearAllUserUnlocks() {
  session().removeItem(UNLOCKS_KEY);
}

// ---- password prompt -------------------------------------------------------

let openPrompt = null; // { resolve, user, client }

function closePrompt(result) {
  const current = openPrompt;
  openPrompt = null;
  $('authOverlay').hidden = true;
  current?.resolve(result);
}

async function submitPrompt(event) {
  event.preventDefault();
  if (!openPrompt) return;
  const { user, client } = openPrompt;
  const field = $('authPassword');
  const typed = field.value;
  if (typed === '') {
    $('authError').textContent = 'Enter a password.';
    return;
  }
  const { ok, rehash } = await checkPassword(typed, user.password, bcrypt);
  if (openPrompt?.user !== user) return;
  if (!ok) {
    $('authError').textContent = 'Incorrect password.';
    field.select();
    return;
  }
  if (rehash) {
    // Written before hashing: replace the plain value now that it is known right.
    const { error } = await client.from(TABLES.users).update({ password: bcrypt.hashSync(typed, 10) }).eq('id', user.id);
    if (error) console.warn('password rehash failed', error);
  }
  closePrompt(true);
}

let promptWired = false;
function wirePrompt() {
  if (promptWired) return;
  promptWired = true;
  $('authForm').addEventListener('submit', submitPrompt);
  $('authCancel').addEventListener('click', () => closePrompt(false));
  $('authOverlay').addEventListener('click', (e) => {
    if (e.target === $('authOverlay')) closePrompt(false);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && openPrompt) closePrompt(false);
  });
}

export function promptUserPassword(user, client) {
  if (!user) return Promise.resolve(false);
  if (!hasPassword(user)) return Promise.resolve(true);
  wirePrompt();
  if (openPrompt) closePrompt(false);
  return new Promise((resolve) => {
    openPrompt = { resolve, user, client };
    const name = String(user.name ?? '').trim();
    $('authSubtitle').textContent = `Enter the password for ${name || 'this user'}.`;
    $('authPassword').value = '';
    $('authError').textContent = '';
    $('authOverlay').hidden = false;
    setTimeout(() => $('authPassword').focus(), 30);
  });
}

// ---- gate ------------------------------------------------------------------

export function createGate({ client, onEnter, showGate }) {
  const status = (text, kind) => setStatus($('gateStatus'), text, kind);
  let run = 0;

  async function readUsers() {
    let last = null;
    for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
      const { data, error } = await client.from(TABLES.users).select('*').order('name').order('id');
      if (!error) return { data: data ?? [] };
      last = error;
      if (attempt < ATTEMPTS) await sleep(attempt * 500);
    }
    return { error: last };
  }

  function enter(user) {
    if (user?.id) session().setItem(ADMIN_SESSION_KEY, String(user.id));
    onEnter(user);
  }

  function card(user) {
    const wrap = document.createElement('div');
    wrap.className = 'gate-card-user';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'avatar';
    button.textContent = initialOf(user.name);
    button.setAttribute('aria-label', `Sign in as ${displayName(user.name)}`);
    const label = document.createElement('div');
    label.className = 'avatar-name';
    label.textContent = displayName(user.name);
    button.addEventListener('click', async () => {
      const ok = await promptUserPassword(user, client);
      if (!ok) {
        status('Sign-in cancelled.');
        return;
      }
      unlockUser(user.id);
      enter(user);
    });
    wrap.append(button, label);
    return wrap;
  }

  async function show() {
    const mine = ++run;
    showGate();
    const grid = $('gateGrid');
    $('gateRetry').hidden = true;
    status('Loading administrators…');
    grid.style.gridTemplateColumns = 'repeat(1, minmax(0, 1fr))';
    grid.innerHTML = '<p class="muted">Loading…</p>';
    const { data, error } = await readUsers();
    if (mine !== run) return;
    if (error) {
      status(`Could not load users: ${errorText(error)}`, 'error');
      grid.replaceChildren();
      $('gateRetry').hidden = false;
      return;
    }
    const admins = data.filter(isAdministrator);
    const resumed = resumeAdmin(session().getItem(ADMIN_SESSION_KEY), admins);
    if (resumed.forget) session().removeItem(ADMIN_SESSION_KEY);
    if (resumed.user) {
      status('');
      enter(resumed.user);
      return;
    }
    status('');
    if (admins.length === 0) {
      grid.style.gridTemplateColumns = 'repeat(1, minmax(0, 1fr))';
      const note = Object.assign(document.createElement('p'), { textContent: 'No administrator users exist yet.' });
      const go = Object.assign(document.createElement('button'), {
        type: 'button', className: 'btn primary', textContent: 'Continue without sign-in',
      });
      go.addEventListener('click', () => onEnter(null));
      grid.replaceChildren(note, go);
      return;
    }
    grid.style.gridTemplateColumns = `repeat(${gateColumns(admins.length)}, minmax(0, 1fr))`;
    grid.replaceChildren(...admins.map(card));
  }

  $('gateRetry').addEventListener('click', () => show());

  return {
    show,
    forgetAdmin() {
      clearAllUserUnlocks();
      session().removeItem(ADMIN_SESSION_KEY);
    },
  };
}
