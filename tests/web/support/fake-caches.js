// An in-memory Cache API (the parts the tile cache uses), keyed by the
// normalised address as the browser's is. `quotaAfter` makes every store
// past that many entries fail as a full device does.
export function fakeCaches({ quotaAfter = Infinity } = {}) {
  const stores = new Map();
  const key = (req) => new URL(typeof req === 'string' ? req : req.url).href;
  const open = async (name) => {
    if (!stores.has(name)) stores.set(name, new Map());
    const entries = stores.get(name);
    return {
      entries,
      async match(req) {
        const hit = entries.get(key(req));
        return hit ? hit.clone() : undefined;
      },
      async put(req, res) {
        if (entries.size >= quotaAfter) throw Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' });
        const body = await res.arrayBuffer();
        entries.set(key(req), new Response(body, { status: res.status, headers: res.headers }));
      },
      async keys() {
        return [...entries.keys()].map((url) => ({ url }));
      },
      async delete(req) {
        return entries.delete(key(req.url ?? req));
      },
    };
  };
  return { open, stores };
}
