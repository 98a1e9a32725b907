#include "load_failures.h"

#include "link_policy.h"
#include "load_failure.h"
#include "page_api.h"

namespace morv {
namespace {

// A navigation whose document load has not started by then never will
// (the policy ignored it, or it was a download).
constexpr gint64 kNavigationMemoryUs = gint64{60} * G_USEC_PER_SEC;
constexpr std::size_t kNavigationsKept = 32;

}  // namespace

LoadFailures::LoadFailures(WebKitWebView* view, std::string address_file)
    : view_(view),
      address_file_(std::move(address_file)),
      policy_signal_(connect_signal(view, "decide-policy", on_decide_policy, this)),
      resource_signal_(connect_signal(view, "resource-load-started", on_load_started, this)),
      network_signal_(connect_signal(g_network_monitor_get_default(), "network-changed", on_network_changed, this)) {}

LoadFailures::~LoadFailures() {
  for (Watched& watched : watched_) {
    if (watched.timeout_source) g_source_remove(watched.timeout_source);
  }
}

gboolean LoadFailures::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* self = static_cast<LoadFailures*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !is_web_uri(uri)) return FALSE;
  const gint64 now = g_get_monotonic_time();
  while (!self->navigations_.empty() &&
         (self->navigations_.size() >= kNavigationsKept || now - self->navigations_.front().at > kNavigationMemoryUs)) {
    self->navigations_.pop_front();
  }
  self->navigations_.push_back({uri, webkit_navigation_action_is_user_gesture(action) != FALSE, now});
  return FALSE;
}

void LoadFailures::on_load_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                                   gpointer data) {
  auto* self = static_cast<LoadFailures*>(data);
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || !is_web_uri(uri)) return;
  // Only frame documents matter: a resource that some navigation asked for.
  auto navigation = self->navigations_.end();
  for (auto it = self->navigations_.begin(); it != self->navigations_.end(); ++it) {
    if (it->uri == uri) navigation = it;
  }
  if (navigation == self->navigations_.end()) return;
  Watched& watched = self->watched_.emplace_back();
  watched.owner = self;
  watched.resource.reset(WEBKIT_WEB_RESOURCE(g_object_ref(resource)));
  watched.uri = uri;
  watched.user_gesture = navigation->user_gesture;
  watched.started = g_get_monotonic_time();
  self->navigations_.erase(navigation);
  watched.failed_signal = connect_signal(resource, "failed", on_failed, self);
  watched.finished_signal = connect_signal(resource, "finished", on_finished, self);
  watched.timeout_source =
      g_timeout_add(static_cast<guint>(self->answer_timeout_.count()), on_answer_timeout, &watched);
}

void LoadFailures::on_failed(WebKitWebResource* resource, GError* error, gpointer data) {
  auto* self = static_cast<LoadFailures*>(data);
  const LoadFailure failure = classify_load_failure(g_quark_to_string(error->domain), error->code);
  if (failure.reason != LoadFailureReason::kNone) {
    for (const Watched& watched : self->watched_) {
      if (watched.resource.get() == resource) {
        self->report(watched, reason_name(failure.reason), failure.detail);
        break;
      }
    }
  }
  self->forget(resource);
}

void LoadFailures::on_finished(WebKitWebResource* resource, gpointer data) {
  static_cast<LoadFailures*>(data)->forget(resource);
}

gboolean LoadFailures::on_answer_timeout(gpointer data) {
  auto* watched = static_cast<Watched*>(data);
  watched->timeout_source = 0;
  // Only a document that has no answer at all: a slow page on its way is no failure.
  if (!webkit_web_resource_get_response(watched->resource.get())) {
    watched->owner->report(*watched, reason_name(LoadFailureReason::kUnreachable), "timed-out");
  }
  return G_SOURCE_REMOVE;
}

void LoadFailures::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  if (available) page_api::retry_failed_tabs(static_cast<LoadFailures*>(data)->view_);
}

void LoadFailures::report(const Watched& watched, std::string_view reason, std::string_view detail) {
  const gint64 elapsed_ms = (g_get_monotonic_time() - watched.started) / 1000;
  page_api::show_load_failure(view_, {{"url", watched.uri},
                                      {"reason", reason},
                                      {"detail", detail},
                                      {"userGesture", watched.user_gesture},
                                      {"elapsed", elapsed_ms},
                                      {"addressFile", address_file_}});
}

void LoadFailures::forget(WebKitWebResource* resource) {
  watched_.remove_if([resource](Watched& watched) {
    if (watched.resource.get() != resource) return false;
    if (watched.timeout_source) g_source_remove(watched.timeout_source);
    return true;
  });
}

}  // namespace morv
