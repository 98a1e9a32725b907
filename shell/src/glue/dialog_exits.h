#pragma once

#include <memory>
#include <set>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "view_messages.h"

namespace morv {

// The ways out while a dialog is up over the launcher window (a page's own
// dialog, the engine's print dialog): Ctrl+W on the dialog closes the tab
// that asked for it, and the window's close button closes the window. Each
// dialog has a window group of its own, so that its grab does not keep the
// window manager's close from the window; the window's own input is held
// back while one of its dialogs is up, as a modal dialog's grab would.
class DialogExits {
 public:
  DialogExits(GtkWindow* window, WebKitWebView* view, ViewMessages& messages);
  ~DialogExits();
  DialogExits(const DialogExits&) = delete;
  DialogExits& operator=(const DialogExits&) = delete;

  // The tab (its frame element's id) that the view's next dialog of
  // `kind` ("alert", "confirm", "prompt", "print") is for, as the
  // web-process module told; "" when not told.
  std::string take_tab(const std::string& kind);
  // Whether Ctrl+W on a dialog has closed `tab`: its further dialogs are
  // answered at once, unseen, so that the close can go through.
  bool closing(const std::string& tab) const { return !tab.empty() && closing_.count(tab) > 0; }
  // Marks `dialog` as the dialog of `tab` ("" when not known: the shown
  // tab's) for Ctrl+W; other dialogs of the window ignore it.
  static void tag(GtkWidget* dialog, const std::string& tab);

 private:
  static gboolean on_key(GSignalInvocationHint*, guint, const GValue* values, gpointer self);
  static gboolean on_show(GSignalInvocationHint*, guint, const GValue* values, gpointer self);
  static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean retry_close(gpointer self);
  // The window's modal dialogs that are on screen.
  GList* dialogs_up() const;
  void close_tab_of(GtkWidget* dialog);

  GtkWindow* window_;
  WebKitWebView* view_;
  std::string next_dialog_tab_, next_print_tab_;
  std::set<std::string> closing_;
  gulong key_hook_ = 0, show_hook_ = 0;
  guint close_retry_ = 0;
  int close_tries_ = 0;
  // Tells the answers that come later whether this object is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SignalConnection window_input_, view_input_, delete_signal_, load_signal_;
  ViewMessages::Registration page_dialogs_;
};

}  // namespace morv
