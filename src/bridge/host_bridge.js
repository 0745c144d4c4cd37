// Injected at document start into the top frame of every page of the
// private origin, before any page script: the pages' only way to reach
// native code. Every message carries this run's secret; the host refuses
// messages without it, so frames of other origins that can see the message
// handler still reach nothing.
(() => {
  'use strict';
  if (window.hostBridge) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.quenbrook;
  if (!port) return;
  const secret = '@PAGE_SECRET@';

  const listeners = new Map(); // event name -> Map(listener id -> handler)
  const channels = new Map(); // channel id -> Channel
  let nextId = 1;

  class Channel {
    constructor() {
      this.id = nextId++;
      this.onmessage = () => {};
      channels.set(this.id, this);
    }
    toJSON() {
      return { __channel: this.id };
    }
  }

  async function invoke(cmd, args) {
    let message;
    try {
      message = JSON.stringify({ cmd, args: args === undefined ? null : args });
    } catch (e) {
      throw `bridge: the arguments of ${cmd} cannot be sent (${e && e.message})`;
    }
    const answer = JSON.parse(await port.postMessage({ secret, message }));
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  function listen(event, handler) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      const set = listeners.get(event);
      if (set) set.delete(id);
    });
  }

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set.values()]) {
      try {
        handler({ event, payload });
      } catch (e) {
        console.error(`[hostBridge] listener of ${event} failed:`, e);
      }
    }
  }

  function deliverChannel(id, message) {
    const channel = channels.get(id);
    if (!channel) return;
    try {
      channel.onmessage(message);
    } catch (e) {
      console.error('[hostBridge] channel handler failed:', e);
    }
  }

  Object.defineProperty(window, 'hostBridge', {
    value: Object.freeze({
      core: Object.freeze({ invoke, Channel }),
      event: Object.freeze({ listen }),
      __deliver: deliver,
      __deliverChannel: deliverChannel,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
