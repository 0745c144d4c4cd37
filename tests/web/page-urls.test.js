import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildDriverRouteUrl, buildAdminReturnUrl, safeReturnPath } from '../../web/shared/page-urls.js';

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

test('only paths that stay on the page\'s origin are followed as return addresses', () => {
  const page = 'https://app.example/login/?return=x';
  const cases = [
    ['/apps/quenbrook/webapp/?route=6', '/apps/quenbrook/webapp/?route=6'],
    ['/admin/#routes', '/admin/#routes'],
    ['/admin/', '/admin/'],
    ['//evil.example/', null],
    ['/\\evil.example/', null],
    // Browsers drop tabs and newlines, so these are "//evil.example".
    ['/\t/evil.example/x', null],
    ['/\n/evil.example/x', null],
    ['/\r\n/evil.example/x', null],
    ['/%09/evil.example/x', null],
    ['/%5C/evil.example/x', null],
    ['/admin\\x', null],
    ['/\u0000x', null],
    ['https://evil.example/', null],
    ['https:/evil.example/', null],
    ['javascript:alert(1)', null],
    ['/%E0%A4%A', null],
    ['admin/', null],
    ['', null],
    [undefined, null],
  ];
  for (const [value, expected] of cases) assert.equal(safeReturnPath(value, page), expected, JSON.stringify(value));
  // Inside the host the page's scheme is the private one.
  assert.equal(safeReturnPath('/admin/', 'quenbrook://localhost/login/'), '/admin/');
  assert.equal(safeReturnPath('/\t/evil.example', 'quenbrook://localhost/login/'), null);
});
