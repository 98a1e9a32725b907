#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "shortcuts.h"
#include "user_style_sheet.h"

namespace morv {

// The workspace shortcut that a key event of a window stands for, if any.
std::optional<Shortcut> shortcut_of(const GdkEventKey* event);

// The workspace's keyboard shortcuts, handed to the launcher page, which
// acts only while the workspace is shown. The keys that move between tabs
// are caught on the window before the web view sees them, so they work
// whatever has the focus and no page hears of them; F11 turns full screen
// on and off there too. The others (find, print, reload, zoom, back and
// forward) go to the focused page first: the engine hands a key that the
// page did not take back to the window, and only then does the launcher act.
//
// The zoom keys zoom the pages of the view; the launcher page's own parts
// (the tab bar, the cards, the notices) are scaled back so that they keep
// their size. The level is kept in `zoom_file` for the next start, and a
// file that cannot be read or makes no sense starts at the default level.
class WindowShortcuts {
 public:
  WindowShortcuts(GtkWindow* window, WebKitWebView* view, std::string zoom_file);
  ~WindowShortcuts();
  WindowShortcuts(const WindowShortcuts&) = delete;
  WindowShortcuts& operator=(const WindowShortcuts&) = delete;

  // Takes the find keys ("find", "find-next", "find-previous") that the
  // page lets through.
  void set_find_handler(std::function<void(const std::string&)> handler) { find_ = std::move(handler); }
  // Told when the print key is pressed, before the launcher page hears of it.
  void set_print_handler(std::function<void()> handler) { print_ = std::move(handler); }

 private:
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_key_left_to_window(GtkWidget*, GdkEventKey* event, gpointer self);
  void hand_to_page(const Shortcut& shortcut);
  void zoom(const std::string& action);
  void show_zoom(double level);

  GtkWindow* window_;
  WebKitWebView* view_;
  std::string zoom_file_;
  std::function<void(const std::string&)> find_;
  std::function<void()> print_;
  // Scales the launcher page back to its own size at the view's zoom.
  UserStyleSheetPtr launcher_scale_;
  // Tells late page answers whether this object is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SignalConnection key_signal_, left_key_signal_;
};

}  // namespace morv
