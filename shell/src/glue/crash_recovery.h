#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "crash_backoff.h"
#include "gobject_ptr.h"

namespace morv {

// Brings the launcher page back, with its saved tabs, after the web process
// ended unexpectedly: at once after a single crash, later and later while
// crashes keep coming.
class CrashRecovery {
 public:
  CrashRecovery(WebKitWebView* view, std::string launcher_url);
  ~CrashRecovery();
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  WebKitWebView* view_;
  std::string launcher_url_;
  CrashBackoff backoff_;
  guint reload_source_ = 0;
  SignalConnection crash_signal_;
};

}  // namespace morv
