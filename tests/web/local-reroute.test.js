// Local reroutes against a scripted host: what is asked, what is shown,
// when the ordinary route update must take over, and what a clear restores.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLocalRerouter, localRouteAnswer } from '../../web/shared/local-reroute.js';

const PLANNED = { distance: 9000, geometry: { coordinates: [[15.6, 48.41], [15.61, 48.41]] }, legs: [{ steps: [] }] };
const LINE = { coordinates: [[15.6, 48.4101], [15.605, 48.4101], [15.605, 48.412]] };
const STOPS = [
  { id: 1, lat: 48.412, lon: 15.605, nickname: 'Bakery Gruber' },
  { id: 2, lat: 48.415, lon: 15.61, address: '12, Hauptstraße, Krems' },
  { id: 9, lat: 48.41, lon: 15.6, isHome: true, isReturnHome: true },
];

// answers: command → value, or a function(args) giving one; an Error rejects.
function fakeHost(answers, { inHost = true } = {}) {
  const calls = [];
  const invoke = async (command, args) => {
    calls.push([command, args]);
    const a = typeof answers[command] === 'function' ? answers[command](args) : answers[command];
    if (a instanceof Error) throw a;
    return a;
  };
  return { calls, rerouter: createLocalRerouter({ inHost: () => inHost, invoke }) };
}

const ask = (rerouter, more = {}) =>
  rerouter.attempt({ lat: 48.4101, lon: 15.6, routeNumber: 7, displayList: STOPS, cursor: 1, routeData: PLANNED, ...more });

test('with a graph the engine is asked for the way to the current target, and its answer is shown', async () => {
  const { calls, rerouter } = fakeHost({ has_routing_graph: true, compute_local_route: { route: { distance: 1931.2, duration: 200, geometry: LINE, legs: [] } } });
  const out = await ask(rerouter, { fromBearingDeg: 270, headingDeg: 10 });
  assert.deepEqual(calls, [
    ['has_routing_graph', { routeNumber: 7 }],
    ['compute_local_route', { routeNumber: 7, fromLat: 48.4101, fromLon: 15.6, toLat: 48.415, toLon: 15.61, fromBearingDeg: 270 }],
  ]);
  assert.equal(out.kind, 'rerouted');
  assert.deepEqual(out.routeData, { distance: 1931.2, duration: 200, geometry: LINE, legs: [], _liveRemainingCount: 1 });
  assert.equal(out.infoText, 'Rerouted — 1.2 mi to 12 Hauptstraße');
  assert.equal(rerouter.active, true);
});

test('the bearing hint: the given one, else the last heading, else null; the target clamps to the list', async () => {
  const cases = [
    [{ fromBearingDeg: 0, headingDeg: 10, cursor: 0 }, 0, 48.412, 'Bakery Gruber'],
    [{ headingDeg: 10, cursor: 2 }, 10, 48.41, 'Home'],
    [{ cursor: 8 }, null, 48.41, 'Home'],
  ];
  for (const [more, hint, toLat, label] of cases) {
    const { calls, rerouter } = fakeHost({ has_routing_graph: true, compute_local_route: { route: { distance: 0, geometry: LINE } } });
    const out = await ask(rerouter, more);
    assert.equal(calls[1][1].fromBearingDeg, hint, JSON.stringify(more));
    assert.equal(calls[1][1].toLat, toLat, JSON.stringify(more));
    assert.equal(out.infoText, `Rerouted — 0.0 mi to ${label}`);
  }
});

test('an answer in flat members is assembled into the route shape', () => {
  assert.deepEqual(localRouteAnswer({ distance_m: 500, duration_s: 60, geometry: LINE }), { distance: 500, duration: 60, geometry: LINE, legs: [] });
  assert.equal(localRouteAnswer(null), null);
});

test('the ordinary route update takes over whenever the engine cannot help', async () => {
  const refused = new Error('no route found');
  const cases = [
    ['outside the host', {}, { inHost: false }, {}, 0],
    ['no route number', {}, {}, { routeNumber: null }, 0],
    ['no graph', { has_routing_graph: false }, {}, {}, 1],
    ['graph question rejected', { has_routing_graph: new Error('lock failure') }, {}, {}, 1],
    ['no target', { has_routing_graph: true }, {}, { displayList: [] }, 1],
    ['engine rejects', { has_routing_graph: true, compute_local_route: refused }, {}, {}, 2],
  ];
  for (const [what, answers, hostOpts, more, callCount] of cases) {
    const { calls, rerouter } = fakeHost(answers, hostOpts);
    const out = await ask(rerouter, more);
    assert.equal(out.kind, 'fallback', what);
    assert.equal(calls.length, callCount, what);
    assert.equal(rerouter.active, false, what);
    assert.equal(rerouter.rerouting, false, what);
  }
  const { rerouter } = fakeHost({ has_routing_graph: true, compute_local_route: refused });
  assert.equal((await ask(rerouter)).error, refused);
});

test('an answer of one point changes nothing', async () => {
  const { rerouter } = fakeHost({ has_routing_graph: true, compute_local_route: { route: { distance: 0, geometry: { coordinates: [[15.6, 48.41]] } } } });
  assert.deepEqual(await ask(rerouter), { kind: 'unchanged' });
  assert.equal(rerouter.active, false);
  assert.deepEqual(rerouter.clear(PLANNED), { routeData: PLANNED, restored: false });
});

test('a second attempt while one is in flight returns at once without asking the host', async () => {
  let release;
  const { calls, rerouter } = fakeHost({
    has_routing_graph: () => new Promise((resolve) => { release = resolve; }),
    compute_local_route: { route: { distance: 10, geometry: LINE } },
  });
  const first = ask(rerouter);
  assert.equal(rerouter.rerouting, true);
  assert.deepEqual(await ask(rerouter), { kind: 'busy' });
  assert.equal(calls.length, 1);
  release(true);
  assert.equal((await first).kind, 'rerouted');
  assert.equal(rerouter.rerouting, false);
});

test('two local reroutes, then a clear, restore the planned answer from before the first', async () => {
  const { rerouter } = fakeHost({ has_routing_graph: true, compute_local_route: { route: { distance: 10, geometry: LINE } } });
  const first = await ask(rerouter);
  const second = await ask(rerouter, { routeData: first.routeData });
  assert.equal(second.kind, 'rerouted');
  assert.deepEqual(rerouter.clear(second.routeData), { routeData: PLANNED, restored: true });
  assert.equal(rerouter.active, false);
  assert.deepEqual(rerouter.clear(second.routeData), { routeData: second.routeData, restored: false });
});
