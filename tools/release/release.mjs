#!/usr/bin/env node
// Signs one release's builds with minisign and writes the update server's
// download folder: the builds under their published names, updater.json
// (read by the host's update service) and latest.json (the download page).
//
//   node tools/release/release.mjs --version 4.177 --download-url https://…/download \
//     --secret-key ~/.minisign/quenbrook.key --out dist/download \
//     --linux build/src/quenbrook --macos Quenbrook.app.tar.gz --windows Quenbrook-setup.exe \
//     [--deb build/packages/quenbrook_4.177.0_amd64.deb …] [--date 2026-12-15T03:00:00Z]
//
// --linux is the per-user build the manifest offers to self-updating copies;
// each --deb (from ./dev package) is published and signed beside it under its
// own name, for system installs through the package manager.
// minisign asks for the secret key's password on the terminal when it has one.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { parseArgs } from 'node:util';
import { buildLatestJson, buildUpdaterManifest, normalizeUpdaterVersion } from '../../web/shared/updater-metadata.js';

// Where each build is published under the download folder (as the manifest
// links them), and the manifest platform keys it serves.
const FILES = {
  macos: { path: 'macos/Quenbrook-latest.app.tar.gz', platforms: ['darwin-aarch64', 'darwin-x86_64'] },
  windows: { path: 'windows/Quenbrook-latest-setup.exe', platforms: ['windows-x86_64'] },
  linux: { path: 'linux/quenbrook-latest-x86_64', platforms: ['linux-x86_64'] },
};

// The signed trusted comment says which build a file is, since the manifest
// itself is not signed: "Quenbrook <version> <platform key>…". The host
// installs a file only when it names the offered version and its platform.
function releaseComment(version, platforms) {
  return `Quenbrook ${version} ${platforms.join(' ')}`;
}

function fail(message) {
  console.error(`release: ${message}`);
  process.exit(1);
}

const { values } = parseArgs({
  options: {
    version: { type: 'string' },
    'download-url': { type: 'string' },
    'secret-key': { type: 'string' },
    out: { type: 'string' },
    date: { type: 'string' },
    macos: { type: 'string' },
    windows: { type: 'string' },
    linux: { type: 'string' },
    deb: { type: 'string', multiple: true, default: [] },
  },
});
for (const key of ['version', 'download-url', 'secret-key', 'out', 'macos', 'windows', 'linux']) {
  if (!values[key]) fail(`--${key} is required`);
}

let version;
try {
  version = normalizeUpdaterVersion(values.version);
} catch (e) {
  fail(e.message);
}
const date = values.date ?? new Date().toISOString();

// Copies `source` to `published` under the output folder and signs it with
// the release's trusted comment for `platforms`; answers the signature text.
function publish(source, published, label, platforms) {
  const target = join(values.out, published);
  mkdirSync(dirname(target), { recursive: true });
  try {
    copyFileSync(source, target);
  } catch (e) {
    fail(`cannot copy the ${label} build: ${e.message}`);
  }
  const signed = spawnSync(
    'minisign',
    ['-S', '-s', values['secret-key'], '-m', target, '-x', `${target}.minisig`, '-t', releaseComment(version, platforms)],
    { stdio: 'inherit' },
  );
  if (signed.error) fail(`cannot run minisign: ${signed.error.message}`);
  if (signed.status !== 0) fail(`minisign could not sign the ${label} build`);
  return readFileSync(`${target}.minisig`, 'utf8');
}

// A package of another version would be published as this release.
function debVersion(deb) {
  const read = spawnSync('dpkg-deb', ['--field', deb, 'Version'], { encoding: 'utf8' });
  if (read.error || read.status !== 0) fail(`${deb} is not a Debian package: ${read.error?.message ?? read.stderr.trim()}`);
  return read.stdout.trim();
}
for (const deb of values.deb) {
  if (debVersion(deb) !== version) fail(`${basename(deb)} is version ${debVersion(deb)}, not ${version}`);
}

const signatures = {};
for (const [platform, { path, platforms }] of Object.entries(FILES)) {
  signatures[platform] = publish(values[platform], path, platform, platforms);
}
// A package names no platform key, so no host would ever install it as its own build.
for (const deb of values.deb) publish(deb, `linux/${basename(deb)}`, 'deb', ['deb']);

const manifest = buildUpdaterManifest({ version, pubDate: date, downloadUrl: values['download-url'], signatures });
writeFileSync(join(values.out, 'updater.json'), JSON.stringify(manifest, null, 2) + '\n');
writeFileSync(join(values.out, 'latest.json'), JSON.stringify(buildLatestJson(version, date), null, 2) + '\n');
console.log(`release: ${version} written to ${values.out}`);
