import { test } from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml } from '../../web/shared/html.js';

test('escapeHtml replaces the five markup characters and empties null', () => {
  assert.equal(escapeHtml(`<a href="x" title='y'>Tom & Jerry</a>`),
    '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/a&gt;');
  assert.equal(escapeHtml(null), '');
  assert.equal(escapeHtml(undefined), '');
  assert.equal(escapeHtml(0), '0');
  assert.equal(escapeHtml('&amp;'), '&amp;amp;');
});
