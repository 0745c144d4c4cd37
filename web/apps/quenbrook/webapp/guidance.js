// Guidance during a run: the directions bar and spoken turns, the
// off-route and wrong-way checks, and the local reroute through the host's
// offline engine with the planned answer kept aside.
import { createOffRouteMonitor } from '../../../shared/off-route.js';
import { createLocalRerouter } from '../../../shared/local-reroute.js';
import { directionsView, idleDirectionsView } from '../../../shared/directions-bar.js';
import { chooseNavigationVoice, createTurnVoice, VOICE_NAME_KEY, VOICE_PITCH, VOICE_RATE, VOICE_SETTING_KEY, voiceEnabledFrom } from '../../../shared/turn-voice.js';
import { currentLegIndexForRoute } from '../../../shared/leg-progress.js';
import { IS_CAPTURE, legTracker, state, $ } from './state.js';
import { updateRouteSegments } from './route.js';

const monitor = createOffRouteMonitor();
const rerouter = createLocalRerouter({
  inHost: () => Boolean(window.hostBridge?.core?.invoke),
  invoke: (command, args) => window.hostBridge.core.invoke(command, args),
});
const turnVoice = createTurnVoice();
const speech = () => window.speechSynthesis ?? null;
let voiceEnabled = false;
let navigationVoice = null;
let lastSpeedMps = null;
// The route update of the run (stored answer, route service or fallback
// line); until one is registered an off-route position keeps the lines.
let routeUpdate = null;
export const setRouteUpdate = (fn) => {
  routeUpdate = fn;
};

