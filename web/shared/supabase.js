// The pages' one database client: built from the build settings (no
// built-in address or key), sending the team session's token with every
// request (read anew each time, so signing in or out needs no new client),
// and scoped to the team.
import supabaseLib from './vendor/supabase.js';
import { SETTINGS } from './settings.js';
import { getTeamSession } from './team-auth.js';
import { withTeamScope } from './team-scope.js';

export function createCloudClient({ url = SETTINGS.supabaseUrl, key = SETTINGS.supabaseAnonKey } = {}) {
  if (!url || !key) throw new Error('quenbrook: this build has no cloud address or public key configured');
  const client = supabaseLib.createClient(url, key, {
    accessToken: async () => getTeamSession()?.token ?? null,
  });
  return withTeamScope(client);
}

export const supabase = createCloudClient();
