// The pages' version; pages show it as "v" + version.
export const QUENBROOK_VERSION = '4.176';
