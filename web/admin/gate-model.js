// Who may enter the console and how a user's password is checked.
export const ADMIN_SESSION_KEY = 'quenbrook_admin_session';
export const UNLOCKS_KEY = 'quenbrook_user_unlocks';

export function isAdministrator(user) {
  return !!user && user.active !== false && (user.role === 'administrator' || user.is_admin === true);
}

export const gateColumns = (count) => Math.max(1, Math.min(count, 4));

export function initialOf(name) {
  const trimmed = String(name ?? '').trim();
  return trimmed ? trimmed[0].toUpperCase() : '?';
}

export const displayName = (name) => String(name ?? '').trim() || 'Unnamed';

export const hasPassword = (user) => String(user?.password ?? '').trim() !== '';

const HASH = /^\$2[aby]\$\d{2}\$[./A-Za-z0-9]{53}$/;
export const isPasswordHash = (stored) => HASH.test(String(stored ?? ''));

// { ok, rehash }: a value stored before hashing is compared as it stands and,
// when it matches, should be replaced by its hash.
export async function checkPassword(typed, stored, bcrypt) {
  if (isPasswordHash(stored)) return { ok: await bcrypt.compare(typed, stored), rehash: false };
  const ok = typed === String(stored ?? '');
  return { ok, rehash: ok };
}

// What the gate does with the stored administrator id.
export function resumeAdmin(storedId, admins) {
  if (!storedId) return { user: null, forget: false };
  const user = admins.find((u) => String(u.id) === String(storedId));
  return user ? { user, forget: false } : { user: null, forget: true };
}

export function parseUnlocks(raw) {
  try {
    const list = JSON.parse(raw ?? '[]');
    return Array.isArray(list) ? list.map(String) : [];
  } catch {
    return [];
  }
}

// The team settings form: an error text, or the arguments of the save.
export function validateTeamSave(name, password) {
  const trimmed = String(name ?? '').trim();
  if (!trimmed) return { error: 'Enter a team display name.' };
  const pw = String(password ?? '');
  if (pw !== '' && pw.length < 4) return { error: 'Team password must be at least 4 characters.' };
  return { name: trimmed, password: pw === '' ? null : pw };
}

export const teamLabel = (session) => session?.teamName || session?.loginName || 'team';
