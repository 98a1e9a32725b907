// Reload and history for the launcher's tab frames. A frame of another
// origin cannot be reloaded by its parent, and history.back() there moves
// the joint history of all frames, so the shell puts this script into every
// tab frame, in a script world of its own that the framed page cannot see.
// It tells the launcher page which address the frame shows, and reloads or
// opens an address in the frame when the launcher page asks; nothing else
// can ask it.
(() => {
  'use strict';
  const launcherOrigin = 'morv://localhost';
  // Only the launcher's own tab frames: direct children of the top document
  // of the app-private origin.
  if (window === window.top || window.parent !== window.top) return;
  const ancestors = location.ancestorOrigins;
  if (!ancestors || ancestors.length !== 1 || ancestors[0] !== launcherOrigin) return;

  const kind = 'MORV_FRAME_HISTORY';
  const isWebUrl = (text) => {
    try {
      const protocol = new URL(text).protocol;
      return protocol === 'http:' || protocol === 'https:';
    } catch (error) {
      return false;
    }
  };

  window.addEventListener('message', (event) => {
    if (event.origin !== launcherOrigin || event.source !== window.parent) return;
    const data = event.data;
    if (data === null || typeof data !== 'object' || data.type !== kind) return;
    if (data.action === 'reload') {
      location.reload();
    } else if (data.action === 'go' && typeof data.url === 'string' && isWebUrl(data.url)) {
      // A step in the tab's own history: no new entry in the joint one, and
      // a form's answer is fetched again by GET, never posted again.
      location.replace(data.url);
    }
  });

  // To the parent checked above. (A target origin of "morv://localhost"
  // would not match: the engine does not compare origins of its own
  // scheme that way.)
  window.parent.postMessage({ type: kind, url: location.href }, '*');
})();
