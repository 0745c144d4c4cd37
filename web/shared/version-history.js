// Release notes, newest first: the admin console's Settings tab lists them,
// and the driver app shows the same list. Descriptions may use the inline
// tags <b>, <i>, <em>, <strong> and <code>; nothing else passes as markup.
import { escapeHtml } from './html.js';
import { QUENBROOK_VERSION } from './version.js';

export const VERSION_HISTORY = Object.freeze([
  Object.freeze({
    version: QUENBROOK_VERSION,
    description: 'The office console: <b>routes</b> planned and published to drivers, stops edited in place '
      + '(label, inactive, seasonal, needs geocode), device sync from the route list, a <b>backup workbook</b> '
      + 'of the team\'s planning tables, and sync diagnostics on <code>Shift+D</code>. The driver app guides a '
      + 'truck through its stops in any order, records pickups and the drive, and keeps working offline.',
  }),
]);

const ALLOWED = /&lt;(\/?)(b|i|em|strong|code)&gt;/g;

// Escaped text with the allowed inline tags put back.
export function inlineMarkup(text) {
  return escapeHtml(text).replace(ALLOWED, '<$1$2>');
}
