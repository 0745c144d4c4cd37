import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  normalizeUpdaterVersion,
  buildUpdaterManifest,
  buildLatestJson,
} from '../../web/shared/updater-metadata.js';

test('normalizeUpdaterVersion pads two groups and keeps three', () => {
  const cases = [
    ['4.176', '4.176.0'],
    ['4.176.2', '4.176.2'],
    ['  4.177 \n', '4.177.0'],
    [4.18, '4.18.0'],
    ['10.0.13', '10.0.13'],
  ];
  for (const [input, want] of cases) assert.equal(normalizeUpdaterVersion(input), want, String(input));
});

test('normalizeUpdaterVersion rejects anything but two or three digit groups', () => {
  for (const input of ['4.176-beta', '4', 'v4.176', '4.176.0.1', '4..176', '4.176.', '', ' ', 'x.y', undefined]) {
    assert.throws(() => normalizeUpdaterVersion(input), { message: `Invalid Quenbrook version: ${input}` }, String(input));
  }
});

const SIGS = { macos: 'sig-mac', windows: 'sig-win', linux: 'sig-linux' };

test('buildUpdaterManifest writes every platform with its own file and signature', () => {
  const m = buildUpdaterManifest({
    version: '4.177',
    pubDate: '2026-12-15T03:00:00Z',
    downloadUrl: 'https://updates.example.test/download/',
    signatures: SIGS,
  });
  assert.deepEqual(m, {
    version: '4.177.0',
    notes: 'Quenbrook 4.177.0',
    pub_date: '2026-12-15T03:00:00Z',
    platforms: {
      'darwin-aarch64': {
        signature: 'sig-mac',
        url: 'https://updates.example.test/download/macos/Quenbrook-latest.app.tar.gz',
      },
      'darwin-x86_64': {
        signature: 'sig-mac',
        url: 'https://updates.example.test/download/macos/Quenbrook-latest.app.tar.gz',
      },
      'windows-x86_64': {
        signature: 'sig-win',
        url: 'https://updates.example.test/download/windows/Quenbrook-latest-setup.exe',
      },
      'linux-x86_64': {
        signature: 'sig-linux',
        url: 'https://updates.example.test/download/linux/quenbrook-latest-x86_64',
      },
    },
  });
  // The two macOS entries are separate objects in the written JSON.
  assert.notEqual(m.platforms['darwin-aarch64'], m.platforms['darwin-x86_64']);
});

test('buildUpdaterManifest refuses a bad version or a missing signature', () => {
  const base = { version: '4.177', pubDate: '2026-12-15T03:00:00Z', downloadUrl: 'https://u.test/download' };
  assert.throws(() => buildUpdaterManifest({ ...base, version: '4.177-rc1', signatures: SIGS }), {
    message: 'Invalid Quenbrook version: 4.177-rc1',
  });
  assert.throws(() => buildUpdaterManifest({ ...base, signatures: { ...SIGS, windows: '' } }), {
    message: 'Missing Windows signature',
  });
  assert.throws(() => buildUpdaterManifest({ ...base, signatures: { macos: 'a', windows: 'b' } }), {
    message: 'Missing Linux signature',
  });
});

test('buildLatestJson summarises the release for the download page', () => {
  assert.deepEqual(buildLatestJson('4.176', '2026-12-15'), {
    version: '4.176.0',
    date: '2026-12-15',
    macos: true,
    windows: true,
  });
  assert.throws(() => buildLatestJson('4', '2026-12-15'), { message: 'Invalid Quenbrook version: 4' });
});
