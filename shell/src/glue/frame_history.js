// Reload and history for the launcher's tab frames. A frame of another
// origin cannot be reloaded by its parent, and history.back() there moves
// the joint history of all frames, so the shell puts this script into every
// tab frame, in the shell's script world, which the framed page cannot see.
// It tells the launcher page which address the frame shows, and reloads the
// frame when the launcher page asks; nothing else can ask it. (Steps in the
// tab's history the launcher page takes itself, through the frame's
// location, so that no page learns another step's address.)
(() => {
  'use strict';
  const launcherOrigin = 'morv://localhost';
  // Only the launcher's own tab frames: direct children of the top document
  // of the app-private origin.
  if (window === window.top || window.parent !== window.top) return;
  const ancestors = location.ancestorOrigins;
  if (!ancestors || ancestors.length !== 1 || ancestors[0] !== launcherOrigin) return;

  const kind = 'MORV_FRAME_HISTORY';
  window.addEventListener('message', (event) => {
    if (event.origin !== launcherOrigin || event.source !== window.parent) return;
    const data = event.data;
    if (data === null || typeof data !== 'object' || data.type !== kind) return;
    if (data.action === 'reload') location.reload();
  });

  // To the parent checked above. (A target origin of "morv://localhost"
  // would not match: the engine does not compare origins of its own
  // scheme that way.)
  window.parent.postMessage({ type: kind, url: location.href }, '*');
})();
