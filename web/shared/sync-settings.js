// The outside services a device sync uses, from the build settings: the same
// for the driver app and the office console, so both leave the same copy.
import { SETTINGS } from './settings.js';
import { tileServiceRoot } from './map-style.js';

export const syncSettings = () => ({
  osrmUrl: SETTINGS.osrmUrl,
  tileJsonUrl: `${tileServiceRoot(SETTINGS.mapStyleUrl)}/planet`,
});
