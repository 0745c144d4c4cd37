import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installMemoryStorage } from './support/memory-storage.js';
import { THEME_KEY, getStoredTheme, nextThemeMode, effectiveTheme } from '../../web/shared/theme.js';

let storage;
beforeEach(() => {
  storage = installMemoryStorage();
});

test('modes cycle light → dark → system → light', () => {
  assert.deepEqual(['light', 'dark', 'system'].map(nextThemeMode), ['dark', 'system', 'light']);
});

test('stored mode: unknown or missing values read as light', () => {
  for (const [stored, expected] of [[null, 'light'], ['dark', 'dark'], ['system', 'system'], ['blue', 'light']]) {
    if (stored === null) storage.removeItem(THEME_KEY);
    else storage.setItem(THEME_KEY, stored);
    assert.equal(getStoredTheme(), expected, String(stored));
  }
});

test('system mode follows the platform preference', () => {
  assert.equal(effectiveTheme('system', true), 'dark');
  assert.equal(effectiveTheme('system', false), 'light');
  assert.equal(effectiveTheme('dark', false), 'dark');
  assert.equal(effectiveTheme('light', true), 'light');
});
