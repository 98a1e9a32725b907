// The bridge object of the launcher page. The shell puts this script into
// the top-level document of its view before any of the page's scripts.
// Framed pages never get it, and the shell answers only calls that carry
// the key below, which exists nowhere but in this closure.
(() => {
  'use strict';
  // The shell's module in the web process puts its channel,
  // channel(message, resolve, reject), on this window before any script of
  // the document runs; it is taken away first, so that no other script of
  // the document ever sees it.
  const channel = window.__MORV_CHANNEL__;
  delete window.__MORV_CHANNEL__;
  // Only the launcher page itself: not a frame, not a document of another
  // origin (about:blank, data: and blob: documents included), and not a
  // window that some page opened. WebKit runs top-frame scripts in popups
  // of the view too, so the script must look for itself. Before anything
  // is defined or the key is read, so such a document gets neither.
  if (window !== window.top || window.location.origin !== 'morv://localhost' || window.opener !== null) {
    return;
  }
  const key = __MORV_BRIDGE_KEY__;
  // Answers that the shell read just before this document started, for
  // commands that take no arguments; each serves the first call only. The
  // page's first call waits for no round trip then: an answer from the shell
  // would come only after the first screen has been painted.
  const early = new Map(Object.entries(__MORV_EARLY_ANSWERS__));
  const post = (message) =>
    new Promise((resolve, reject) => {
      if (typeof channel !== 'function') {
        reject('the shell cannot be reached');
        return;
      }
      channel(message, resolve, reject);
    });

  function decode(answer) {
    const reply = JSON.parse(answer);
    if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
    return reply.ok;
  }

  function invoke(cmd, args) {
    const name = String(cmd);
    let message;
    try {
      message = JSON.stringify({ token: key, cmd: name, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    if (early.has(name)) {
      const answer = early.get(name);
      early.delete(name);
      // The shell still gets the call, in its order, and sees it answered.
      post(message).catch(() => {});
      return Promise.resolve(answer).then(decode);
    }
    return post(message).then(decode, (error) => {
      throw error && error.message !== undefined ? error.message : String(error);
    });
  }

  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
