#include "navigation.h"

#include <libsoup/soup.h>

#include <algorithm>

#include "link_policy.h"
#include "page_api.h"
#include "page_host.h"

namespace morv {
namespace {

// A download that does not start by then never will.
constexpr gint64 kHandoverMemoryUs = gint64{30} * G_USEC_PER_SEC;

bool is_attachment(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  char* disposition = nullptr;
  const bool parsed = soup_message_headers_get_content_disposition(headers, &disposition, nullptr);
  GCharPtr owned(disposition);
  return parsed && disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

}  // namespace

std::string referrer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer ? referrer : "";
}

void show_uri_outside(WebKitWebView* view, const std::string& uri) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &error)) {
    g_warning("cannot open %s: %s", uri.c_str(), error->message);
    g_error_free(error);
  }
}

Navigation::Navigation(WebKitWebView* view)
    : view_(view),
      policy_signal_(connect_signal(view, "decide-policy", on_decide_policy, this)),
      failed_signal_(connect_signal(view, "load-failed", on_load_failed, this)),
      changed_signal_(connect_signal(view, "load-changed", on_load_changed, this)),
      download_signal_(
          connect_signal(webkit_web_view_get_context(view), "download-started", on_download_started, this)) {}

Navigation::~Navigation() {
  if (relaunch_source_) g_source_remove(relaunch_source_);
}

gboolean Navigation::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error, gpointer) {
  // The engine's default answer loads its error page into the top frame,
  // which would replace the launcher document. A load that never got a
  // response (a refused port, a name not found) has not replaced it yet, so
  // handling the failure here keeps it. A failure of the launcher page
  // itself keeps the default: there is no launcher document to keep.
  if (failing_uri && is_app_origin(failing_uri)) return FALSE;
  g_message("the top frame stays on the launcher page; %s failed: %s", failing_uri ? failing_uri : "(none)",
            error ? error->message : "");
  return TRUE;
}

void Navigation::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && is_app_origin(uri)) return;
  // The last line: a document of another origin took the top frame past
  // every rule above. The launcher page comes back, with its saved tabs.
  auto* self = static_cast<Navigation*>(data);
  g_warning("a document other than the launcher page took the top frame (%s); loading the launcher page again",
            uri ? uri : "(none)");
  if (self->relaunch_source_) return;
  // Not from inside the engine's own signal.
  self->relaunch_source_ = g_idle_add(
      [](gpointer p) {
        auto* navigation = static_cast<Navigation*>(p);
        navigation->relaunch_source_ = 0;
        webkit_web_view_load_uri(navigation->view_, std::string(kLauncherUrl).c_str());
        return G_SOURCE_REMOVE;
      },
      self);
}

gboolean Navigation::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  auto* self = static_cast<Navigation*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window: the link opens as a tab or outside the launcher.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    webkit_policy_decision_ignore(decision);
    if (uri) self->open_new_window(uri, referrer_of(request));
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // An about: document commits without a response, so the lock below
    // never sees it, and this decision does not say which frame it is for.
    // The tab frames' sandbox keeps framed pages from navigating the top
    // frame at all; behind it, about: navigations that a user's action
    // drives are refused in every frame, while a page's own script may
    // still reset a frame.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A reload or a step in history only revisits a document once allowed.
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    const bool revisit = kind == WEBKIT_NAVIGATION_TYPE_RELOAD || kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
    if (uri && is_about_document(uri) && webkit_navigation_action_is_user_gesture(action) && !revisit) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (!self->divert_link(action)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // Only the response decision says which frame it is for; navigation
  // decisions do not, so the lock acts here.
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  const char* uri = webkit_uri_request_get_uri(request);
  const bool app_document = uri && is_app_origin(uri);
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
  if (main_frame != app_document) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!main_frame && is_attachment(response_decision)) {
    self->download_in_frame(decision, uri ? uri : "");
    return TRUE;
  }
  return FALSE;
}

void Navigation::download_in_frame(WebKitPolicyDecision* decision, const std::string& uri) {
  // The launcher page knows whether this is a tab's first load: a tab that
  // a page opened on a file goes once its download is handed over, and a
  // tab restored at the start never downloads.
  std::shared_ptr<WebKitPolicyDecision> held(WEBKIT_POLICY_DECISION(g_object_ref(decision)), g_object_unref);
  // The answer may come after the window has gone.
  WebKitWebView* view = view_;
  std::weak_ptr<std::vector<Handover>> handovers = handovers_;
  page_api::frame_download(view, uri, [view, handovers, held, uri](const std::string& tab, bool download) {
    if (!download) {
      webkit_policy_decision_ignore(held.get());
      if (!tab.empty()) page_api::drop_download_tab(view, tab);
      return;
    }
    if (auto waiting = handovers.lock(); waiting && !tab.empty()) {
      // The tab goes once the engine has made the download: taking its
      // frame away before would cancel the load.
      const gint64 now = g_get_monotonic_time();
      std::erase_if(*waiting, [now](const Handover& old) { return now - old.at > kHandoverMemoryUs; });
      waiting->push_back({uri, tab, now});
    }
    webkit_policy_decision_download(held.get());
  });
}

void Navigation::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Navigation*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  auto& handovers = *self->handovers_;
  auto it = std::find_if(handovers.begin(), handovers.end(),
                         [uri](const Handover& handover) { return uri && handover.uri == uri; });
  if (it == handovers.end()) return;
  page_api::drop_download_tab(self->view_, it->tab);
  handovers.erase(it);
}

bool Navigation::divert_link(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return false;
  if (classify_link(uri, "") == LinkAction::kOpenWithSystem) {
    // Only a user's click hands a page's URI to another program.
    if (webkit_navigation_action_is_user_gesture(action)) open_new_window(uri);
    return true;
  }
  const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const bool new_window = webkit_navigation_action_get_mouse_button(action) == 2 ||
                          (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK) != 0;
  if (!link || !new_window) return false;
  open_new_window(uri, referrer_of(request));
  return true;
}

void Navigation::open_new_window(const std::string& url, const std::string& referrer) {
  // The answer may come after the window has gone, so the callback holds
  // what it needs itself; the view stays alive until the call has finished.
  WebKitWebView* view = view_;
  page_api::base_url(view, [view, url, referrer, open = open_uri_](const std::string& base_url) {
    auto outside = [&](const std::string& uri) {
      if (open) {
        open(uri);
      } else {
        show_uri_outside(view, uri);
      }
    };
    switch (classify_link(url, base_url)) {
      case LinkAction::kOpenTab:
        page_api::open_link_tab(view, url, referrer);
        break;
      case LinkAction::kOpenInBrowser:
        outside(url);
        break;
      case LinkAction::kOpenWithSystem:
        // The mail or phone program gets the link rebuilt, never the page's own text.
        if (auto rebuilt = system_link(url)) outside(*rebuilt);
        break;
      case LinkAction::kRefuse:
        break;
    }
  });
}

}  // namespace morv
