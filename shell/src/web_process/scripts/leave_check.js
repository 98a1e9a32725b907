// The check runs in a script world of its own, whose globals and
// prototypes no page can reach or change; the page's handlers, in the
// page's own world, get an event of the engine's own kind, for which a
// returned text counts as the page's leave-page text. They asked for the
// question by the engine's rules when one cancelled the event or gave it a
// text. A handler that the time limit stops asks nothing.
(() => {
  const event = document.createEvent('BeforeUnloadEvent');
  event.initEvent('beforeunload', false, true);
  window.dispatchEvent(event);
  return event.defaultPrevented || event.returnValue !== '';
})()
