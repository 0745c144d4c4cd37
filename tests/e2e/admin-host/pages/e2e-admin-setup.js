// Test build only: takes the harness's settings from the location buffer,
// stores the team session, theme and chosen administrator as earlier visits
// would have, hands the walk to the walker script and opens the console.
const invoke = (cmd, args) => window.hostBridge.core.invoke(cmd, args);
const line = (await invoke('read_location_buffer')).trim();
await invoke('clear_location_buffer');
const config = JSON.parse(line);
localStorage.clear();
localStorage.setItem('quenbrook_team_session', JSON.stringify(config.session));
localStorage.setItem('quenbrook_theme', config.theme || 'light');
sessionStorage.clear();
sessionStorage.setItem('quenbrook_admin_session', config.adminId);
sessionStorage.setItem('quenbrook_e2e_walk', JSON.stringify(config.walk || []));
location.replace(config.path || '/admin/');
