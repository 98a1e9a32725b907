#pragma once

#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "dialog_exits.h"
#include "gobject_ptr.h"

namespace morv {

// The pages' own dialogs (alert, confirm, prompt, leaving a page), shown
// as dialogs of the main window titled and headed with the server's
// address rather than the launcher's internal one. Ctrl+W on one closes its
// tab (`exits`, which outlives this).
class ScriptDialogs : public std::enable_shared_from_this<ScriptDialogs> {
 public:
  // `fallback_title` names dialogs while the server is not known yet.
  ScriptDialogs(GtkWindow* window, WebKitWebView* view, std::string fallback_title, DialogExits& exits);
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

 private:
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_resource(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer self);
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void learn_page();

  GtkWindow* window_;
  WebKitWebView* view_;
  DialogExits& exits_;
  std::string fallback_title_;
  // Learned from the launcher page before any dialog: while a dialog is
  // open the page's scripts wait, so the page cannot be asked then.
  std::string base_url_;
  std::string language_;
  bool asking_ = false;
  SignalConnection dialog_signal_, resource_signal_, load_signal_;
};

}  // namespace morv
