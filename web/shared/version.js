export const QUENBROOK_VERSION = '4.176';
