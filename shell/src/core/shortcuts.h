#pragma once

#include <optional>
#include <string>

namespace morv {

// A key press as the window received it: the X keysym and the modifiers.
struct KeyPress {
  unsigned keyval = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
};

// What a workspace shortcut asks for. `tab` is the 1-based tab of
// "select"; 0 means the last tab.
struct Shortcut {
  // new, close, next, previous, select, reload, back, forward, zoom-in,
  // zoom-out, zoom-reset, find, find-next, find-previous, print, fullscreen
  std::string action;
  int tab = 0;
};

std::optional<Shortcut> match_shortcut(const KeyPress& key);

// Whether the page hears of the key first and the launcher acts only when
// the page left it alone, as in a browser: find, print, reload and zoom.
// The keys that move between tabs and full screen are always the
// launcher's, and no page sees them; so are back and forward, since the
// engine takes Alt+Left and Alt+Right of any page as arrow keys that scroll
// it, and never leaves them to the window.
bool page_goes_first(const Shortcut& shortcut);

// The keys of the find bar's text field: "find-next" (Enter),
// "find-previous" (Shift+Enter), "find-close" (Escape).
std::optional<std::string> match_find_key(const KeyPress& key);

}  // namespace morv
