// Release metadata for the update server: the update manifest the host's
// update service reads ("updater.json") and the download page's summary
// ("latest.json"). Used by the release script; pure functions only.

const VERSION_FORM = /^\d+\.\d+(\.\d+)?$/;

// "4.176" -> "4.176.0"; "4.176.2" stays; anything else throws.
export function normalizeUpdaterVersion(value) {
  const text = String(value ?? '').trim();
  if (!VERSION_FORM.test(text)) throw new Error(`Invalid Quenbrook version: ${value}`);
  return text.split('.').length === 2 ? `${text}.0` : text;
}

function requireText(value, what) {
  if (typeof value !== 'string' || value.trim() === '') throw new Error(`Missing ${what}`);
  return value;
}

// downloadUrl: the update server's "/download" folder. signatures: the
// minisign signature text of each platform's file (macOS serves both
// darwin keys from one archive).
export function buildUpdaterManifest({ version, pubDate, downloadUrl, signatures = {} }) {
  const normalized = normalizeUpdaterVersion(version);
  const base = requireText(downloadUrl, 'download folder address').replace(/\/+$/, '');
  const macos = {
    signature: requireText(signatures.macos, 'macOS signature'),
    url: `${base}/macos/Quenbrook-latest.app.tar.gz`,
  };
  return {
    version: normalized,
    notes: `Quenbrook ${normalized}`,
    pub_date: requireText(pubDate, 'publication date'),
    platforms: {
      'darwin-aarch64': { ...macos },
      'darwin-x86_64': { ...macos },
      'windows-x86_64': {
        signature: requireText(signatures.windows, 'Windows signature'),
        url: `${base}/windows/Quenbrook-latest-setup.exe`,
      },
      'linux-x86_64': {
        signature: requireText(signatures.linux, 'Linux signature'),
        url: `${base}/linux/quenbrook-latest-x86_64`,
      },
    },
  };
}

export function buildLatestJson(version, date) {
  return { version: normalizeUpdaterVersion(version), date, macos: true, windows: true };
}
