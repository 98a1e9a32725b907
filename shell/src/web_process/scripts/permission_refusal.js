// Answers as the engine does when it refuses: the error callback with
// PERMISSION_DENIED, a later turn; a rejected promise with NotAllowedError.
(() => {
  'use strict';
  const later = setTimeout;
  const define = Object.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  const make = Object.setPrototypeOf;
  const freeze = Object.freeze;
  const Failure = TypeError;
  const Refusal = DOMException;
  const refused = Promise.reject.bind(Promise);
  const positionError = typeof GeolocationPositionError === 'function' ? GeolocationPositionError.prototype : null;
  let watches = 0;
  const replace = (target, name, method) => {
    const own = target && describe(target, name);
    if (!own || typeof own.value !== 'function') return;
    define(target, name, { __proto__: null, value: method, writable: own.writable, enumerable: own.enumerable,
                           configurable: own.configurable });
  };
  const deny = (success, error) => {
    if (typeof success !== 'function') throw new Failure('Argument 1 must be a function');
    if (typeof error !== 'function') return;
    const answer = freeze(make({ code: 1, message: 'User denied Geolocation' }, positionError));
    later(() => error(answer));
  };
  const geolocation = {
    getCurrentPosition(success, error) { deny(success, error); },
    watchPosition(success, error) { deny(success, error); return ++watches; },
  };
  const media = {
    getUserMedia(constraints) {
      if (!constraints || (!constraints.audio && !constraints.video)) {
        return refused(new Failure('Type error'));
      }
      return refused(new Refusal('The request is not allowed by the user agent or the platform in the current ' +
                                 'context, possibly because the user denied permission.', 'NotAllowedError'));
    },
  };
  if (typeof Geolocation === 'function') {
    replace(Geolocation.prototype, 'getCurrentPosition', geolocation.getCurrentPosition);
    replace(Geolocation.prototype, 'watchPosition', geolocation.watchPosition);
  }
  if (typeof MediaDevices === 'function') replace(MediaDevices.prototype, 'getUserMedia', media.getUserMedia);
})()
