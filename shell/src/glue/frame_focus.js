// Keeps a framed page's focused element while its tab is hidden. When the
// launcher gives another tab the keyboard focus, the engine takes the
// focused element away from this document; when this window gets the focus
// back, the element it had gets it again, as a browser tab does.
//
// It runs in the shell's script world: the page neither sees nor reaches
// it, and it neither sends nor accepts any message.
(() => {
  'use strict';
  if (window === window.top) {
    return;
  }
  let remembered = null;
  const isEmpty = (element) => !element || element === document.body || element === document.documentElement;

  document.addEventListener('focusin', (event) => {
    remembered = event.target;
  }, true);
  document.addEventListener('focusout', () => {
    // Whether the focus moved inside this page or left its window is
    // known only once the move is over: a click on nothing in the page
    // forgets the element, a move to another window keeps it.
    setTimeout(() => {
      if (document.hasFocus() && isEmpty(document.activeElement)) {
        remembered = null;
      }
    }, 0);
  }, true);
  window.addEventListener('focus', () => {
    if (remembered && remembered.isConnected && isEmpty(document.activeElement)) {
      remembered.focus({ preventScroll: true });
    }
  });
})();
