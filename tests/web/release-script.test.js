// The release script end to end with a throwaway minisign key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SCRIPT = new URL('../../tools/release/release.mjs', import.meta.url).pathname;

function workspace(t) {
  const dir = mkdtempSync(join(tmpdir(), 'qb-release-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const keygen = spawnSync('minisign', ['-G', '-W', '-p', join(dir, 'key.pub'), '-s', join(dir, 'key.sec')]);
  assert.equal(keygen.status, 0, String(keygen.stderr));
  for (const name of ['mac.tar.gz', 'setup.exe', 'quenbrook']) writeFileSync(join(dir, name), `build ${name}\n`);
  return dir;
}

function release(dir, extra = []) {
  return spawnSync(process.execPath, [
    SCRIPT,
    '--version', '4.177',
    '--download-url', 'https://updates.example.test/download',
    '--secret-key', join(dir, 'key.sec'),
    '--out', join(dir, 'out'),
    '--date', '2026-12-15T03:00:00Z',
    '--macos', join(dir, 'mac.tar.gz'),
    '--windows', join(dir, 'setup.exe'),
    '--linux', join(dir, 'quenbrook'),
    ...extra,
  ], { encoding: 'utf8' });
}

test('release writes signed builds, updater.json and latest.json', (t) => {
  const dir = workspace(t);
  const run = release(dir);
  assert.equal(run.status, 0, run.stderr);
  const out = join(dir, 'out');
  const manifest = JSON.parse(readFileSync(join(out, 'updater.json'), 'utf8'));
  assert.equal(manifest.version, '4.177.0');
  assert.equal(manifest.pub_date, '2026-12-15T03:00:00Z');
  assert.deepEqual(Object.keys(manifest.platforms).sort(), ['darwin-aarch64', 'darwin-x86_64', 'linux-x86_64', 'windows-x86_64']);
  assert.deepEqual(JSON.parse(readFileSync(join(out, 'latest.json'), 'utf8')), {
    version: '4.177.0',
    date: '2026-12-15T03:00:00Z',
    macos: true,
    windows: true,
  });

  // Each manifest signature verifies its published file with the public key, per minisign itself.
  // Each trusted comment names the version and every platform key its file serves.
  const published = [
    ['linux-x86_64', 'linux/quenbrook-latest-x86_64', 'linux-x86_64'],
    ['windows-x86_64', 'windows/Quenbrook-latest-setup.exe', 'windows-x86_64'],
    ['darwin-aarch64', 'macos/Quenbrook-latest.app.tar.gz', 'darwin-aarch64 darwin-x86_64'],
    ['darwin-x86_64', 'macos/Quenbrook-latest.app.tar.gz', 'darwin-aarch64 darwin-x86_64'],
  ];
  for (const [platform, file, platforms] of published) {
    const entry = manifest.platforms[platform];
    assert.equal(entry.url, `https://updates.example.test/download/${file}`);
    const sigFile = join(dir, `${platform}.minisig`);
    writeFileSync(sigFile, entry.signature);
    const verify = spawnSync('minisign', ['-V', '-p', join(dir, 'key.pub'), '-m', join(out, file), '-x', sigFile], {
      encoding: 'utf8',
    });
    assert.equal(verify.status, 0, `${platform}: ${verify.stderr}`);
    assert.ok(verify.stdout.includes(`Trusted comment: Quenbrook 4.177.0 ${platforms}\n`), verify.stdout);
  }
});

test('release refuses a bad version and a missing build', (t) => {
  const dir = workspace(t);
  const bad = release(dir, ['--version', '4.177-beta']);
  assert.notEqual(bad.status, 0);
  assert.match(bad.stderr, /Invalid Quenbrook version: 4\.177-beta/);
  const missing = release(dir, ['--linux', join(dir, 'absent')]);
  assert.notEqual(missing.status, 0);
  assert.match(missing.stderr, /cannot copy the linux build/);
});

// A minimal Debian package of the given version, as dpkg-deb builds it.
function tinyDeb(dir, version) {
  const root = join(dir, `pkg-${version}`);
  mkdirSync(join(root, 'DEBIAN'), { recursive: true });
  writeFileSync(
    join(root, 'DEBIAN', 'control'),
    `Package: quenbrook\nVersion: ${version}\nArchitecture: amd64\nMaintainer: Q <q@example.test>\nDescription: test\n`,
  );
  const deb = join(dir, `quenbrook_${version}_amd64.deb`);
  const built = spawnSync('dpkg-deb', ['--root-owner-group', '--build', root, deb], { encoding: 'utf8' });
  assert.equal(built.status, 0, built.stderr);
  return deb;
}

test('release publishes Debian packages signed beside the builds, and only of its own version', (t) => {
  const dir = workspace(t);
  const deb = tinyDeb(dir, '4.177.0');
  const run = release(dir, ['--deb', deb]);
  assert.equal(run.status, 0, run.stderr);
  const published = join(dir, 'out', 'linux', 'quenbrook_4.177.0_amd64.deb');
  assert.deepEqual(readFileSync(published), readFileSync(deb));
  const verify = spawnSync('minisign', ['-V', '-p', join(dir, 'key.pub'), '-m', published], { encoding: 'utf8' });
  assert.equal(verify.status, 0, verify.stderr);
  assert.ok(verify.stdout.includes('Trusted comment: Quenbrook 4.177.0 deb'), verify.stdout);
  // The self-updating copies are still offered the per-user build, not the package.
  const manifest = JSON.parse(readFileSync(join(dir, 'out', 'updater.json'), 'utf8'));
  assert.equal(manifest.platforms['linux-x86_64'].url, 'https://updates.example.test/download/linux/quenbrook-latest-x86_64');

  const old = release(dir, ['--deb', tinyDeb(dir, '4.176.0')]);
  assert.notEqual(old.status, 0);
  assert.match(old.stderr, /quenbrook_4\.176\.0_amd64\.deb is version 4\.176\.0, not 4\.177\.0/);
  const notDeb = release(dir, ['--deb', join(dir, 'setup.exe')]);
  assert.notEqual(notDeb.status, 0);
  assert.match(notDeb.stderr, /setup\.exe is not a Debian package/);
});
