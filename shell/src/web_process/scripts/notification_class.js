// Takes the native `send(kind, number, title, body, tag)` and returns
// `[Notification, deliver(number, kind)]`: the shell's class, and how the
// shell fires "click" or "close" on one of them. Run when the document's
// window is new, before its scripts.
(send) => {
  const apply = Reflect.apply;
  const toText = String;
  const Base = EventTarget;
  const EventType = Event;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const resolved = Promise.resolve.bind(Promise);
  const later = queueMicrotask;
  const live = new Map();
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const kinds = ['click', 'show', 'close', 'error'];
  let next = 0;
  class Notification extends Base {
    #title; #body; #tag; #data; #icon; #lang; #dir; #number; #handlers = { __proto__: null };
    constructor(title, options) {
      super();
      if (arguments.length === 0) throw new TypeError('Not enough arguments');
      const given = options === undefined || options === null ? {} : options;
      this.#title = toText(title);
      this.#body = given.body === undefined ? '' : toText(given.body);
      this.#tag = given.tag === undefined ? '' : toText(given.tag);
      this.#icon = given.icon === undefined ? '' : toText(given.icon);
      this.#lang = given.lang === undefined ? '' : toText(given.lang);
      this.#dir = given.dir === undefined ? 'auto' : toText(given.dir);
      this.#data = given.data === undefined ? null : given.data;
      this.#number = ++next;
      for (const kind of kinds) {
        apply(listen, this, [kind, (event) => {
          const handler = this.#handlers[kind];
          if (typeof handler === 'function') apply(handler, this, [event]);
        }]);
      }
      apply(mapSet, live, [this.#number, this]);
      send('show', this.#number, this.#title, this.#body, this.#tag);
      later(() => apply(dispatch, this, [new EventType('show')]));
    }
    get title() { return this.#title; }
    get body() { return this.#body; }
    get tag() { return this.#tag; }
    get data() { return this.#data; }
    get icon() { return this.#icon; }
    get lang() { return this.#lang; }
    get dir() { return this.#dir; }
    get silent() { return null; }
    get requireInteraction() { return false; }
    get onclick() { return this.#handlers.click || null; }
    set onclick(handler) { this.#handlers.click = handler; }
    get onshow() { return this.#handlers.show || null; }
    set onshow(handler) { this.#handlers.show = handler; }
    get onclose() { return this.#handlers.close || null; }
    set onclose(handler) { this.#handlers.close = handler; }
    get onerror() { return this.#handlers.error || null; }
    set onerror(handler) { this.#handlers.error = handler; }
    close() {
      if (!apply(mapDelete, live, [this.#number])) return;
      send('close', this.#number, '', '', '');
      apply(dispatch, this, [new EventType('close')]);
    }
    static get permission() { return 'granted'; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      if (typeof callback === 'function') later(() => callback('granted'));
      return resolved('granted');
    }
  }
  // An instance leads to EventTarget, not to the class.
  delete Notification.prototype.constructor;
  return [Notification, (number, kind) => {
    const made = apply(mapGet, live, [number]);
    if (!made) return;
    if (kind === 'close') apply(mapDelete, live, [number]);
    apply(dispatch, made, [new EventType(kind)]);
  }];
}
