// Addresses between the launcher, the driver app and the admin console.

export function buildDriverRouteUrl({ routeNumber, driverId, truckId, capture, basePath = './apps/quenbrook/webapp/' }) {
  const q = new URLSearchParams();
  q.set('route', String(routeNumber));
  if (driverId !== undefined && driverId !== null && driverId !== '') q.set('driver', String(driverId));
  if (truckId !== undefined && truckId !== null && truckId !== '') q.set('truck', String(truckId));
  if (capture === true) {
    q.set('capture', '1');
    q.set('capsrc', 'driver');
  }
  return basePath + '?' + q.toString();
}

export function buildAdminReturnUrl(routeNumber, { adminPath = '/admin/', captureSessionId } = {}) {
  const base = adminPath.endsWith('/') ? adminPath : adminPath + '/';
  const q = new URLSearchParams();
  const n = Number(routeNumber);
  if (routeNumber !== null && routeNumber !== '' && Number.isFinite(n) && n > 0) q.set('route', String(Math.round(n)));
  if (captureSessionId) {
    q.set('captureReturn', '1');
    q.set('captureSession', String(captureSessionId));
  }
  const query = q.toString();
  return query ? base + '?' + query : base;
}

// Control characters (browsers drop tabs and newlines from addresses) and
// backslashes (read as slashes), also percent-encoded.
const UNSAFE_IN_PATH = /[\u0000-\u001f\u007f\\]/;

function decodedOnce(value) {
  try {
    return decodeURIComponent(value);
  } catch {
    return null;
  }
}

// A return address is followed only when it is a path that stays on this
// page's origin: the candidate is resolved against the page's address the
// way the browser will, and the result must keep its scheme and host.
// Answers the path to go to, or null.
export function safeReturnPath(value, pageUrl = globalThis.location?.href) {
  if (typeof value !== 'string' || !value.startsWith('/') || value.startsWith('//')) return null;
  const decoded = decodedOnce(value);
  if (decoded === null || UNSAFE_IN_PATH.test(value) || UNSAFE_IN_PATH.test(decoded)) return null;
  let base;
  let target;
  try {
    base = new URL(pageUrl);
    target = new URL(value, base);
  } catch {
    return null;
  }
  if (target.protocol !== base.protocol || target.host !== base.host) return null;
  return target.pathname + target.search + target.hash;
}
