// The record field support reads when a sync goes wrong: the last attempts
// with their own events, and the latest events over all attempts.

export const MAX_ATTEMPTS = 10;
export const MAX_EVENTS = 200;

const errorRecord = (e) => ({ name: e?.name ?? 'Error', message: e?.message ?? String(e), stack: e?.stack ?? null });

export function createSyncDebugRecord(now = () => Date.now()) {
  const record = { attempts: [], events: [] };
  const push = (attempt, kind, data) => {
    const event = { at: now(), kind, data };
    record.events.push(event);
    if (record.events.length > MAX_EVENTS) record.events.splice(0, record.events.length - MAX_EVENTS);
    attempt?.events.push(event);
  };
  return {
    record,
    start(data) {
      const attempt = { start: data, startedAt: now(), finishedAt: null, result: null, error: null, events: [] };
      record.attempts.push(attempt);
      if (record.attempts.length > MAX_ATTEMPTS) record.attempts.shift();
      push(attempt, 'start', data);
      return {
        progress: (label) => push(attempt, 'progress', label),
        result(result) {
          attempt.result = result;
          attempt.finishedAt = now();
          push(attempt, result?.ok ? 'success' : 'failure', {
            reason: result?.reason ?? null,
            tileResult: result?.tileResult ?? null,
            rerouteResult: result?.rerouteResult ?? null,
            partial: Boolean(result?.partial),
          });
        },
        error(e) {
          attempt.error = errorRecord(e);
          attempt.finishedAt = now();
          push(attempt, 'error', attempt.error);
        },
      };
    },
    clear() {
      record.attempts.length = 0;
      record.events.length = 0;
    },
  };
}

const clock = (ms) => {
  const d = new Date(ms);
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
};
const eventLine = (e) => `${clock(e.at)} ${e.kind} ${typeof e.data === 'string' ? e.data : JSON.stringify(e.data)}`;

// env: { product, version, location, online, serviceWorker, inHost, userAgent }.
export function syncDebugText(record, env) {
  const lines = [
    '== ENVIRONMENT ==',
    `${env.product} ${env.version}`,
    'side: driver',
    `location: ${env.location}`,
    `online: ${env.online}`,
    `service worker: ${env.serviceWorker}`,
    `desktop host: ${env.inHost}`,
    `user agent: ${env.userAgent}`,
    `attempts: ${record.attempts.length}`,
    '',
    '== LAST SYNC ATTEMPT ==',
  ];
  const last = record.attempts.at(-1);
  if (!last) lines.push('(no sync attempts this session)');
  else {
    lines.push(
      `route: ${last.start?.routeNumber ?? '?'}`,
      `started: ${clock(last.startedAt)}`,
      `finished: ${last.finishedAt === null ? 'in-flight' : clock(last.finishedAt)}`,
      `duration: ${last.finishedAt === null ? 'in-flight' : `${last.finishedAt - last.startedAt} ms`}`,
      `start: ${JSON.stringify(last.start)}`,
      `result: ${JSON.stringify(last.result, null, 2)}`,
    );
    if (last.error?.stack) lines.push(`error stack: ${last.error.stack}`);
    lines.push('events:', ...last.events.map((e) => '  ' + eventLine(e)));
  }
  lines.push('', '== RECENT EVENTS ==');
  const recent = record.events.slice(-50);
  lines.push(...(recent.length ? recent.map(eventLine) : ['(empty)']));
  return lines.join('\n');
}
