// Reads that stay complete against a hosted project: answers are capped at
// 1,000 rows, and a request line longer than about 8 KiB is refused, so long
// reads go page by page and long `in.(…)` lists go in slices.

export const PAGE_SIZE = 1000;
// Room for the encoded list inside an 8 KiB request line, leaving the rest
// for the path, the other filters and the select list.
export const IN_LIST_MAX_CHARS = 6000;

// `buildQuery()` returns a fresh query, already filtered and ordered by a
// unique column (paging an unordered read can skip or repeat rows).
// Resolves to { data, error } like a single supabase-js read. `maxRows`
// stops after that many rows (the first ones in the query's order).
export async function readAllPages(buildQuery, { pageSize = PAGE_SIZE, maxRows = Infinity } = {}) {
  const rows = [];
  for (let from = 0; from < maxRows; from += pageSize) {
    const to = Math.min(from + pageSize, maxRows) - 1;
    const { data, error } = await buildQuery().range(from, to);
    if (error) return { data: null, error };
    const page = data ?? [];
    rows.push(...page);
    if (page.length < to - from + 1) break;
  }
  return { data: rows, error: null };
}

// Length of one value as it appears in the query string: quoted when
// PostgREST would need it, then percent-encoded, plus its encoded comma.
function encodedLength(value) {
  const text = String(value);
  const quoted = /[,.:()"\s]/.test(text) ? `"${text.replace(/(["\\])/g, '\\$1')}"` : text;
  return encodeURIComponent(quoted).length + 3;
}

// Splits values into slices whose encoded `in.(…)` list stays under maxChars.
// Duplicates are dropped; a single value longer than the limit gets its own slice.
export function splitInList(values, { maxChars = IN_LIST_MAX_CHARS } = {}) {
  const slices = [];
  let slice = [];
  let size = 0;
  for (const value of new Set(values)) {
    const length = encodedLength(value);
    if (slice.length > 0 && size + length > maxChars) {
      slices.push(slice);
      slice = [];
      size = 0;
    }
    slice.push(value);
    size += length;
  }
  if (slice.length > 0) slices.push(slice);
  return slices;
}

// Reads every row whose `column` is one of `values`, slice by slice and page
// by page. `buildQuery()` as for readAllPages, without the `in` filter;
// `maxRows` caps the rows of all slices together.
export async function readAllIn(buildQuery, column, values, options = {}) {
  const { maxRows = Infinity } = options;
  const rows = [];
  for (const slice of splitInList(values, options)) {
    if (rows.length >= maxRows) break;
    const { data, error } = await readAllPages(() => buildQuery().in(column, slice),
      { ...options, maxRows: maxRows - rows.length });
    if (error) return { data: null, error };
    rows.push(...data);
  }
  return { data: rows, error: null };
}
