/*
 * Waits for the web process of the view to end and loads the launcher address again after the
 * delay that the backoff gives. reload_source_ links the two steps: it is non-zero while a reload
 * is waiting, which keeps further signals from starting a second one and lets the destructor
 * cancel it.
 */
#include "crash_recovery.h"

namespace morv {

CrashRecovery::CrashRecovery(WebKitWebView* view, std::string launcher_url)
    : view_(view),
      launcher_url_(std::move(launcher_url)),
      crash_signal_(connect_signal(view, "web-process-terminated", on_terminated, this)) {}

CrashRecovery::~CrashRecovery() {
  if (reload_source_) g_source_remove(reload_source_);
}

void CrashRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<CrashRecovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->reload_source_) return;
  const auto delay = self->backoff_.next_delay(CrashBackoff::Clock::now());
  g_warning("the web process ended unexpectedly; reloading in %lld ms", static_cast<long long>(delay.count()));
  self->reload_source_ = g_timeout_add(
      static_cast<guint>(delay.count()),
      [](gpointer p) {
        auto* recovery = static_cast<CrashRecovery*>(p);
        // Cleared because the timeout ends with this call; a kept id would make on_terminated()
        // ignore the next crash.
        recovery->reload_source_ = 0;
        webkit_web_view_load_uri(recovery->view_, recovery->launcher_url_.c_str());
        return G_SOURCE_REMOVE;
      },
      self);
}

}  // namespace morv
