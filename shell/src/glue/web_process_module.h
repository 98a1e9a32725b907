#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"

namespace morv {

// Loads the shell's module (shell/src/web_process) into the web processes
// of a context, for the launcher page of one view. The launcher page
// reaches the shell only through it (the bridge's channel), and it does for
// the tab frames what must not be a script in the framed pages.
class WebProcessModule {
 public:
  // `directory` holds the module; the program does not start without it.
  WebProcessModule(WebKitWebContext* context, WebKitWebView* launcher_view, std::string directory);
  WebProcessModule(const WebProcessModule&) = delete;
  WebProcessModule& operator=(const WebProcessModule&) = delete;

 private:
  static void on_initialize(WebKitWebContext* context, gpointer self);

  WebKitWebView* view_;
  std::string directory_;
  SignalConnection initialize_;
};

// Lets the web processes of `context` read the module's folder. Only
// before the context has started any process (the network process too).
void show_module_to_sandbox(WebKitWebContext* context, const std::string& directory);

// The folder of the module that belongs to the running program: beside it
// in a build tree, or where it was installed with it. Empty when neither
// holds it.
std::string web_process_module_dir();

}  // namespace morv
