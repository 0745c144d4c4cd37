// Unsigned tokens of the right shape; the pages only read their claims.
const b64url = (obj) => Buffer.from(JSON.stringify(obj)).toString('base64url');

export function fakeToken(claims = {}) {
  return `${b64url({ alg: 'HS256', typ: 'JWT' })}.${b64url({ role: 'authenticated', ...claims })}.c2ln`;
}
