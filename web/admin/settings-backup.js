// The team's planning tables as one workbook, a sheet per table. Secrets
// never leave: user passwords and driver PINs are dropped from the Users sheet.
import { TABLES } from './state.js';

const byId = (q) => q.order('id');
export const BACKUP_SHEETS = Object.freeze([
  { sheet: 'Routes', table: TABLES.routes, order: (q) => q.order('route_number') },
  { sheet: 'Waypoints', table: TABLES.waypoints, order: byId },
  { sheet: 'Published Waypoints', table: TABLES.publishedWaypoints, order: byId },
  { sheet: 'Route Waypoints', table: TABLES.routeWaypoints, order: byId },
  { sheet: 'Customers', table: TABLES.clients, order: byId },
  { sheet: 'Services', table: TABLES.services, order: byId },
  { sheet: 'Users', table: TABLES.users, order: byId, omit: ['password', 'pin'] },
  { sheet: 'Trucks', table: TABLES.trucks, order: byId },
  { sheet: 'Driver Routes', table: TABLES.driverRoutes, order: byId },
  { sheet: 'Driver Trucks', table: TABLES.driverTrucks, order: (q) => q.order('driver_id').order('truck_id') },
  { sheet: 'Home Settings', table: TABLES.homeSettings, order: byId },
]);

// A spreadsheet cell holds at most this many characters.
export const CELL_LIMIT = 32767;

export const sheetName = (name) => String(name).slice(0, 31);

export function backupFileName(date = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return `quenbrook-backup-${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}.xlsx`;
}

// One value as a cell: records and lists as JSON text; text longer than a
// cell can hold is cut and says so (only stored route answers get that long).
export function cellValue(value) {
  if (value === null || value === undefined) return null;
  const text = typeof value === 'object' ? JSON.stringify(value) : value;
  if (typeof text !== 'string' || text.length <= CELL_LIMIT) return text;
  const note = ` …[cut: ${text.length} characters]`;
  return text.slice(0, CELL_LIMIT - note.length) + note;
}

// Rows → header (every field, in first-seen order, without the omitted ones) and cell rows.
export function sheetTable(rows, omit = []) {
  const skip = new Set(omit);
  const header = [];
  const seen = new Set();
  for (const row of rows) {
    for (const key of Object.keys(row)) {
      if (skip.has(key) || seen.has(key)) continue;
      seen.add(key);
      header.push(key);
    }
  }
  return { header, cells: rows.map((row) => header.map((key) => cellValue(row[key]))) };
}

// Reads every table (readAll(table, order) → { data, error }) and builds the
// workbook with `XLSX` (SheetJS). A table that cannot be read is logged and
// left out; the others still make the workbook.
export async function buildBackupWorkbook(XLSX, readAll, { log = console.error } = {}) {
  const workbook = XLSX.utils.book_new();
  const skipped = [];
  for (const entry of BACKUP_SHEETS) {
    const { data, error } = await readAll(entry.table, entry.order);
    if (error) {
      log(`backup: ${entry.table} could not be read`, error);
      skipped.push(entry.sheet);
      continue;
    }
    const { header, cells } = sheetTable(data ?? [], entry.omit);
    XLSX.utils.book_append_sheet(workbook, XLSX.utils.aoa_to_sheet([header, ...cells]), sheetName(entry.sheet));
  }
  return { workbook, skipped };
}
