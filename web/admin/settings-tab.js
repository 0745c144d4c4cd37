// Settings: appearance, the console session, the team, the home, the backup
// workbook, the update check and the release notes.
import { applyTheme, getStoredTheme, THEME_KEY } from '../shared/theme.js';
import { getTeamSession, setTeamSession } from '../shared/team-auth.js';
import { syncAllPublishedRoutes } from '../shared/publishing.js';
import { clearRouteOffline } from '../shared/offline-store.js';
import { setStatus, errorText } from './status.js';
import { validateTeamSave } from './gate-model.js';
import { TABLES } from './state.js';
import { QUENBROOK_VERSION } from '../shared/version.js';
import { versionHistoryItems } from '../shared/version-history-view.js';
import { isDesktopHost } from '../shared/gps.js';
import { checkNow } from '../shared/updater.js';
import { fetchAllRows } from './data.js';
import { buildBackupWorkbook, backupFileName } from './settings-backup.js';

// SheetJS is large and only the backup needs it: loaded on first use.
const loadSheetJs = () => import('../shared/vendor/xlsx.mjs');

const $ = (id) => document.getElementById(id);

// Typed coordinates: both finite and not the 0,0 of an unresolved address.
export function parseHomePoint(latText, lonText) {
  const lat = Number(String(latText ?? '').trim());
  const lon = Number(String(lonText ?? '').trim());
  const blank = String(latText ?? '').trim() === '' || String(lonText ?? '').trim() === '';
  if (blank || !Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  if (Math.abs(lat) > 90 || Math.abs(lon) > 180 || (lat === 0 && lon === 0)) return null;
  return { lat, lon };
}

export function createSettingsTab(ctx) {
  const { state, client } = ctx;

  function markTheme() {
    const mode = getStoredTheme();
    for (const b of document.querySelectorAll('[data-theme-mode]')) b.classList.toggle('active', b.dataset.themeMode === mode);
  }

  function enter() {
    try {
      $('versionHistory').replaceChildren(...versionHistoryItems('p'));
      $('homeName').value = state.home?.name || 'Home';
      $('homeAddress').value = state.home?.address ?? '';
      $('homeLat').value = state.home?.lat ?? '';
      $('homeLon').value = state.home?.lon ?? '';
      $('teamDisplayName').value = getTeamSession()?.teamName ?? '';
      markTheme();
    } catch (e) {
      console.warn('settings fill', e);
    }
  }

  async function saveTeam(event) {
    event.preventDefault();
    const status = (t, k) => setStatus($('teamStatus'), t, k);
    const form = validateTeamSave($('teamDisplayName').value, $('teamPassword').value);
    if (form.error) {
      status(form.error, 'error');
      return;
    }
    status('Saving...');
    const { data, error } = await client.rpc('team_save', { p_name: form.name, p_password: form.password });
    if (error) {
      console.error('team save', error);
      status(`Team save failed. ${errorText(error)}`, 'error');
      return;
    }
    const current = getTeamSession();
    // A new password ends every earlier token of the team: keep the one the save returned.
    setTeamSession({ teamId: current.teamId, teamName: form.name, loginName: current.loginName, token: data?.token ?? undefined });
    ctx.paintTeamBars();
    $('teamPassword').value = '';
    status(form.password ? 'Team saved. New password is active on the next login.' : 'Team saved.', 'success');
  }

  async function saveHome(event) {
    event.preventDefault();
    const status = (t, k) => setStatus($('homeStatus'), t, k);
    status('Saving...');
    const address = $('homeAddress').value.trim();
    const point = parseHomePoint($('homeLat').value, $('homeLon').value);
    if (!address || !point) {
      status('Enter a valid home address first.', 'error');
      return;
    }
    const row = { name: $('homeName').value.trim() || 'Home', address, lat: point.lat, lon: point.lon, notes: '' };
    const { error } = state.home?.id
      ? await client.from(TABLES.homeSettings).update(row).eq('id', state.home.id)
      : await client.from(TABLES.homeSettings).insert(row);
    if (error) {
      status(`Home save failed. ${errorText(error)}`, 'error');
      return;
    }
    try {
      await ctx.loadAllData();
    } catch (e) {
      status(`Home saved, but reloading failed: ${errorText(e)}`, 'error');
      return;
    }
    // Every snapshot starts and ends at home.
    const published = await syncAllPublishedRoutes(client, state, { clearRouteOffline });
    if (published.error) {
      status(`Home saved, but publishing Route ${published.routeNumber} failed: ${errorText(published.error)}`, 'error');
      return;
    }
    status('Home saved.', 'success');
  }

  function useCurrentPosition() {
    const status = (t, k) => setStatus($('homeStatus'), t, k);
    if (!navigator.geolocation) {
      status('Could not get current location.', 'error');
      return;
    }
    status('Locating...');
    navigator.geolocation.getCurrentPosition(
      (pos) => {
        $('homeLat').value = pos.coords.latitude.toFixed(6);
        $('homeLon').value = pos.coords.longitude.toFixed(6);
        status('Current position ready to save.');
      },
      () => status('Could not get current location.', 'error'),
      { enableHighAccuracy: true, timeout: 15000, maximumAge: 2000 },
    );
  }

  async function exportDatabase() {
    const status = (t, k) => setStatus($('exportStatus'), t, k);
    const button = $('exportDatabase');
    button.disabled = true;
    status('Exporting...');
    try {
      const XLSX = await loadSheetJs();
      const { workbook, skipped } = await buildBackupWorkbook(XLSX,
        (table, order) => fetchAllRows(client, table, order));
      XLSX.writeFile(workbook, backupFileName(new Date()));
      status(skipped.length
        ? `Download started. Left out (could not be read): ${skipped.join(', ')}.`
        : 'Download started.', skipped.length ? 'error' : 'success');
    } catch (e) {
      console.error('export', e);
      status('Export failed.', 'error');
    } finally {
      button.disabled = false;
    }
  }

  async function checkForUpdates() {
    const status = (t, k) => setStatus($('updateStatus'), t, k);
    if (!isDesktopHost()) {
      status('Updates only available in the desktop app.');
      return;
    }
    const button = $('checkUpdates');
    const label = button.textContent;
    button.textContent = 'Checking…';
    button.disabled = true;
    try {
      const res = await checkNow();
      if (res?.error) status('Check failed.', 'error');
      else if (res?.available) status(`Quenbrook ${res.version} available.`, 'success');
      else status(`You're up to date (v${QUENBROOK_VERSION}).`);
    } catch (e) {
      console.error('update check', e);
      status('Check failed.', 'error');
    } finally {
      button.textContent = label;
      button.disabled = false;
    }
  }

  function wire() {
    $('updatesPanel').hidden = !isDesktopHost();
    $('checkUpdates').addEventListener('click', checkForUpdates);
    $('exportDatabase').addEventListener('click', exportDatabase);
    for (const b of document.querySelectorAll('[data-theme-mode]')) {
      b.addEventListener('click', () => {
        try {
          localStorage.setItem(THEME_KEY, b.dataset.themeMode);
        } catch {
          // Storage may be unavailable; the theme still changes for this page.
        }
        applyTheme();
        markTheme();
      });
    }
    $('adminSignOut').addEventListener('click', () => {
      ctx.showAdminGate();
    });
    $('teamForm').addEventListener('submit', saveTeam);
    $('teamSignOut').addEventListener('click', ctx.signOutTeam);
    $('homeForm').addEventListener('submit', saveHome);
    $('homeCurrent').addEventListener('click', useCurrentPosition);
  }

  return { wire, enter };
}
