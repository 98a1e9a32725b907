/*
 * Follows frame document loads from the navigation request to a report shown in the launcher page.
 * Navigations, started loads, their failures and ends, and the web process's messages all feed
 * claims_, which decides what to report and how long to watch. watched_ holds the matching
 * resources, tied to claims_ by load id. Events that can change the watching end in settle(),
 * which prunes that list and sets the one timer again.
 */
#include "load_failures.h"

#include <algorithm>

#include "load_failure.h"
#include "page_api.h"
#include "tab_protocol.h"

namespace morv {

LoadFailures::LoadFailures(WebKitWebView* view, ViewMessages& messages, std::string address_file)
    : view_(view),
      address_file_(std::move(address_file)),
      policy_signal_(connect_signal(view, "decide-policy", on_decide_policy, this)),
      resource_signal_(connect_signal(view, "resource-load-started", on_load_started, this)),
      network_signal_(connect_signal(g_network_monitor_get_default(), "network-changed", on_network_changed, this)),
      claim_messages_(
          messages.handle(kTabFrameLoadMessage, kTabFrameLoadParameters, [this](GVariant* parameters) -> GVariant* {
            // "&s" lends pointers into the variant: they are not freed here and last only as long
            // as `parameters`.
            const char* frame_id = nullptr;
            const char* uri = nullptr;
            g_variant_get(parameters, "(&s&s)", &frame_id, &uri);
            settle(claims_.claimed(frame_id, uri, g_get_monotonic_time()));
            return nullptr;
          })) {}

// The timer holds a bare pointer to this object, so it must not outlive it.
LoadFailures::~LoadFailures() {
  if (timer_) g_source_remove(timer_);
}

gboolean LoadFailures::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri) static_cast<LoadFailures*>(data)->claims_.navigation(uri);
  // FALSE leaves the decision to the other handlers; this one only notes the address.
  return FALSE;
}

void LoadFailures::on_load_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                                   gpointer data) {
  auto* self = static_cast<LoadFailures*>(data);
  const char* uri = webkit_uri_request_get_uri(request);
  const LoadClaims::LoadId id = ++self->next_id_;
  if (!uri || !self->claims_.load_started(id, uri, g_get_monotonic_time())) return;
  Watched& watched = self->watched_.emplace_back();
  watched.id = id;
  // The reference keeps the resource's address from being reused while find() compares pointers,
  // and lets on_timer() ask for its response later.
  watched.resource.reset(WEBKIT_WEB_RESOURCE(g_object_ref(resource)));
  watched.failed_signal = connect_signal(resource, "failed", on_failed, self);
  watched.finished_signal = connect_signal(resource, "finished", on_finished, self);
  self->settle();
}

void LoadFailures::on_failed(WebKitWebResource* resource, GError* error, gpointer data) {
  auto* self = static_cast<LoadFailures*>(data);
  const Watched* watched = self->find(resource);
  if (!watched) return;
  const LoadFailure failure = classify_load_failure(g_quark_to_string(error->domain), error->code);
  // The id is read before settle() runs; settle() may erase the entry, so `watched` must not be
  // used after it.
  self->settle(self->claims_.failed(watched->id, failure, g_get_monotonic_time()));
}

void LoadFailures::on_finished(WebKitWebResource* resource, gpointer data) {
  auto* self = static_cast<LoadFailures*>(data);
  // WebKit emits "finished" after "failed" too, so the entry may already be gone.
  if (const Watched* watched = self->find(resource)) self->claims_.finished(watched->id);
  self->settle();
}

gboolean LoadFailures::on_timer(gpointer data) {
  auto* self = static_cast<LoadFailures*>(data);
  // Cleared first, so that settle() does not remove the source now running. The timer settle() may
  // set is a new source, which G_SOURCE_REMOVE leaves alone.
  self->timer_ = 0;
  const auto reports = self->claims_.check(g_get_monotonic_time(), [self](LoadClaims::LoadId id) {
    auto watched =
        std::find_if(self->watched_.begin(), self->watched_.end(), [id](const Watched& each) { return each.id == id; });
    // A response means that the server has answered, even if the body is still loading.
    return watched != self->watched_.end() && webkit_web_resource_get_response(watched->resource.get());
  });
  for (const LoadClaims::Report& report : reports) self->tell_page(report);
  self->settle();
  return G_SOURCE_REMOVE;
}

void LoadFailures::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  if (available) page_api::retry_failed_tabs(static_cast<LoadFailures*>(data)->view_);
}

LoadFailures::Watched* LoadFailures::find(WebKitWebResource* resource) {
  auto watched = std::find_if(watched_.begin(), watched_.end(),
                              [resource](const Watched& each) { return each.resource.get() == resource; });
  return watched == watched_.end() ? nullptr : &*watched;
}

void LoadFailures::settle(const std::optional<LoadClaims::Report>& report) {
  if (report) tell_page(*report);
  watched_.remove_if([this](const Watched& watched) { return !claims_.watching(watched.id); });
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  if (const auto next = claims_.next_check()) {
    // A check already overdue waits 0; a negative wait would become a huge unsigned one.
    const gint64 wait_us = std::max<gint64>(0, *next - g_get_monotonic_time());
    // Rounded up to whole milliseconds: 1500 us gives 2 ms, where 1 ms would fire before the check
    // is due.
    timer_ = g_timeout_add(static_cast<guint>((wait_us + 999) / 1000), on_timer, this);
  }
}

void LoadFailures::tell_page(const LoadClaims::Report& report) {
  page_api::show_load_failure(view_, {{"url", report.uri},
                                      {"frame", report.frame_id},
                                      {"reason", report.reason},
                                      {"detail", report.detail},
                                      {"elapsed", report.elapsed_ms},
                                      {"addressFile", address_file_}});
}

}  // namespace morv
