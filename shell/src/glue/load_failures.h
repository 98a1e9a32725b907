#pragma once

#include <chrono>
#include <deque>
#include <list>
#include <string>

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "view_messages.h"

namespace morv {

// Tells the launcher page when a framed page cannot be shown, and why. The
// page alone cannot tell: a frame that the server refused to be framed in
// loads like one that showed its page, and one whose server cannot be
// reached shows nothing and fires nothing. The shell sees every frame
// document's load and how it failed, and the shell's web-process module
// names the loads that are a tab frame's own document; only those are
// reported, with the tab frame, the address asked for and the reason. A
// failed load in a frame nested in a tab's page is no failure of the tab.
// It also tells the page to try its failed tabs again when the machine's
// network comes back.
class LoadFailures {
 public:
  // `address_file` is where the server address is kept ("" when unknown),
  // for the message of the main tab.
  LoadFailures(WebKitWebView* view, ViewMessages& messages, std::string address_file);
  ~LoadFailures();
  LoadFailures(const LoadFailures&) = delete;
  LoadFailures& operator=(const LoadFailures&) = delete;

  // A frame document that has had no answer for this long is reported as
  // timed out; the engine itself would wait much longer.
  static constexpr std::chrono::milliseconds kAnswerTimeout{20000};
  void set_answer_timeout(std::chrono::milliseconds timeout) { answer_timeout_ = timeout; }

 private:
  // A navigation of some frame, before its document's load has started.
  struct Navigation {
    std::string uri;
    gint64 at = 0;
  };
  // The module's word that a tab frame's document load asked for `uri`,
  // before the load's resource was seen here.
  struct Claim {
    std::string frame_id;
    std::string uri;
    gint64 at = 0;
  };
  struct Watched {
    LoadFailures* owner = nullptr;
    GObjectPtr<WebKitWebResource> resource;
    std::string uri;       // as asked for, before any redirect
    std::string frame_id;  // the tab frame's element; empty until the module names it
    gint64 started = 0;    // monotonic time
    // A failure that came before the module named the load.
    std::string failed_reason, failed_detail;
    guint timeout_source = 0;
    SignalConnection failed_signal, finished_signal;
  };

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request, gpointer self);
  static void on_failed(WebKitWebResource* resource, GError* error, gpointer self);
  static void on_finished(WebKitWebResource* resource, gpointer self);
  static gboolean on_timer(gpointer watched);
  void claim(std::string frame_id, std::string uri);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  void report(const Watched& watched, std::string_view reason, std::string_view detail);
  void forget(WebKitWebResource* resource);

  WebKitWebView* view_;
  std::string address_file_;
  std::chrono::milliseconds answer_timeout_ = kAnswerTimeout;
  std::deque<Navigation> navigations_;
  std::deque<Claim> claims_;
  std::list<Watched> watched_;
  SignalConnection policy_signal_, resource_signal_, network_signal_;
  ViewMessages::Registration claim_messages_;
};

}  // namespace morv
