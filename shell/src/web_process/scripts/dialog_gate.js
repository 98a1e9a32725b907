// Takes the native `ask(kind)` and `acted()` and puts the gated dialogs on
// the window. Run when the document's window is new, before its scripts.
(ask, acted) => {
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const listen = EventTarget.prototype.addEventListener;
  const repeated = Object.getOwnPropertyDescriptor(KeyboardEvent.prototype, 'repeat').get;
  const trusted = (event) => event.isTrusted === true;
  const Refusal = DOMException;
  const toText = String;
  const win = globalThis;
  for (const kind of ['alert', 'confirm', 'prompt', 'print']) {
    const original = win[kind];
    if (typeof original !== 'function') continue;
    // The page's texts are taken first: turning them into text can run the
    // page's own code, which must not run while a dialog is being let through.
    const gated = { [kind](...args) {
      const text = (value) => (value === undefined ? value : toText(value));
      const texts = args.length > 1 ? [text(args[0]), text(args[1])] : args.length > 0 ? [text(args[0])] : [];
      if (!ask(kind)) throw new Refusal('This page waits for the user before it shows another dialog.', 'NotAllowedError');
      try { return apply(original, win, texts); } finally { ask(''); }
    } }[kind];
    define(win, kind, { value: gated, writable: true, enumerable: true, configurable: true });
  }
  apply(listen, win, ['pointerdown', (event) => { if (trusted(event)) acted(); }, true]);
  apply(listen, win, ['keydown', (event) => {
    if (trusted(event) && !apply(repeated, event, [])) acted();
  }, true]);
}
