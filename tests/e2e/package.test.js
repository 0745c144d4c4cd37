// The Debian packages end to end, built from the programs already built:
// their contents, an install with dpkg (as root, as CI runs) whose program
// opens its window on the sign-in page, and a removal that leaves nothing.
// Beside them the two install kinds: a per-user install updates itself from
// a loopback update server, a copy in the system tree refuses the same update.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
  chmodSync,
  chownSync,
  mkdirSync,
  existsSync,
  lstatSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD_DIR, PROJECT_ROOT } from '../support/static-server.js';
import {
  NEW_BUILD,
  TEST_KEY,
  UPDATE_HOST,
  followOutput,
  makeRelease,
  otherKey,
  outputShows,
  serveRelease,
  UPDATE_SERVER_ENV,
  untilExit,
} from '../support/update-release.js';

const BUILD = BUILD_DIR;
const BUILD_DEB = join(PROJECT_ROOT, 'packaging', 'build-deb.sh');
const INSTALL_USER = join(PROJECT_ROOT, 'packaging', 'install-user.sh');
const IS_ROOT = process.getuid() === 0;
const PACKAGE_MANAGER_MESSAGE =
  'update: this Quenbrook was installed by the system package manager, so updates come from the package manager';

let out;
let debs;

before(() => {
  out = mkdtempSync(join(tmpdir(), 'qb-package-'));
  const built = spawnSync(BUILD_DEB, [BUILD, out], { encoding: 'utf8' });
  assert.equal(built.status, 0, built.stderr);
  const [app, tools] = built.stdout.trim().split('\n');
  debs = { app, tools };
});

after(() => rmSync(out, { recursive: true, force: true }));

