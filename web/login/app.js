import { QUENBROOK_VERSION } from '../shared/version.js';
import { applyTheme, cycleTheme, getThemeLabel } from '../shared/theme.js';
import { getTeamSession, loginTeam } from '../shared/team-auth.js';
import { safeReturnPath } from '../shared/page-urls.js';
import { supabase } from '../shared/supabase.js';

const $ = (id) => document.getElementById(id);

function goOn() {
  const target = safeReturnPath(new URLSearchParams(location.search).get('return'));
  location.replace(target ?? '../index.html');
}

function renderChrome() {
  applyTheme();
  $('brand').replaceChildren(...[...'QUENBROOK'].map((ch) => Object.assign(document.createElement('span'), { textContent: ch })));
  $('versionBadge').textContent = 'v' + QUENBROOK_VERSION;
  const themeButton = $('themeButton');
  themeButton.textContent = getThemeLabel();
  themeButton.addEventListener('click', () => {
    cycleTheme();
    themeButton.textContent = getThemeLabel();
  });
}

async function submit(event) {
  event.preventDefault();
  const button = $('signIn');
  const error = $('loginError');
  error.textContent = '';
  button.disabled = true;
  button.textContent = 'Signing in…';
  try {
    const result = await loginTeam(supabase, $('teamName').value, $('password').value);
    if (result.session) {
      goOn();
      return;
    }
    error.textContent = result.error || 'Sign-in failed.';
    $('password').value = '';
    $('password').focus();
  } finally {
    button.disabled = false;
    button.textContent = 'Sign In';
  }
}

renderChrome();
$('teamName').focus();
if (getTeamSession()) {
  goOn();
} else {
  $('loginForm').addEventListener('submit', submit);
}
