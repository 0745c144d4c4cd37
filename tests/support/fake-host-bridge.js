// A stand-in for the desktop host's bridge object, for browser tests of the
// pages' host features. Install it with `page.addInitScript(fakeHostBridge,
// options)`; the test steers it through `window.__fakeHost`:
//   answers[cmd]      what `invoke(cmd)` resolves with (or { error: text })
//   hold[cmd] = true  the next calls of cmd wait until release(cmd)
//   calls             every invoke as { cmd, args }
//   channels          every Channel made, newest last
//   settle(cmd, value | { error })  ends the oldest open call of cmd
// options.noChannel leaves `core.Channel` out.
export function fakeHostBridge(options = {}) {
  const host = {
    answers: { ...(options.answers || {}) },
    hold: { ...(options.hold || {}) },
    calls: [],
    channels: [],
    open: {},
    settle(cmd, outcome) {
      const call = (host.open[cmd] || []).shift();
      if (!call) throw new Error(`no open call of ${cmd}`);
      if (outcome && typeof outcome === 'object' && 'error' in outcome) call.reject(outcome.error);
      else call.resolve(outcome);
    },
  };
  class Channel {
    constructor() {
      this.onmessage = () => {};
      host.channels.push(this);
    }
  }
  function invoke(cmd, args) {
    host.calls.push({ cmd, args });
    if (host.hold[cmd]) {
      return new Promise((resolve, reject) => (host.open[cmd] ||= []).push({ resolve, reject }));
    }
    const answer = host.answers[cmd];
    if (answer && typeof answer === 'object' && 'error' in answer) return Promise.reject(answer.error);
    return Promise.resolve(answer === undefined ? null : answer);
  }
  const core = options.noChannel ? { invoke } : { invoke, Channel };
  window.__fakeHost = host;
  window.hostBridge = { core, event: { listen: () => Promise.resolve(() => {}) } };
}
