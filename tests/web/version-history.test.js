import { test } from 'node:test';
import assert from 'node:assert/strict';
import { VERSION_HISTORY, inlineMarkup } from '../../web/shared/version-history.js';
import { QUENBROOK_VERSION } from '../../web/shared/version.js';

test('release notes start with the running version', () => {
  assert.equal(VERSION_HISTORY[0].version, QUENBROOK_VERSION);
  for (const r of VERSION_HISTORY) assert.ok(r.description.trim().length > 0, r.version);
});

test('only simple inline tags pass as markup', () => {
  const cases = [
    ['<b>bold</b> and <code>x</code>', '<b>bold</b> and <code>x</code>'],
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['<b onclick="x">no</b>', '&lt;b onclick=&quot;x&quot;&gt;no</b>'],
    ['<script>1</script>', '&lt;script&gt;1&lt;/script&gt;'],
    ["Tom's & Jerry's", 'Tom&#39;s &amp; Jerry&#39;s'],
  ];
  for (const [text, want] of cases) assert.equal(inlineMarkup(text), want, text);
});