function readStored(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function refreshNavigationVoice() {
  try {
    navigationVoice = chooseNavigationVoice(speech()?.getVoices?.() ?? [], readStored(VOICE_NAME_KEY));
  } catch {
    navigationVoice = null;
  }
}

export function configureNavigationUtterance(utter) {
  if (!navigationVoice) refreshNavigationVoice();
  utter.rate = VOICE_RATE;
  utter.pitch = VOICE_PITCH;
  if (navigationVoice) utter.voice = navigationVoice;
  return utter;
}

function speak(text) {
  const synth = speech();
  if (!synth || typeof SpeechSynthesisUtterance !== 'function') return;
  synth.cancel();
  synth.speak(configureNavigationUtterance(new SpeechSynthesisUtterance(text)));
}

export function maybeSpeakTurnVoice(legIdx, stepIdx, turnText, distMeters) {
  if (!speech()) return;
  const say = turnVoice.next({ legIdx, stepIdx, turnText, distMeters, voiceOn: voiceEnabled });
  if (say) speak(say);
}

export function _resetTurnVoiceState() {
  turnVoice.reset();
  speech()?.cancel();
}

function paintBar(view) {
  $('directions-icon').textContent = view.icon;
  const text = $('directions-text');
  if (view.distanceText) {
    const dist = document.createElement('span');
    dist.className = 'directions-inline-dist';
    dist.textContent = view.distanceText;
    text.replaceChildren('In ', dist, `, ${view.text}`);
  } else text.textContent = view.text;
  $('directions-then').textContent = view.then;
  $('directions-eta').textContent = view.eta;
  $('directions-nextstop').textContent = view.nextStop;
  $('directions-bar').hidden = false;
}

export function showDefaultNavPanel() {
  paintBar(idleDirectionsView(state.waypoints));
  for (const [id, text] of [['nav-speed', '-- mph'], ['nav-heading', '--°'], ['nav-gps', 'GPS --'], ['nav-weather', '--']]) {
    if (!$(id).textContent) $(id).textContent = text;
  }
}

const legIndex = () =>
  currentLegIndexForRoute({
    legCount: state.routeData?.legs?.length ?? 0,
    displayListLength: state.displayList.length,
    routeStarted: state.routeStarted,
    cursor: state.currentStopIndex,
  });

export function updateDirections() {
  const legs = state.routeData?.legs;
  const at = state.userLatLng;
  if (!Array.isArray(legs) || legs.length === 0 || !state.routeStarted || !at) return showDefaultNavPanel();
  const index = legIndex();
  const view = directionsView({ leg: legs[index], lat: at[0], lon: at[1], speedMps: lastSpeedMps, stopRecords: state.waypoints, cursor: state.currentStopIndex });
  if (!view) return showDefaultNavPanel();
  paintBar(view);
  maybeSpeakTurnVoice(index, view.stepIndex, view.text, view.distance);
}

function runRouteUpdate() {
  if (routeUpdate) routeUpdate();
}

// Ends a local reroute: the planned answer comes back when one was kept.
export function _clearLocalReroute() {
  const { routeData, restored } = rerouter.clear(state.routeData);
  state.routeData = routeData;
  if (restored) {
    legTracker.resetLegProgress();
    updateRouteSegments();
  }
}

// fromRouteUpdate: the route update asked, and runs its own fallback.
export async function _attemptLocalReroute(lat, lon, { fromBearingDeg = null, fromRouteUpdate = false } = {}) {
  const out = await rerouter.attempt({
    lat,
    lon,
    fromBearingDeg,
    headingDeg: state.heading,
    routeNumber: state.activeRouteNumber,
    displayList: state.displayList,
    cursor: state.currentStopIndex,
    routeData: state.routeData,
  });
  if (out.kind === 'rerouted') {
    state.routeData = out.routeData;
    legTracker.resetLegProgress();
    updateRouteSegments();
    updateDirections();
    $('route-info').textContent = out.infoText;
    $('route-info').dataset.showsRoute = 'true';
    // For field support and tests: what was asked and what the engine drew.
    window.__quenbrookLastReroute = { from: [lat, lon], bearing: out.bearing, distance: out.routeData.distance, points: out.routeData.geometry.coordinates.length };
  } else if (out.kind === 'fallback') {
    if (out.error) console.warn('Local reroute failed, falling back:', out.error?.message ?? out.error);
    _clearLocalReroute();
    if (!fromRouteUpdate) runRouteUpdate();
  }
  return out;
}

export function checkOffRoute(lat, lon) {
  if (!state.routeStarted) return;
  const decision = monitor.check({
    lat,
    lon,
    nowMs: Date.now(),
    routeData: state.routeData,
    headingDeg: state.heading,
    speedMps: lastSpeedMps,
    localRerouteActive: rerouter.active,
    rerouting: rerouter.rerouting,
  });
  if (decision.kind === 'update') runRouteUpdate();
  else if (decision.kind === 'reroute') {
    console.log(decision.message);
    _attemptLocalReroute(lat, lon, { fromBearingDeg: decision.fromBearingDeg });
  }
}

// Every accepted position of a run, after the line and the readouts.
export function onGuidedPosition(lat, lon, speedMps) {
  lastSpeedMps = Number.isFinite(speedMps) ? speedMps : null;
  if (!state.routeStarted) return;
  updateDirections();
  if (!IS_CAPTURE) checkOffRoute(lat, lon);
}

function paintVoiceButton() {
  const button = $('voice-toggle');
  button.textContent = voiceEnabled ? 'VOICE' : 'MUTE';
  button.classList.toggle('voice-active', voiceEnabled);
}

export function initGuidance() {
  voiceEnabled = voiceEnabledFrom(readStored(VOICE_SETTING_KEY));
  paintVoiceButton();
  $('voice-toggle').addEventListener('click', (event) => {
    event.stopPropagation();
    voiceEnabled = !voiceEnabled;
    try {
      localStorage.setItem(VOICE_SETTING_KEY, voiceEnabled ? '1' : '0');
    } catch {
      // the setting lasts for this page only
    }
    paintVoiceButton();
    if (!voiceEnabled) speech()?.cancel();
  });
  refreshNavigationVoice();
  speech()?.addEventListener?.('voiceschanged', refreshNavigationVoice);
  showDefaultNavPanel();
}
