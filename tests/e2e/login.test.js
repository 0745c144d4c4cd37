// Sign-in, the gate and team scope in a browser, against the local data
// service (which also serves the pages).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.js';
import { CLOUD_URL, makeTeam, sql } from '../support/cloud.js';

let browser;
let teamA;
let teamB;

before(async () => {
  browser = await launchBrowser();
  teamA = await makeTeam('alpha');
  teamB = await makeTeam('bravo');
  for (const [team, n] of [[teamA, 11], [teamB, 12]]) {
    const { error } = await team.db.from('map_routes').insert({ route_number: n, name: `Route of ${team.loginName}`, is_active: true });
    if (error) throw new Error(error.message);
  }
});

after(async () => {
  await browser.close();
});

async function freshPage() {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  page.logs = logs;
  return page;
}

async function signIn(page, name, password) {
  await page.fill('#teamName', name);
  await page.fill('#password', password);
  await page.click('#signIn');
}

test('a deep link without a session goes to sign-in and comes back after it', async () => {
  const page = await freshPage();
  await page.goto(`${CLOUD_URL}/apps/quenbrook/webapp/?route=6`);
  await page.waitForURL(/\/login\/\?return=/);
  assert.equal(new URL(page.url()).searchParams.get('return'), '/apps/quenbrook/webapp/?route=6');
  assert.equal(await page.title(), 'Team Login — quenbrook');
  assert.equal(await page.textContent('#versionBadge'), 'v4.176');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'teamName');
  await signIn(page, `  ${teamA.loginName.toUpperCase()}  `, teamA.password);
  await page.waitForURL(`${CLOUD_URL}/apps/quenbrook/webapp/?route=6`);
  const session = await page.evaluate(() => JSON.parse(localStorage.getItem('quenbrook_team_session')));
  assert.equal(session.teamId, teamA.id);
  assert.equal(session.loginName, teamA.loginName);
  assert.equal(typeof session.token, 'string');
  await page.close();
});

test('a return address of //host ends on the launcher', async () => {
  const page = await freshPage();
  await page.goto(`${CLOUD_URL}/login/?return=${encodeURIComponent('//evil.example/x')}`);
  await signIn(page, teamA.loginName, teamA.password);
  await page.waitForURL(`${CLOUD_URL}/index.html`);
  await page.close();
});

test('return addresses that leave the origin once browsers clean them end on the launcher', async () => {
  // Each value as the address bar carries it after "?return=".
  const cases = [
    ['tab', encodeURIComponent('/\t/evil.example/x')],
    ['newline', encodeURIComponent('/\n/evil.example/x')],
    ['%09 left in', '%2F%09%2Fevil.example'],
    ['encoded backslash', '/%5C/evil.example'],
    ['https:', encodeURIComponent('https://evil.example/')],
    ['javascript:', encodeURIComponent('javascript:alert(1)')],
  ];
  for (const [name, value] of cases) {
    const page = await freshPage();
    await page.goto(`${CLOUD_URL}/login/?return=${value}`);
    await signIn(page, teamA.loginName, teamA.password);
    await page.waitForURL((url) => url.pathname === '/index.html' || url.hostname !== '127.0.0.1');
    assert.equal(page.url(), `${CLOUD_URL}/index.html`, name);
    await page.close();
  }
});

test('without its script the sign-in form never puts the password in the address', async () => {
  const context = await browser.browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await page.goto(`${CLOUD_URL}/login/`);
  await page.fill('#teamName', teamA.loginName);
  await page.fill('#password', 'secret-in-the-address');
  await Promise.all([page.waitForEvent('requestfinished'), page.click('#signIn')]);
  assert.ok(!page.url().includes('secret-in-the-address'), page.url());
  await context.close();
});

test('wrong password and inactive team get the same message; the password is cleared and focused', async () => {
  const inactive = await makeTeam('inactive');
  sql(`update public.map_teams set active = false where id = '${inactive.id}'`);
  const page = await freshPage();
  await page.goto(`${CLOUD_URL}/login/`);
  for (const [name, password] of [
    [teamA.loginName, teamA.password + ' '],
    ['no-such-team', 'whatever'],
    [inactive.loginName, inactive.password],
  ]) {
    await signIn(page, name, password);
    await page.waitForFunction(() => document.getElementById('loginError').textContent !== '');
    assert.equal(await page.textContent('#loginError'), 'Team name or password is incorrect.', name);
    assert.equal(await page.inputValue('#password'), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'password');
    assert.equal(await page.textContent('#signIn'), 'Sign In');
    assert.equal(await page.isEnabled('#signIn'), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('quenbrook_team_session')), null);
  }
  const logs = page.logs.join('\n');
  assert.ok(!logs.includes(teamA.password) && !logs.includes(inactive.password), 'no password in the console');
  await page.close();
});

test('after sign-in a select on map_routes sees only the team\'s rows; sign-out asks and clears', async () => {
  const page = await freshPage();
  await page.goto(`${CLOUD_URL}/login/`);
  await signIn(page, teamA.loginName, teamA.password);
  await page.waitForURL(`${CLOUD_URL}/index.html`);
  const rows = await page.evaluate(async () => {
    const { supabase } = await import('/shared/supabase.js');
    const { data, error } = await supabase.from('map_routes').select('route_number, team_id');
    return error ? { error: error.message } : data;
  });
  assert.deepEqual(rows, [{ route_number: 11, team_id: teamA.id }]);
  const { token } = await page.evaluate(() => JSON.parse(localStorage.getItem('quenbrook_team_session')));

  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    d.accept();
  });
  await page.click('#signOut');
  await page.waitForURL(`${CLOUD_URL}/login/`);
  assert.deepEqual(dialogs, [
    'Sign this device out of the team? Everyone using this device will need the team password to get back in.',
  ]);
  assert.equal(await page.evaluate(() => localStorage.getItem('quenbrook_team_session')), null);
  const logs = page.logs.join('\n');
  assert.ok(!logs.includes(teamA.password) && !logs.includes(token), 'no password or token in the console');
  await page.close();
});
