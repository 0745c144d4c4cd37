// Release notes: the list the version panel shows, and the inline markup of
// a description read as styled runs of text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { VERSION_HISTORY, inlineRuns, versionHistoryLines } from '../../web/shared/version-history.js';
import { QUENBROOK_VERSION } from '../../web/shared/version.js';

const plain = (text) => ({ text, bold: false, italic: false, code: false });

test('the newest notes are for this version, and no version is listed twice', () => {
  assert.equal(VERSION_HISTORY[0].version, QUENBROOK_VERSION);
  const versions = VERSION_HISTORY.map((r) => r.version);
  assert.equal(new Set(versions).size, versions.length);
  for (const record of VERSION_HISTORY) assert.ok(record.description.trim(), `notes for ${record.version}`);
});

test('inline markup becomes styled runs; anything else stays text', () => {
  const cases = [
    ['plain', [plain('plain')]],
    ['a <b>bold</b> word', [plain('a '), { ...plain('bold'), bold: true }, plain(' word')]],
    ['<STRONG>x</strong><em>y</EM>', [{ ...plain('x'), bold: true }, { ...plain('y'), italic: true }]],
    ['<b>bold <i>both</i></b>', [{ ...plain('bold '), bold: true }, { ...plain('both'), bold: true, italic: true }]],
    ['run <code>quenbrook-graph</code>', [plain('run '), { ...plain('quenbrook-graph'), code: true }]],
    ['<img src=x onerror="alert(1)"> & <b', [plain('<img src=x onerror="alert(1)"> & <b')]],
    ['<b>never closed', [plain('<b>never closed')]],
    ['stray </i> close', [plain('stray </i> close')]],
    ['<b onclick="x">attr</b>', [plain('<b onclick="x">attr</b>')]],
    ['', []],
  ];
  for (const [description, runs] of cases) assert.deepEqual(inlineRuns(description), runs, description);
});

test('lines carry "v" and the version, newest first', () => {
  const lines = versionHistoryLines([
    { version: '4.176', description: 'new <b>x</b>' },
    { version: '4.175', description: 'old' },
  ]);
  assert.deepEqual(lines.map((l) => l.version), ['v4.176', 'v4.175']);
  assert.deepEqual(lines[0].runs.map((r) => [r.text, r.bold]), [['new ', false], ['x', true]]);
});
