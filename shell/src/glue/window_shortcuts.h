#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "shortcuts.h"

namespace morv {

// The workspace shortcut that a key event of a window stands for, if any.
std::optional<Shortcut> shortcut_of(const GdkEventKey* event);

// The workspace's keyboard shortcuts. They are caught on the window before
// the web view sees the key, so they work while a framed page has the
// focus, and handed to the launcher page, which acts only while the
// workspace is shown. The zoom keys zoom the whole view; the level is kept
// in `zoom_file` for the next start, and a file that cannot be read or
// makes no sense starts at the default level.
class WindowShortcuts {
 public:
  WindowShortcuts(GtkWindow* window, WebKitWebView* view, std::string zoom_file);
  WindowShortcuts(const WindowShortcuts&) = delete;
  WindowShortcuts& operator=(const WindowShortcuts&) = delete;

  // Takes the find keys ("find", "find-next", "find-previous") that the
  // page lets through.
  void set_find_handler(std::function<void(const std::string&)> handler) { find_ = std::move(handler); }
  // Told when the print key is pressed, before the page hears of it.
  void set_print_handler(std::function<void()> handler) { print_ = std::move(handler); }

 private:
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);

  WebKitWebView* view_;
  std::string zoom_file_;
  std::function<void(const std::string&)> find_;
  std::function<void()> print_;
  SignalConnection key_signal_;
};

}  // namespace morv
