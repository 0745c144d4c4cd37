import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildDriverRouteUrl, buildAdminReturnUrl } from '../../web/shared/page-urls.js';

test('driver route addresses', () => {
  const cases = [
    [{ routeNumber: 6 }, './apps/quenbrook/webapp/?route=6'],
    [{ routeNumber: 6, driverId: 'd1', truckId: 't1' }, './apps/quenbrook/webapp/?route=6&driver=d1&truck=t1'],
    [{ routeNumber: 6, driverId: 'd1', truckId: 't1', capture: true },
      './apps/quenbrook/webapp/?route=6&driver=d1&truck=t1&capture=1&capsrc=driver'],
    [{ routeNumber: 6, truckId: 't 1', capture: false }, './apps/quenbrook/webapp/?route=6&truck=t+1'],
    [{ routeNumber: 3, basePath: '../webapp/' }, '../webapp/?route=3'],
  ];
  for (const [args, expected] of cases) assert.equal(buildDriverRouteUrl(args), expected, JSON.stringify(args));
});

test('admin return addresses', () => {
  const cases = [
    [[6], '/admin/?route=6'],
    [[6.4], '/admin/?route=6'],
    [[0], '/admin/'],
    [[-2], '/admin/'],
    [[NaN], '/admin/'],
    [[null], '/admin/'],
    [[Infinity], '/admin/'],
    [['7'], '/admin/?route=7'],
    [[6, { adminPath: '../../../admin' }], '../../../admin/?route=6'],
    [[6, { captureSessionId: 's-1' }], '/admin/?route=6&captureReturn=1&captureSession=s-1'],
    [[null, { captureSessionId: 's-1' }], '/admin/?captureReturn=1&captureSession=s-1'],
  ];
  for (const [args, expected] of cases) assert.equal(buildAdminReturnUrl(...args), expected, JSON.stringify(args));
});
