import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as XLSX from '@e965/xlsx';
import { BACKUP_SHEETS, buildBackupWorkbook, backupFileName, cellValue, sheetTable, sheetName, CELL_LIMIT } from '../../web/admin/settings-backup.js';

// A stand-in for the paged reads: rows per table, or an error for the tables in `failing`.
function reader(tables, failing = []) {
  const orders = {};
  const read = async (table, order) => {
    const calls = [];
    const q = { order: (column) => { calls.push(column); return q; } };
    order(q);
    orders[table] = calls;
    if (failing.includes(table)) return { data: null, error: { message: 'permission denied' } };
    return { data: tables[table] ?? [], error: null };
  };
  return { read, orders };
}

const roundTrip = (workbook) => XLSX.read(XLSX.write(workbook, { type: 'buffer', bookType: 'xlsx' }), { type: 'buffer' });
const rowsOf = (book, sheet) => XLSX.utils.sheet_to_json(book.Sheets[sheet], { defval: null });

test('every planning table becomes one sheet in a fixed order with a total row order', async () => {
  const waypoints = Array.from({ length: 2300 }, (_, i) => ({ id: `w${i}`, label: `Stop ${i}`, lat: 43 + i / 1e4 }));
  const { read, orders } = reader({
    map_waypoints: waypoints,
    map_users: [{ id: 'u1', name: 'Ana', role: 'driver', pin: '$2b$10$hash', password: '$2b$10$other', email: 'a@x' }],
    map_routes: [{ route_number: 1, name: 'North', weekdays: ['Mon', 'Thu'], osrm_response: { distance: 12.5 } }],
  });
  const { workbook, skipped } = await buildBackupWorkbook(XLSX, read, { log: () => {} });
  assert.deepEqual(skipped, []);
  const book = roundTrip(workbook);
  assert.deepEqual(book.SheetNames, ['Routes', 'Waypoints', 'Published Waypoints', 'Route Waypoints', 'Customers',
    'Services', 'Users', 'Trucks', 'Driver Routes', 'Driver Trucks', 'Home Settings']);
  assert.equal(rowsOf(book, 'Waypoints').length, 2300);
  assert.deepEqual(rowsOf(book, 'Waypoints')[2299], { id: 'w2299', label: 'Stop 2299', lat: 43.2299 });
  const [user] = rowsOf(book, 'Users');
  assert.deepEqual(user, { id: 'u1', name: 'Ana', role: 'driver', email: 'a@x' }, 'no password or PIN hash leaves');
  assert.deepEqual(rowsOf(book, 'Routes')[0], { route_number: 1, name: 'North', weekdays: '["Mon","Thu"]', osrm_response: '{"distance":12.5}' });
  assert.deepEqual(orders.map_driver_trucks, ['driver_id', 'truck_id']);
  assert.deepEqual(orders.map_routes, ['route_number']);
  for (const entry of BACKUP_SHEETS.filter((s) => !['Routes', 'Driver Trucks'].includes(s.sheet))) {
    assert.deepEqual(orders[entry.table], ['id'], entry.sheet);
  }
});

test('a table that cannot be read is left out and the other ten sheets still come', async () => {
  const logged = [];
  const { read } = reader({ map_customers: [{ id: 'c1', name: 'Acme' }] }, ['map_services']);
  const { workbook, skipped } = await buildBackupWorkbook(XLSX, read, { log: (...a) => logged.push(a) });
  assert.deepEqual(skipped, ['Services']);
  assert.equal(logged.length, 1);
  const book = roundTrip(workbook);
  assert.equal(book.SheetNames.length, 10);
  assert.ok(!book.SheetNames.includes('Services'));
  assert.deepEqual(rowsOf(book, 'Customers'), [{ id: 'c1', name: 'Acme' }]);
});

test('cells: records as JSON, text cut to what a cell holds; names and file name', () => {
  assert.equal(cellValue(null), null);
  assert.equal(cellValue(false), false);
  assert.equal(cellValue([1, 2]), '[1,2]');
  const long = cellValue({ coords: 'x'.repeat(40000) });
  assert.equal(long.length, CELL_LIMIT);
  assert.match(long, /…\[cut: 40013 characters\]$/);
  assert.deepEqual(sheetTable([{ a: 1 }, { b: 2, a: 3 }], ['x']), { header: ['a', 'b'], cells: [[1, null], [3, 2]] });
  assert.equal(sheetName('A sheet name that is longer than thirty-one'), 'A sheet name that is longer tha');
  assert.equal(backupFileName(new Date(2027, 0, 5, 23, 59)), 'quenbrook-backup-20270105.xlsx');
});
