// The admin console in a browser against the local data service: a team
// with chosen rows, the page opened with that team's session, and SQL
// helpers to make the service refuse chosen writes.
import { randomUUID } from 'node:crypto';
import { CLOUD_URL, sql, signToken } from './cloud.js';

export async function insert(team, table, rows) {
  const { data, error } = await team.db.from(table).insert(rows).select();
  if (error) throw new Error(`${table}: ${error.message}`);
  return data;
}

export async function rows(team, table, build = (q) => q) {
  const { data, error } = await build(team.db.from(table).select('*').eq('team_id', team.id));
  if (error) throw new Error(`${table}: ${error.message}`);
  return data;
}

// A team token that stays valid at any date a test's clock may show. It keeps
// the sign-in's issue time: the cloud refuses tokens older than the team's credentials.
export function longLivedToken(team) {
  const { iat } = JSON.parse(Buffer.from(team.token.split('.')[1], 'base64url').toString('utf8'));
  return signToken({ role: 'authenticated', aud: 'authenticated', iss: 'quenbrook', team_id: team.id, iat, exp: 4102444800 });
}

// Opens the console with the team's session. `admin` puts an administrator id
// in session storage (as a passed gate does); `clock` fixes the page's date,
// or with `runClock` starts a fake clock there that the test advances.
export async function openAdmin(browser, team, { admin, path = '/admin/', clock, runClock = false } = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.dialogs = [];
  // Tests never leave this machine: tiles and the routing service are refused.
  await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
  const token = clock ? longLivedToken(team) : team.token;
  const session = { teamId: team.id, teamName: `Team ${team.loginName}`, loginName: team.loginName, token };
  await page.addInitScript(([s, adminId]) => {
    if (!localStorage.getItem('quenbrook_team_session')) localStorage.setItem('quenbrook_team_session', JSON.stringify(s));
    if (adminId && !sessionStorage.getItem('quenbrook_admin_session')) sessionStorage.setItem('quenbrook_admin_session', adminId);
    // Opened addresses are recorded instead of opening tabs.
    window.__opened = [];
    window.open = (url, target, features) => {
      window.__opened.push({ url: String(url), target, features });
      return null;
    };
  }, [session, admin ?? null]);
  if (clock && runClock) await page.clock.install({ time: clock });
  else if (clock) await page.clock.setFixedTime(clock);
  await page.goto(CLOUD_URL + path);
  return page;
}

// Answers the next browser dialogs in order: a string for a prompt, true/false for a confirm.
export function answerDialogs(page, answers) {
  const queue = [...answers];
  page.on('dialog', async (dialog) => {
    page.dialogs.push({ type: dialog.type(), message: dialog.message(), defaultValue: dialog.defaultValue() });
    const answer = queue.shift();
    if (answer === false || answer === null) await dialog.dismiss();
    else await dialog.accept(typeof answer === 'string' ? answer : undefined);
  });
}

// The shell is shown and its first full reload is done.
export async function waitForLoaded(page) {
  await page.waitForFunction(() => !document.getElementById('appShell').hidden
    && document.getElementById('statusLine').textContent === '', null, { timeout: 30000 });
}

export async function waitForStatus(page, pattern, selector = '#statusLine') {
  await page.waitForFunction(([sel, src]) => new RegExp(src).test(document.querySelector(sel)?.textContent ?? ''),
    [selector, pattern.source], { timeout: 30000 });
  return page.textContent(selector);
}

// Makes the service refuse inserts into `table` for one team while the returned
// function has not been called. A trigger, so the refusal is the database's own;
// its name sorts after stamp_team, so team_id is set when it runs.
export function refuseInserts(team, table, { when = 'true' } = {}) {
  const name = `zz_refuse_${randomUUID().replace(/-/g, '').slice(0, 12)}`;
  sql(`create function public.${name}() returns trigger language plpgsql as $$
    begin
      if new.team_id = '${team.id}' and (${when}) then
        raise exception 'refused by test' using errcode = '23514';
      end if;
      return new;
    end $$;
    create trigger ${name} before insert on public.${table} for each row execute function public.${name}();`);
  return () => sql(`drop trigger if exists ${name} on public.${table}; drop function if exists public.${name}();`);
}
