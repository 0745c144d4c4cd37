// A localStorage stand-in for pure-module tests under node.
export class MemoryStorage {
  #items = new Map();
  getItem(k) {
    return this.#items.has(k) ? this.#items.get(k) : null;
  }
  setItem(k, v) {
    this.#items.set(k, String(v));
  }
  removeItem(k) {
    this.#items.delete(k);
  }
  clear() {
    this.#items.clear();
  }
}

export function installMemoryStorage() {
  const storage = new MemoryStorage();
  globalThis.localStorage = storage;
  return storage;
}
