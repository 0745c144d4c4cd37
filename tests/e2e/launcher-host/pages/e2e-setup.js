// Test build only: takes the harness's settings from the location buffer
// (the launcher cache is what the test watches), stores the team session and
// the truck's GPS port as earlier visits would have, then opens the launcher
// (or the page at config.path, with an administrator already chosen).
const invoke = (cmd, args) => window.hostBridge.core.invoke(cmd, args);
const line = (await invoke('read_location_buffer')).trim();
await invoke('clear_location_buffer');
const config = JSON.parse(line);
localStorage.clear();
localStorage.setItem('quenbrook_team_session', JSON.stringify(config.session));
if (config.theme) localStorage.setItem('quenbrook_theme', config.theme);
if (config.port) {
  localStorage.setItem('quenbrook_gps_port', config.port);
  localStorage.setItem('quenbrook_gps_baud', '9600');
}
sessionStorage.clear();
if (config.adminId) sessionStorage.setItem('quenbrook_admin_session', config.adminId);
location.replace(config.path || '/index.html');
