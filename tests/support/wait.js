// Waiting for a condition instead of sleeping: polls `condition` (sync or
// async) until it holds, and fails with `what` once `ms` have passed.
export async function waitUntil(condition, what, ms = 15000, everyMs = 50) {
  const deadline = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting until ${what}`);
    await new Promise((ok) => setTimeout(ok, everyMs));
  }
}
