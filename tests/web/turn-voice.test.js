// Spoken turns replayed as a run: what is said, when, and in which voice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chooseNavigationVoice,
  createTurnVoice,
  scoreVoiceForNavigation,
  voiceEnabledFrom,
  VOICE_APPROACH_M,
} from '../../web/shared/turn-voice.js';

// [stepIdx, distMeters, voiceOn] per position → what was spoken at each.
function replay(positions, voice = createTurnVoice()) {
  return positions.map(([stepIdx, distMeters, voiceOn = true, legIdx = 0]) =>
    voice.next({ legIdx, stepIdx, turnText: `Turn ${stepIdx}`, distMeters, voiceOn }));
}

test('a run: the first maneuver only at its approach, later ones when passed and at approach, each once', () => {
  const said = replay([
    [1, 900],
    [1, 500],
    [1, 400],
    [1, 300],
    [1, 20],
    [2, 700],
    [2, 390],
    [2, 100],
    [0, 800, true, 1],
  ]);
  assert.deepEqual(said, [
    null,
    null,
    'In a quarter mile, Turn 1',
    null,
    null,
    'Turn 2',
    'In a quarter mile, Turn 2',
    null,
    'Turn 0',
  ]);
});

test('approach band edges: 402.336 m and 12 m are inside', () => {
  const cases = [
    [VOICE_APPROACH_M, true],
    [402.4, false],
    [12, true],
    [11.9, false],
    [NaN, false],
  ];
  for (const [dist, spoken] of cases) {
    const said = replay([[1, 1000], [1, dist]]);
    assert.equal(said[1] !== null, spoken, `${dist} m`);
  }
});

test('a maneuver first seen closer than 12 m is never announced ahead', () => {
  assert.deepEqual(replay([[1, 900], [2, 8], [2, 5], [3, 600]]), [null, 'Turn 2', null, 'Turn 3']);
});

test('voice off still follows the maneuvers: turning it on inside the band gives the approach only', () => {
  const said = replay([
    [1, 900, false],
    [2, 800, false],
    [2, 350, false],
    [2, 300, true],
    [2, 200, true],
  ]);
  assert.deepEqual(said, [null, null, null, 'In a quarter mile, Turn 2', null]);
});

test('no text or no step says nothing and keeps the remembered maneuver', () => {
  const voice = createTurnVoice();
  voice.next({ legIdx: 0, stepIdx: 1, turnText: 'Turn 1', distMeters: 900, voiceOn: true });
  assert.equal(voice.next({ legIdx: 0, stepIdx: 2, turnText: '', distMeters: 300, voiceOn: true }), null);
  assert.equal(voice.next({ legIdx: 0, stepIdx: -1, turnText: 'Turn', distMeters: 300, voiceOn: true }), null);
  assert.equal(voice.key, '0-1');
  assert.equal(voice.next({ legIdx: 0, stepIdx: 1, turnText: 'Turn 1', distMeters: 300, voiceOn: true }), 'In a quarter mile, Turn 1');
});

test('after a reset the next maneuver counts as the first of a run again', () => {
  const voice = createTurnVoice();
  replay([[1, 900], [1, 300]], voice);
  voice.reset();
  assert.equal(voice.key, null);
  assert.deepEqual(replay([[2, 900], [2, 300]], voice), [null, 'In a quarter mile, Turn 2']);
});

test('the voice setting is on only for the stored "1"', () => {
  for (const [stored, on] of [['1', true], ['0', false], [null, false], ['true', false]]) {
    assert.equal(voiceEnabledFrom(stored), on, String(stored));
  }
});

test('voice scores', () => {
  const cases = [
    [{ name: 'Thomas', lang: 'fr-FR', localService: true }, -Infinity],
    [{ name: 'Plain', lang: 'en-US' }, 0],
    [{ name: 'Plain', lang: 'EN-gb', localService: true }, 45],
    [{ name: 'Ava (Enhanced)', lang: 'en-US' }, 150],
    [{ name: 'Google US English', lang: 'en-US' }, 40],
    [{ name: 'Google English', lang: 'en' }, 0],
    [{ name: 'Microsoft Aria Online (Natural)', lang: 'en-US' }, 35],
    [{ name: 'Microsoft David', lang: 'en-US' }, 0],
    [{ name: 'Samantha', lang: 'en-US', localService: true }, 73],
    [{ name: 'Siri Voice 2', lang: 'en-AU' }, 20],
    [{ name: 'Zarvox', lang: 'en-US', localService: true }, -55],
    [{ name: 'Karen (Premium) compact', lang: 'en-AU' }, 78],
  ];
  for (const [voice, score] of cases) assert.equal(scoreVoiceForNavigation(voice), score, voice.name);
});

test('voice choice: pinned by exact name, else the best English (first on a tie), else the first', () => {
  const fr = { name: 'Thomas', lang: 'fr-FR' };
  const de = { name: 'Anna', lang: 'de-DE' };
  const plainA = { name: 'Alex', lang: 'en-US' };
  const plainB = { name: 'Fred', lang: 'en-US' };
  const best = { name: 'Samantha', lang: 'en-US', localService: true };
  assert.equal(chooseNavigationVoice([fr, plainA, best, plainB]), best);
  assert.equal(chooseNavigationVoice([fr, plainA, plainB]), plainA);
  assert.equal(chooseNavigationVoice([fr, de]), fr);
  assert.equal(chooseNavigationVoice([fr, plainA, best], 'Thomas'), fr);
  assert.equal(chooseNavigationVoice([fr, plainA, best], 'thomas'), best);
  assert.equal(chooseNavigationVoice([]), null);
  assert.equal(chooseNavigationVoice(undefined), null);
});
