// The release notes as elements for a page: text nodes only, styles by
// wrapping them, so a description can never inject markup.
import { QUENBROOK_VERSION } from './version.js';
import { versionHistoryLines } from './version-history.js';

const wrap = (tag, child) => {
  const node = document.createElement(tag);
  node.append(child);
  return node;
};

// One `tag` element per release, the running one marked "current".
export function versionHistoryItems(tag = 'li') {
  return versionHistoryLines().map(({ version, runs }) => {
    const item = document.createElement(tag);
    item.className = version === `v${QUENBROOK_VERSION}` ? 'release current' : 'release';
    item.append(wrap('b', version), ' - ');
    for (const run of runs) {
      let node = document.createTextNode(run.text);
      if (run.code) node = wrap('code', node);
      if (run.italic) node = wrap('i', node);
      if (run.bold) node = wrap('b', node);
      item.append(node);
    }
    return item;
  });
}
