#include "shell/page_api.h"

namespace penmoor::shell {

// window.__PENMOOR__ = { invoke(cmd, args?) -> Promise, listen(event, fn) -> unlisten,
//                        invokeIn(form, cmd, args?) -> Promise }
//
// Events are never lost: the native side holds them until this script has
// told it the page API exists (the "ready" message below); here, an event
// that arrives before any listener of its name waits in a per-name queue
// (bounded, oldest dropped) and goes to the first listener that registers.
// Later listeners only see later events, as with any event emitter.
//
// A large answer comes as a ticket instead of its text (see
// shell/answer_store.h): its pieces are fetched at once from the app's own
// scheme, each a run of frames, a frame a JSON text ended by the byte 0xFF;
// the parts of an array are parsed as they arrive and joined, in order,
// into the one array that was sent. Either way invoke resolves with the
// parsed value.
//
// invokeIn asks for the answer in another form (read_tree's "tree-columns",
// see db/tree_columns.h) and resolves with {form, pieces}: the form, and
// the addresses of its pieces, which the caller fetches (once each) and
// joins, byte for byte, in order; nothing of it is read here. A command
// without that form answers as invoke does: {form: "json", value}.
const char* const kPageApiScript = R"JS((() => {
  'use strict';
  if (window.__PENMOOR__) return;
  const handlers = window.webkit.messageHandlers;
  const listeners = new Map();
  const waiting = new Map();
  const MAX_WAITING = 256;
  const ANSWERS = 'app://localhost/__penmoor__/answer/';
  const call = (fn, payload) => {
    try { fn(payload); } catch (e) { console.error(e); }
  };
  // The page stays responsive while a large answer arrives: after about a
  // frame's worth of parsing the reader lets other tasks run.
  const later = () => new Promise((resolve) => setTimeout(resolve, 0));
  const fetchPiece = async (cmd, url) => {
    const response = await fetch(url, { cache: 'no-store' });
    if (!response.ok || !response.body) {
      throw new Error('the answer of ' + cmd + ' is no longer available');
    }
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    const values = [];
    let text = '';
    let slice = performance.now();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      let start = 0;
      for (;;) {
        const end = value.indexOf(0xff, start);
        if (end < 0) {
          text += decoder.decode(value.subarray(start), { stream: true });
          break;
        }
        text += decoder.decode(value.subarray(start, end));
        values.push(JSON.parse(text));
        text = '';
        start = end + 1;
        if (performance.now() - slice > 8) {
          await later();
          slice = performance.now();
        }
      }
    }
    if (text !== '') throw new Error('the answer of ' + cmd + ' arrived incomplete');
    return values;
  };
  const fetchAnswer = async (cmd, ticket) => {
    const base = ANSWERS + ticket.answer + '/';
    const pieces = [];
    for (let i = 0; i < ticket.pieces; ++i) pieces.push(fetchPiece(cmd, base + i));
    const values = [];
    for (const piece of await Promise.all(pieces)) for (const v of piece) values.push(v);
    if (!ticket.parts) {
      if (values.length !== 1) throw new Error('the answer of ' + cmd + ' arrived incomplete');
      return values[0];
    }
    const all = [];
    for (const part of values) for (const item of part) all.push(item);
    return all;
  };
  const post = (message) => {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
    return handlers.penmoor.postMessage(text);
  };
  const answerOf = (cmd, reply) =>
    typeof reply === 'string' ? JSON.parse(reply) : fetchAnswer(cmd, reply);
  const api = {
    invoke(cmd, args) {
      return post({ cmd, args: args === undefined ? {} : args }).then((reply) => answerOf(cmd, reply));
    },
    invokeIn(form, cmd, args) {
      return post({ cmd, args: args === undefined ? {} : args, form: String(form) }).then(
        async (reply) => {
          if (typeof reply === 'object' && reply !== null && reply.form === String(form)) {
            const pieces = [];
            for (let i = 0; i < reply.pieces; ++i) pieces.push(ANSWERS + reply.answer + '/' + i);
            return { form: reply.form, pieces };
          }
          return { form: 'json', value: await answerOf(cmd, reply) };
        });
    },
    listen(event, handler) {
      const name = String(event);
      if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function');
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      const queued = waiting.get(name);
      if (queued) {
        waiting.delete(name);
        // Delivered after listen() returns, so the caller holds its unlisten first.
        setTimeout(() => { for (const p of queued) call(entry, p); }, 0);
      }
      return () => { set.delete(entry); };
    },
  };
  Object.defineProperty(api, '__emit', {
    value(event, payload) {
      const set = listeners.get(event);
      if (set && set.size > 0) {
        for (const fn of Array.from(set)) call(fn, payload);
        return;
      }
      let queued = waiting.get(event);
      if (!queued) waiting.set(event, (queued = []));
      queued.push(payload);
      if (queued.length > MAX_WAITING) queued.shift();
    },
  });
  Object.defineProperty(window, '__PENMOOR__', { value: Object.freeze(api), enumerable: false });
  handlers.penmoorReady.postMessage('');
})();)JS";

// A primary-button click without Meta or Alt, on a link that targets
// "_blank" or with Ctrl or Shift held, to another origin over http(s),
// mailto or tel, goes to the opener. Listening on window (bubbling) lets the
// page's own handlers go first; a click they took (default prevented) is
// theirs.
const char* const kOpenerLinkScript = R"JS((() => {
  'use strict';
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const start = e.target instanceof Element ? e.target : e.target && e.target.parentElement;
    const link = start && start.closest('a[href], area[href]');
    if (!link) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch (_) { return; }
    if (url.origin === window.location.origin || !SCHEMES.includes(url.protocol)) return;
    e.preventDefault();
    window.__PENMOOR__.invoke('plugin:opener|open_url', { url: url.href })
      .catch((err) => console.error('[opener]', err instanceof Error ? err.message : err));
  });
})();)JS";

}  // namespace penmoor::shell
