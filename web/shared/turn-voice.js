// When the driver hears a turn, and in which voice. The page owns speech
// synthesis; these rules only say what to speak, so a run can be replayed
// in tests without audio.

export const VOICE_SETTING_KEY = 'quenbrook_voice';
export const VOICE_NAME_KEY = 'quenbrook_voice_name';
export const VOICE_APPROACH_MI = 0.25;
export const VOICE_APPROACH_M = VOICE_APPROACH_MI * 1609.344;
// Closer than this the truck is already at the node: too late to announce.
export const VOICE_APPROACH_MIN_M = 12;
export const VOICE_RATE = 0.97;
export const VOICE_PITCH = 1;

export const voiceEnabledFrom = (stored) => stored === '1';

// Each maneuver is announced when it becomes the next one (not the first of
// a run: nothing has been passed yet) and once more inside the approach
// band. The key and flag follow the maneuvers while voice is off, so turning
// voice on inside the band still gives the approach announcement.
export function createTurnVoice() {
  let key = null;
  let approachSaid = false;
  return {
    get key() {
      return key;
    },
    // → the text to speak after cancelling any speech, or null.
    next({ legIdx, stepIdx, turnText, distMeters, voiceOn }) {
      if (!turnText || !(stepIdx >= 0)) return null;
      const nextKey = `${legIdx}-${stepIdx}`;
      if (nextKey !== key) {
        const passed = key !== null;
        key = nextKey;
        approachSaid = false;
        return voiceOn && passed ? turnText : null;
      }
      if (approachSaid || !voiceOn) return null;
      if (!(distMeters <= VOICE_APPROACH_M && distMeters >= VOICE_APPROACH_MIN_M)) return null;
      approachSaid = true;
      return `In a quarter mile, ${turnText}`;
    },
    reset() {
      key = null;
      approachSaid = false;
    },
  };
}

const EXCELLENT = /enhanced|premium|personal|neural|wavenet/;
const MICROSOFT_NATURAL = /(aria|jenny|guy|sonia|michelle|ryan)/;
const KNOWN_GOOD = /(samantha|aaron|nicky|shelley|flo|tessa|karen|moira|veena)/;
const POOR = /compact|robot|zarvox|bad/;

export function scoreVoiceForNavigation(voice) {
  const lang = String(voice?.lang ?? '').toLowerCase();
  if (!lang.startsWith('en')) return -Infinity;
  const name = String(voice?.name ?? '').toLowerCase();
  let score = 0;
  if (EXCELLENT.test(name)) score += 150;
  if (voice.localService === true) score += 45;
  if (name.includes('google') && /english|en-/.test(lang)) score += 40;
  if (name.includes('microsoft') && MICROSOFT_NATURAL.test(name)) score += 35;
  if (KNOWN_GOOD.test(name)) score += 28;
  if (name.includes('siri')) score += 20;
  if (POOR.test(name)) score -= 100;
  return score;
}

// The pinned voice when the list has it by exact name, else the best
// English one (first on a tie), else the first voice, else null.
export function chooseNavigationVoice(voices, pinnedName = null) {
  if (!Array.isArray(voices) || voices.length === 0) return null;
  if (pinnedName) {
    const pinned = voices.find((v) => v?.name === pinnedName);
    if (pinned) return pinned;
  }
  let best = null;
  let bestScore = -Infinity;
  for (const voice of voices) {
    const score = scoreVoiceForNavigation(voice);
    if (score > bestScore) {
      best = voice;
      bestScore = score;
    }
  }
  return best ?? voices[0];
}
