#include "load_failures.h"

#include "link_policy.h"
#include "load_failure.h"
#include "page_api.h"
#include "tab_protocol.h"

namespace morv {
namespace {

// A navigation whose document load has not started by then never will
// (the policy ignored it, or it was a download).
constexpr gint64 kNavigationMemoryUs = gint64{60} * G_USEC_PER_SEC;
constexpr std::size_t kNavigationsKept = 32;
// The module names a tab frame's load within moments of its request; a
// load that it has not named by then is some nested frame's.
constexpr gint64 kClaimWindowUs = G_USEC_PER_SEC;
constexpr std::size_t kClaimsKept = 16;

template <typename List>
void drop_old(List& list, gint64 now, gint64 memory, std::size_t kept) {
  while (!list.empty() && (list.size() >= kept || now - list.front().at > memory)) list.pop_front();
}

}  // namespace

LoadFailures::LoadFailures(WebKitWebView* view, ViewMessages& messages, std::string address_file)
    : view_(view),
      address_file_(std::move(address_file)),
      policy_signal_(connect_signal(view, "decide-policy", on_decide_policy, this)),
      resource_signal_(connect_signal(view, "resource-load-started", on_load_started, this)),
      network_signal_(connect_signal(g_network_monitor_get_default(), "network-changed", on_network_changed, this)),
      claim_messages_(
          messages.handle(kTabFrameLoadMessage, kTabFrameLoadParameters, [this](GVariant* parameters) -> GVariant* {
            const char* frame_id = nullptr;
            const char* uri = nullptr;
            g_variant_get(parameters, "(&s&s)", &frame_id, &uri);
            claim(frame_id, uri);
            return nullptr;
          })) {}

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
  drop_old(self->navigations_, now, kNavigationMemoryUs, kNavigationsKept);
  self->navigations_.push_back({uri, now});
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
  self->navigations_.erase(navigation);
  Watched& watched = self->watched_.emplace_back();
  watched.owner = self;
  watched.resource.reset(WEBKIT_WEB_RESOURCE(g_object_ref(resource)));
  watched.uri = uri;
  watched.started = g_get_monotonic_time();
  // The module's word may come before or after the resource.
  drop_old(self->claims_, watched.started, kClaimWindowUs, kClaimsKept + 1);
  for (auto it = self->claims_.begin(); it != self->claims_.end(); ++it) {
    if (it->uri == uri) {
      watched.frame_id = std::move(it->frame_id);
      self->claims_.erase(it);
      break;
    }
  }
  watched.failed_signal = connect_signal(resource, "failed", on_failed, self);
  watched.finished_signal = connect_signal(resource, "finished", on_finished, self);
  watched.timeout_source = g_timeout_add(static_cast<guint>(kClaimWindowUs / 1000), on_timer, &watched);
}

void LoadFailures::claim(std::string frame_id, std::string uri) {
  // The latest load of that address that nobody has named yet.
  for (auto it = watched_.rbegin(); it != watched_.rend(); ++it) {
    if (it->uri != uri || !it->frame_id.empty()) continue;
    it->frame_id = std::move(frame_id);
    if (!it->failed_reason.empty()) {
      report(*it, it->failed_reason, it->failed_detail);
      forget(it->resource.get());
    }
    return;
  }
  const gint64 now = g_get_monotonic_time();
  drop_old(claims_, now, kClaimWindowUs, kClaimsKept);
  claims_.push_back({std::move(frame_id), std::move(uri), now});
}

void LoadFailures::on_failed(WebKitWebResource* resource, GError* error, gpointer data) {
  auto* self = static_cast<LoadFailures*>(data);
  const LoadFailure failure = classify_load_failure(g_quark_to_string(error->domain), error->code);
  for (Watched& watched : self->watched_) {
    if (watched.resource.get() != resource) continue;
    if (failure.reason != LoadFailureReason::kNone && watched.frame_id.empty()) {
      // Kept for the module's word, until the watch ends.
      watched.failed_reason = reason_name(failure.reason);
      watched.failed_detail = failure.detail;
      watched.failed_signal = {};
      watched.finished_signal = {};
      return;
    }
    if (failure.reason != LoadFailureReason::kNone) self->report(watched, reason_name(failure.reason), failure.detail);
    break;
  }
  self->forget(resource);
}

void LoadFailures::on_finished(WebKitWebResource* resource, gpointer data) {
  static_cast<LoadFailures*>(data)->forget(resource);
}

gboolean LoadFailures::on_timer(gpointer data) {
  auto* watched = static_cast<Watched*>(data);
  watched->timeout_source = 0;
  LoadFailures* self = watched->owner;
  if (watched->frame_id.empty()) {
    self->forget(watched->resource.get());
    return G_SOURCE_REMOVE;
  }
  const gint64 left_us =
      std::chrono::microseconds(self->answer_timeout_).count() - (g_get_monotonic_time() - watched->started);
  if (left_us > 0) {
    watched->timeout_source = g_timeout_add(static_cast<guint>((left_us + 999) / 1000), on_timer, watched);
    return G_SOURCE_REMOVE;
  }
  // Only a document that has no answer at all: a slow page on its way is no failure.
  if (!webkit_web_resource_get_response(watched->resource.get())) {
    self->report(*watched, reason_name(LoadFailureReason::kUnreachable), "timed-out");
  }
  return G_SOURCE_REMOVE;
}

void LoadFailures::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  if (available) page_api::retry_failed_tabs(static_cast<LoadFailures*>(data)->view_);
}

void LoadFailures::report(const Watched& watched, std::string_view reason, std::string_view detail) {
  const gint64 elapsed_ms = (g_get_monotonic_time() - watched.started) / 1000;
  page_api::show_load_failure(view_, {{"url", watched.uri},
                                      {"frame", watched.frame_id},
                                      {"reason", reason},
                                      {"detail", detail},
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
