#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "navigation.h"

namespace morv {

// The windows that pages open with window.open(), and the context menu's
// "Open Link in New Window":
// - asked for with window features that make it a popup (a size or a
//   position, or a bar turned off), as pickers and sign-in flows do, the
//   page gets a real popup window: transient for the main window, titled by
//   its page, sized as asked within the screen, closed by window.close();
//   its page keeps `window.opener`; Ctrl+P prints its page. It shows web
//   pages only, never a document of the app-private origin, and has no
//   bridge;
// - asked for without such features, the request follows the rules of
//   links for a new window (`Navigation::open_new_window`), with the
//   Referer of the page's request, and the view made for it goes without
//   loading anything;
// - asked for blank without such features (window.open('', '_blank'),
//   sent somewhere later by its page), the view is never shown: its first
//   navigation away from its empty document follows those rules in its
//   place, and then it goes, so the page's handle reads as closed. One
//   that is not sent anywhere goes unseen after a while, or when its page
//   closes it. Nothing loads in it, and it has no bridge.
// Inside a popup, links stay in it (a sign-in may leave for another site
// and come back), links for a new window follow those rules too, and
// window.open() from its page is handled as above. Popups go with the main
// window. Without a user's action the engine blocks window.open() itself.
class PopupWindows {
 public:
  PopupWindows(GtkWindow* parent, WebKitWebView* main_view, Navigation& navigation);
  ~PopupWindows();
  PopupWindows(const PopupWindows&) = delete;
  PopupWindows& operator=(const PopupWindows&) = delete;

  struct Shown {
    GtkWindow* window;
    WebKitWebView* view;
  };
  // The popup windows open now, oldest first.
  std::vector<Shown> shown() const;

 private:
  struct Popup;

  static GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer self);
  void ready(Popup& popup);
  void show_window(Popup& popup);
  // Lets the popup go once the signal being handled has returned.
  void drop_later(Popup& popup);
  void forget(Popup& popup);

  GtkWindow* parent_;
  Navigation& navigation_;
  std::list<std::unique_ptr<Popup>> popups_;
  SignalConnection create_signal_;
};

}  // namespace morv
