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
