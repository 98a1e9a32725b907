#pragma once

#include <chrono>
#include <list>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "load_claims.h"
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

  // For the tests: a claimed load's time without an answer (LoadClaims::kAnswerTimeout).
  void set_answer_timeout(std::chrono::milliseconds timeout) {
    claims_.set_answer_timeout(std::chrono::microseconds(timeout).count());
  }

 private:
  struct Watched {
    LoadClaims::LoadId id = 0;
    GObjectPtr<WebKitWebResource> resource;
    SignalConnection failed_signal, finished_signal;
  };

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request, gpointer self);
  static void on_failed(WebKitWebResource* resource, GError* error, gpointer self);
  static void on_finished(WebKitWebResource* resource, gpointer self);
  static gboolean on_timer(gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  Watched* find(WebKitWebResource* resource);
  // After each event: the page is told `report`, the loads that the claims
  // no longer watch are let go, and the timer is set for the next check.
  void settle(const std::optional<LoadClaims::Report>& report = std::nullopt);
  void tell_page(const LoadClaims::Report& report);

  WebKitWebView* view_;
  std::string address_file_;
  LoadClaims claims_;
  LoadClaims::LoadId next_id_ = 0;
  std::list<Watched> watched_;
  guint timer_ = 0;
  SignalConnection policy_signal_, resource_signal_, network_signal_;
  ViewMessages::Registration claim_messages_;
};

}  // namespace morv
