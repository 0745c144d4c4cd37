// Test build only: takes the harness's settings from the location buffer,
// stores the team session, theme and the truck's GPS port as the launcher
// would have (receiver started), and the loopback services and automatic
// gate presses a test asks for, then opens the driver app on the route.
const invoke = (cmd, args) => window.hostBridge.core.invoke(cmd, args);
const line = (await invoke('read_location_buffer')).trim();
await invoke('clear_location_buffer');
const config = JSON.parse(line);
localStorage.clear();
localStorage.setItem('quenbrook_team_session', JSON.stringify(config.session));
if (config.theme) localStorage.setItem('quenbrook_theme', config.theme);
if (config.auto) localStorage.setItem('quenbrook_e2e_auto', '1');
if (config.settings) localStorage.setItem('quenbrook_e2e_settings', JSON.stringify(config.settings));
if (config.port) {
  // As the launcher does for the chosen truck: store the port and start the receiver.
  localStorage.setItem('quenbrook_gps_port', config.port);
  localStorage.setItem('quenbrook_gps_baud', '9600');
  await invoke('connect_serial_gps', { portName: config.port, baudRate: 9600 });
}
location.replace(`/apps/quenbrook/webapp/?route=${config.route}`);
