import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readAllPages, readAllIn, splitInList } from '../../web/shared/cloud-reads.js';

// A table behind a capped service: every answer holds at most `cap` rows.
function cappedTable(rows, { cap = 1000, failAt = null } = {}) {
  const calls = [];
  const build = () => {
    const q = {
      filter: null,
      in(column, values) {
        q.filter = { column, values };
        return q;
      },
      range(from, to) {
        calls.push({ from, to, filter: q.filter });
        if (failAt !== null && from >= failAt) return Promise.resolve({ data: null, error: { message: 'boom' } });
        const matching = q.filter ? rows.filter((r) => q.filter.values.includes(r[q.filter.column])) : rows;
        const end = Math.min(to + 1, from + cap);
        return Promise.resolve({ data: matching.slice(from, end), error: null });
      },
    };
    return q;
  };
  return { build, calls };
}

const numbered = (n) => Array.from({ length: n }, (_, i) => ({ id: i + 1 }));

test('paged reads arrive complete at and around the page size', async () => {
  for (const [n, pages] of [[0, 1], [999, 1], [1000, 2], [1500, 2], [2500, 3]]) {
    const table = cappedTable(numbered(n));
    const { data, error } = await readAllPages(table.build);
    assert.equal(error, null);
    assert.deepEqual(data.map((r) => r.id), numbered(n).map((r) => r.id), `${n} rows`);
    assert.equal(table.calls.length, pages, `${n} rows in ${pages} requests`);
  }
});

test('a failing page fails the whole read instead of returning part of it', async () => {
  const table = cappedTable(numbered(2500), { failAt: 1000 });
  const { data, error } = await readAllPages(table.build);
  assert.equal(data, null);
  assert.equal(error.message, 'boom');
});

test('in lists are split under the limit, keep every value once and in order', () => {
  const ids = Array.from({ length: 500 }, (_, i) => `8b0f6f7e-0000-4000-8000-${String(i).padStart(12, '0')}`);
  const slices = splitInList([...ids, ids[0]], { maxChars: 6000 });
  assert.ok(slices.length > 1);
  assert.deepEqual(slices.flat(), ids);
  for (const slice of slices) {
    const encoded = encodeURIComponent(`in.(${slice.join(',')})`);
    assert.ok(encoded.length <= 6000, `slice of ${slice.length} encodes to ${encoded.length}`);
  }
});

test('values PostgREST must quote count with their quotes and escapes', () => {
  const names = Array.from({ length: 40 }, (_, i) => `Smith, "J." (${i})`);
  for (const slice of splitInList(names, { maxChars: 400 })) {
    const quoted = slice.map((v) => `"${v.replace(/(["\\])/g, '\\$1')}"`).join(',');
    assert.ok(encodeURIComponent(`(${quoted})`).length <= 400);
  }
});

test('readAllIn reads every slice and every page of each slice', async () => {
  const rows = Array.from({ length: 3000 }, (_, i) => ({ id: i, session: `s${i % 600}` }));
  const sessions = Array.from({ length: 600 }, (_, i) => `s${i}`);
  const table = cappedTable(rows);
  const { data, error } = await readAllIn(table.build, 'session', sessions, { maxChars: 300 });
  assert.equal(error, null);
  assert.equal(data.length, 3000);
  assert.deepEqual(new Set(data.map((r) => r.id)).size, 3000);
  assert.ok(new Set(table.calls.map((c) => c.filter.values)).size > 1);
});

test('maxRows stops a read at that many rows, across pages and slices', async () => {
  for (const [n, maxRows, expected, requests] of [[5000, 2500, 2500, 3], [5000, 2000, 2000, 2], [300, 2000, 300, 1]]) {
    const table = cappedTable(numbered(n));
    const { data } = await readAllPages(table.build, { maxRows });
    assert.deepEqual(data.map((r) => r.id), numbered(expected).map((r) => r.id), `${n} rows capped at ${maxRows}`);
    assert.equal(table.calls.length, requests);
    assert.ok(table.calls.every((c) => c.to - c.from < 1000));
  }
  const rows = Array.from({ length: 3000 }, (_, i) => ({ id: i, session: `s${i % 600}` }));
  const sessions = Array.from({ length: 600 }, (_, i) => `s${i}`);
  const { data } = await readAllIn(cappedTable(rows).build, 'session', sessions, { maxChars: 300, maxRows: 1234 });
  assert.equal(data.length, 1234);
});
