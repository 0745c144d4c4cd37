// Loopback ports for tests. Prefer listening on port 0 and reading the
// address back; freePort() is for a port a child process must bind itself,
// which another process could still take in between (retry on failure).
import { createServer } from 'node:net';

export function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}
