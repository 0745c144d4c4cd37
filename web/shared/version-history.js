// The product's release notes, newest first: the driver app's version panel
// and the office console's settings show this one list.
// A description may use simple inline markup (<b>, <strong>, <i>, <em>,
// <code>); pages draw it from `inlineRuns`, never as markup.
import { QUENBROOK_VERSION } from './version.js';

export const VERSION_HISTORY = Object.freeze([
  Object.freeze({
    version: QUENBROOK_VERSION,
    description: 'The office console: <b>routes</b> planned and published to drivers, stops edited in place '
      + '(label, inactive, seasonal, needs geocode), device sync from the route list, a <b>backup workbook</b> '
      + 'of the team\'s planning tables, and sync diagnostics on <code>Shift+D</code>. The driver app guides a '
      + 'truck through its stops in any order on a map that follows the truck, reads a <b>serial GPS receiver</b>, '
      + 'records pickups and the drive, and keeps working <b>offline</b>. Updates are installed only when signed '
      + 'with the release key.',
  }),
]);

const STYLE_OF_TAG = { b: 'bold', strong: 'bold', i: 'italic', em: 'italic', code: 'code' };
const TAG = /<(\/?)(b|strong|i|em|code)>/gi;

// The description as runs of plain text, each with the styles of the
// inline tags around it. Tags that do not pair up, and every other piece of
// markup, stay in the text as written.
export function inlineRuns(description) {
  const text = String(description ?? '');
  const runs = [];
  const open = [];
  let literal = '';
  let at = 0;
  const flush = () => {
    if (!literal) return;
    const styles = new Set(open.map((o) => o.style));
    runs.push({ text: literal, bold: styles.has('bold'), italic: styles.has('italic'), code: styles.has('code') });
    literal = '';
  };
  for (const match of text.matchAll(TAG)) {
    literal += text.slice(at, match.index);
    at = match.index + match[0].length;
    const name = match[2].toLowerCase();
    if (!match[1]) {
      if (!hasClose(text, at, name)) {
        literal += match[0];
        continue;
      }
      flush();
      open.push({ name, style: STYLE_OF_TAG[name] });
      continue;
    }
    const last = open.findLastIndex((o) => o.name === name);
    if (last < 0) {
      literal += match[0];
      continue;
    }
    flush();
    open.splice(last, 1);
  }
  literal += text.slice(at);
  flush();
  return runs;
}

function hasClose(text, from, name) {
  return text.slice(from).toLowerCase().includes(`</${name}>`);
}

// One line per record, newest first: "v" + version and the description's runs.
export function versionHistoryLines(history = VERSION_HISTORY) {
  return history.map((record) => ({ version: `v${record.version}`, runs: inlineRuns(record.description) }));
}
