// The record of every route sync attempt made from this page, and its text
// for the diagnostics panel, so a failed sync can be read and copied without
// developer tools.
export const MAX_ATTEMPTS = 20;
export const MAX_EVENTS = 400;
export const RECENT_EVENTS = 50;

const errorRecord = (error) => ({
  name: error?.name ?? 'Error',
  message: error?.message ?? String(error),
  stack: error?.stack ?? null,
});

export function createSyncDebug({ now = () => new Date() } = {}) {
  const record = { attempts: [], log: [], current: null };

  function push(kind, data) {
    const event = { t: now().toISOString(), kind, data };
    record.log.push(event);
    if (record.log.length > MAX_EVENTS) record.log.splice(0, record.log.length - MAX_EVENTS);
    record.current?.events.push(event);
    return event;
  }

  record.startAttempt = (meta) => {
    const attempt = { ...meta, startedAt: now().toISOString(), finishedAt: null, result: null, error: null, events: [] };
    record.attempts.push(attempt);
    if (record.attempts.length > MAX_ATTEMPTS) record.attempts.splice(0, record.attempts.length - MAX_ATTEMPTS);
    record.current = attempt;
    push('start', { routeNumber: meta?.routeNumber ?? null });
    return attempt;
  };
  record.push = push;
  record.finishAttempt = (result) => {
    push(result?.ok ? 'success' : 'failure', {
      reason: result?.reason ?? null, tileResult: result?.tileResult ?? null,
      rerouteResult: result?.rerouteResult ?? null, partial: !!result?.partial,
    });
    if (record.current) {
      record.current.result = result ?? null;
      record.current.finishedAt = now().toISOString();
    }
    record.current = null;
  };
  record.recordError = (error) => {
    const e = errorRecord(error);
    push('error', e.message);
    if (record.current) {
      record.current.error = e;
      record.current.finishedAt = now().toISOString();
    }
    record.current = null;
  };
  record.clear = () => {
    record.attempts.length = 0;
    record.log.length = 0;
    record.current = null;
  };
  return record;
}

// "HH:MM:SS.mmm" in UTC.
export const timeOfDay = (iso) => (iso ? new Date(iso).toISOString().slice(11, 23) : '—');
const yesNo = (v) => (v ? 'yes' : 'no');
const eventLine = (e) => `${timeOfDay(e.t)} ${String(e.kind).padEnd(8)} ${typeof e.data === 'string' ? e.data : JSON.stringify(e.data)}`;

function labelled(rows) {
  const width = Math.max(...rows.map(([label]) => label.length)) + 1;
  return rows.map(([label, value]) => `${(label + ':').padEnd(width + 1)}${value}`).join('\n');
}

// The panel's text. `env` describes the page: version, href, online,
// serviceWorker ("controlling", "registered, not controlling", "unsupported"),
// inHost, userAgent, syncingRoutes (numbers).
export function formatDiagnostics(record, env) {
  const out = ['== ENVIRONMENT ==', labelled([
    ['app', `quenbrook admin v${env.version}`],
    ['side', 'admin'],
    ['page', env.href],
    ['online', yesNo(env.online)],
    ['service worker', env.serviceWorker],
    ['desktop host', yesNo(env.inHost)],
    ['user agent', env.userAgent],
    ['attempts', String(record.attempts.length)],
    ['syncing now', env.syncingRoutes?.length ? env.syncingRoutes.join(', ') : 'none'],
  ]), '', '== LAST SYNC ATTEMPT =='];
  const last = record.attempts[record.attempts.length - 1];
  if (!last) {
    out.push('(no sync attempts this session)');
  } else {
    const duration = last.finishedAt ? `${Date.parse(last.finishedAt) - Date.parse(last.startedAt)} ms` : 'in-flight';
    out.push(labelled([
      ['route', String(last.routeNumber ?? '—')],
      ['started', timeOfDay(last.startedAt)],
      ['finished', timeOfDay(last.finishedAt)],
      ['duration', duration],
      ['online at start', yesNo(last.online)],
      ['service worker', yesNo(last.serviceWorker)],
      ['desktop host', yesNo(last.inHost)],
    ]));
    out.push('result:', last.result ? JSON.stringify(last.result, null, 2) : '(none)');
    if (last.error) out.push('error:', last.error.stack || last.error.message);
    out.push('events:', ...(last.events.length ? last.events.map(eventLine) : ['(none)']));
  }
  out.push('', '== RECENT EVENTS ==');
  const recent = record.log.slice(-RECENT_EVENTS);
  out.push(...(recent.length ? recent.map(eventLine) : ['(empty)']));
  return out.join('\n');
}