function tempDir(t, prefix = join(tmpdir(), 'qb-package-')) {
  const dir = mkdtempSync(prefix);
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const field = (deb, name) => execFileSync('dpkg-deb', ['--field', deb, name], { encoding: 'utf8' }).trim();

// Width and height from a PNG's header chunk.
function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

function dependsOn(depends, name) {
  return depends.split(',').some((d) => d.trim().split(/[ (]/)[0] === name);
}

test('the packages hold the program, menu entry, icons, metadata, manuals and tools, with computed dependencies', (t) => {
  const version = readFileSync(join(BUILD, 'generated', 'build_settings.h'), 'utf8').match(/kVersion = "([^"]+)"/)[1];
  assert.equal(field(debs.app, 'Version'), version);
  assert.match(debs.app, new RegExp(`/quenbrook_${version.replace(/\./g, '\\.')}_amd64\\.deb$`));

  // The shared libraries come from dpkg-shlibdeps; the GL driver the map
  // needs is loaded at run time, so it is named by hand.
  const depends = field(debs.app, 'Depends');
  for (const name of ['libc6', 'libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libgl1-mesa-dri']) {
    assert.ok(dependsOn(depends, name), `${name} in ${depends}`);
  }
  assert.ok(dependsOn(field(debs.tools, 'Depends'), 'libpq5'), field(debs.tools, 'Depends'));
  assert.ok(!dependsOn(field(debs.app, 'Depends'), 'libpq5'), 'the program does not pull in the tools\' libraries');

  const root = tempDir(t);
  execFileSync('dpkg-deb', ['-x', debs.app, root]);
  execFileSync('dpkg-deb', ['-x', debs.tools, root]);
  const files = [
    'usr/bin/quenbrook',
    'usr/share/applications/quenbrook.desktop',
    'usr/share/metainfo/org.quenbrook.desktop.metainfo.xml',
    'usr/share/icons/hicolor/scalable/apps/quenbrook.svg',
    'usr/share/man/man1/quenbrook.1.gz',
    'usr/share/doc/quenbrook/copyright',
    'usr/bin/quenbrook-graph',
    'usr/bin/quenbrook-cloud',
    'usr/share/man/man1/quenbrook-graph.1.gz',
    'usr/share/man/man1/quenbrook-cloud.1.gz',
    'usr/share/doc/quenbrook-tools/examples/quenbrook-cloud.service',
    'usr/share/quenbrook-tools/migrations/001_roles_and_private.sql',
  ];
  for (const file of files) assert.ok(existsSync(join(root, file)), file);
  assert.ok(statSync(join(root, 'usr/bin/quenbrook')).mode & 0o111, 'the program is executable');

  for (const size of [16, 22, 24, 32, 48, 64, 128, 256, 512]) {
    const png = join(root, `usr/share/icons/hicolor/${size}x${size}/apps/quenbrook.png`);
    assert.deepEqual(pngSize(png), [size, size], png);
  }

  const desktop = join(root, 'usr/share/applications/quenbrook.desktop');
  const metainfo = join(root, 'usr/share/metainfo/org.quenbrook.desktop.metainfo.xml');
  for (const [tool, args] of [
    ['desktop-file-validate', [desktop]],
    ['appstreamcli', ['validate', '--no-net', metainfo]],
  ]) {
    const run = spawnSync(tool, args, { encoding: 'utf8' });
    assert.equal(run.status, 0, `${tool}: ${run.stdout}${run.stderr}`);
  }
  const meta = readFileSync(metainfo, 'utf8');
  assert.match(meta, new RegExp(`<release version="${version.replace(/\./g, '\\.')}" date="\\d{4}-\\d\\d-\\d\\d"/>`));
  assert.match(meta, /<screenshot type="default">[\s\S]*<image>https:\/\/[^<]+\.png<\/image>/);
});

// Paths in a package, as dpkg-deb lists them ("./usr/bin/x" → "/usr/bin/x").
function packagePaths(deb) {
  return execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((line) => line.slice(line.indexOf('./') + 1).replace(/ -> .*$/, '').replace(/\/$/, ''))
    .filter((p) => p !== '');
}

function installedStatus(name) {
  return spawnSync('dpkg-query', ['-W', '-f=${Status}', name], { encoding: 'utf8' }).stdout;
}

test(
  'installed with dpkg, the program opens its window on the sign-in page, and dpkg -r removes every file',
  { skip: !IS_ROOT && 'dpkg -i needs root', timeout: 240_000 },
  async (t) => {
    if (/ installed$/.test(installedStatus('quenbrook'))) return t.skip('a quenbrook package is installed here already');
    const paths = [...packagePaths(debs.app), ...packagePaths(debs.tools)];
    const existedBefore = new Set(paths.filter((p) => existsSync(p)));
    t.after(() => spawnSync('dpkg', ['-r', 'quenbrook', 'quenbrook-tools']));

    const install = spawnSync('dpkg', ['-i', debs.app, debs.tools], { encoding: 'utf8' });
    assert.equal(install.status, 0, install.stdout + install.stderr);
    assert.match(installedStatus('quenbrook'), / installed$/);

    // Started the way the menu starts it.
    const exec = readFileSync('/usr/share/applications/quenbrook.desktop', 'utf8').match(/^Exec=(.*)$/m)[1];
    const home = tempDir(t);
    const child = spawn(exec, [], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    t.after(() => child.exitCode === null && child.kill('SIGKILL'));
    const run = followOutput(child);
    assert.ok(await outputShows(run, 'window: showing quenbrook://localhost/login/', 90_000), run.output);
    assert.equal(readlinkSync(`/proc/${child.pid}/exe`), '/usr/bin/quenbrook');
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    assert.ok(tree.split('\n').some((l) => l.includes('"Quenbrook"')), 'a window titled Quenbrook is open');
    child.kill('SIGTERM');
    await untilExit(child, 10_000);

    const remove = spawnSync('dpkg', ['-r', 'quenbrook', 'quenbrook-tools'], { encoding: 'utf8' });
    assert.equal(remove.status, 0, remove.stdout + remove.stderr);
    assert.doesNotMatch(remove.stdout + remove.stderr, /warning/i);
    const left = paths.filter((p) => !existedBefore.has(p) && lstatExists(p));
    assert.deepEqual(left, [], 'nothing of ours is left behind');
    assert.doesNotMatch(installedStatus('quenbrook'), /installed|config-files/);
  },
);

function lstatExists(p) {
  try {
    lstatSync(p);
    return true;
  } catch {
    return false;
  }
}

// Starts `program` as the update test host does, asking the loopback update server.
function startHost(t, program, home) {
  const marker = join(home, 'marker');
  const child = spawn(program, [], {
    env: { ...process.env, ...UPDATE_SERVER_ENV, HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'), QB_UPDATE_E2E_MARKER: marker },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  t.after(() => child.exitCode === null && child.signalCode === null && child.kill('SIGKILL'));
  return Object.assign(followOutput(child), { marker });
}

async function serve(t, served, options) {
  const requests = [];
  const server = await serveRelease(served, { requests, ...options });
  t.after(() => new Promise((ok) => server.close(ok)));
  return requests;
}

// Installs the update test host (4.176.0) for a user whose home is `home`;
// answers the program's path as the menu entry starts it.
function installForUser(home, build = UPDATE_HOST) {
  const env = { ...process.env, HOME: home };
  delete env.XDG_DATA_HOME;
  const run = spawnSync(INSTALL_USER, [build], { env, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const desktop = readFileSync(join(home, '.local/share/applications/quenbrook.desktop'), 'utf8');
  return desktop.match(/^Exec="(.*)"$/m)[1];
}

test('a per-user install updates itself to a newer signed build and restarts into it', { timeout: 200_000 }, async (t) => {
  const tmp = tempDir(t);
  const home = join(tmp, 'home');
  const program = installForUser(home);
  assert.equal(program, join(home, '.local/lib/quenbrook/quenbrook'), 'the menu entry starts the user\'s copy');
  assert.equal(realpathSync(join(home, '.local/bin/quenbrook')), program);
  assert.ok(readFileSync(program).equals(readFileSync(UPDATE_HOST)));

  const requests = await serve(t, makeRelease(tmp, TEST_KEY));
  const host = startHost(t, program, home);
  const ended = await untilExit(host.child, 170_000);
  assert.equal(ended, 0, `the host ended with ${ended}:\n${host.output}`);
  assert.equal(readFileSync(host.marker, 'utf8'), 'new build started\n', host.output);
  assert.equal(readFileSync(program, 'utf8'), NEW_BUILD);
  assert.deepEqual(readdirSync(join(home, '.local/lib/quenbrook')), ['quenbrook']);
  assert.equal(realpathSync(join(home, '.local/bin/quenbrook')), program);
  assert.deepEqual(requests, ['/download/updater.json', '/download/linux/quenbrook-latest-x86_64']);
  assert.match(host.output, /process: restarting /);
});

test('a per-user install refuses a bad download with a clear message and keeps running its build', { timeout: 400_000 }, async (t) => {
  const cases = [
    {
      name: 'partial download',
      key: () => TEST_KEY,
      cutAfter: { '/download/linux/quenbrook-latest-x86_64': 20 },
      message: /update: request to http:\/\/127\.0\.0\.1:\d+\/download\/linux\/quenbrook-latest-x86_64 failed: transfer closed with \d+ bytes remaining to read/,
    },
    { name: 'signature from another key', key: otherKey, message: /update: the signature was made with another key/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const tmp = tempDir(t);
      const home = join(tmp, 'home');
      const program = installForUser(home);
      await serve(t, makeRelease(tmp, c.key(tmp)), { cutAfter: c.cutAfter });
      const host = startHost(t, program, home);
      assert.ok(await outputShows(host, 'Quenbrook 4.177.0 available | Retry install', 150_000), host.output);
      assert.match(host.output, c.message);
      assert.equal(host.child.exitCode, null, 'the installed build is still running');
      assert.ok(readFileSync(program).equals(readFileSync(UPDATE_HOST)), 'the installed build is untouched');
      assert.deepEqual(readdirSync(join(home, '.local/lib/quenbrook')), ['quenbrook']);
      assert.doesNotMatch(host.output, /process: restart/);
    });
  }
});

test(
  'a copy in the system tree refuses the same signed update: updates come from the package manager',
  { skip: !IS_ROOT && 'writing into /usr needs root', timeout: 200_000 },
  async (t) => {
    const tmp = tempDir(t);
    const system = tempDir(t, '/usr/lib/quenbrook-e2e-');
    const program = join(system, 'quenbrook');
    writeFileSync(program, readFileSync(UPDATE_HOST), { mode: 0o755 });
    const requests = await serve(t, makeRelease(tmp, TEST_KEY));
    const host = startHost(t, program, join(tmp, 'home'));
    assert.ok(await outputShows(host, `[updater] check failed: ${PACKAGE_MANAGER_MESSAGE}`, 150_000), host.output);
    assert.equal(host.child.exitCode, null, 'the program keeps running');
    assert.deepEqual(requests, [], 'nothing is asked of the update server');
    assert.ok(readFileSync(program).equals(readFileSync(UPDATE_HOST)), 'the packaged file is untouched');
    assert.deepEqual(readdirSync(system), ['quenbrook']);
  },
);

test('a copy in a folder it cannot write to refuses the update with its reason and keeps running', { timeout: 200_000 }, async (t) => {
  const tmp = tempDir(t);
  chmodSync(tmp, 0o755);
  const folder = join(tmp, 'app');
  const home = join(tmp, 'home');
  mkdirSync(folder);
  mkdirSync(home);
  const program = join(folder, 'quenbrook');
  writeFileSync(program, readFileSync(UPDATE_HOST), { mode: 0o755 });
  const requests = await serve(t, makeRelease(tmp, TEST_KEY));

  // The program is the user's own, its folder is not: the superuser runs it
  // as another user (who needs to reach the display), anyone else locks the folder.
  const env = { ...process.env, ...UPDATE_SERVER_ENV, HOME: home, XDG_DATA_HOME: join(home, 'data') };
  let command = [program];
  if (IS_ROOT) {
    chownSync(program, 65534, 65534);
    chownSync(home, 65534, 65534);
    if (env.XAUTHORITY) {
      env.XAUTHORITY = join(tmp, 'xauthority');
      writeFileSync(env.XAUTHORITY, readFileSync(process.env.XAUTHORITY), { mode: 0o644 });
    }
    command = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', program];
  } else {
    chmodSync(folder, 0o555);
    t.after(() => chmodSync(folder, 0o755));
  }
  const child = spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => child.exitCode === null && child.kill('SIGKILL'));
  const run = followOutput(child);
  const reason = `[updater] check failed: update: cannot install updates into "${folder}": no permission to write there; install Quenbrook into a folder you own`;
  assert.ok(await outputShows(run, reason, 150_000), run.output);
  assert.equal(child.exitCode, null, 'the installed build keeps running');
  assert.deepEqual(requests, []);
  assert.ok(readFileSync(program).equals(readFileSync(UPDATE_HOST)));
  assert.deepEqual(readdirSync(folder), ['quenbrook']);
});

test('an install into a folder without write permission is refused and the installed copy stays', (t) => {
  const tmp = tempDir(t);
  chmodSync(tmp, 0o755);
  const home = join(tmp, 'home');
  const program = installForUser(home);
  const desktop = join(home, '.local/share/applications/quenbrook.desktop');
  const entry = readFileSync(desktop, 'utf8');
  const newer = join(tmp, 'newer');
  writeFileSync(newer, NEW_BUILD, { mode: 0o755 });

  // The superuser may write anywhere, so it tries as another user; anyone
  // else tries on folders made read-only.
  const locked = ['.local/lib/quenbrook', '.local/bin'].map((dir) => join(home, dir));
  if (!IS_ROOT) {
    for (const dir of locked) chmodSync(dir, 0o555);
    t.after(() => locked.forEach((dir) => chmodSync(dir, 0o755)));
  }
  const install = [INSTALL_USER, '--prefix', join(home, '.local'), newer];
  const [command, ...args] = IS_ROOT
    ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', ...install]
    : install;
  const run = spawnSync(command, args, { env: { ...process.env, HOME: home }, encoding: 'utf8' });
  assert.notEqual(run.status, 0);
  assert.match(
    run.stderr,
    /^install: cannot write to "[^"]+\/home\/\.local\/lib\/quenbrook": permission denied; choose a folder you own with --prefix$/m,
  );
  assert.ok(readFileSync(program).equals(readFileSync(UPDATE_HOST)), 'the installed program is untouched');
  assert.ok(statSync(program).mode & 0o100, 'and still executable');
  assert.equal(readFileSync(desktop, 'utf8'), entry);
  assert.deepEqual(readdirSync(join(home, '.local/lib/quenbrook')), ['quenbrook']);
});
