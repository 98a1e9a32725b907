// Which document loads are a tab frame's own, and what the launcher page
// is told of them.
//
// The UI process sees how every frame's document load ends, but not which
// frame it was for. The engine fires "beforeunload" on the window of the
// frame that is being navigated, whoever started the navigation (the
// launcher page, the tab's own page, a reload), and sends the request of
// its new document right after, before the main loop runs again. So the
// request sent after "beforeunload" on a tab frame's window, and before
// the loop goes on, is that tab frame's document; when handlers of the
// pages send requests meanwhile (the frames nested in the page get the
// event as well), the document's comes last. The view is told of it, and
// only such loads can fail a tab. The windows of nested frames are never
// listened on: what happens in them is their page's business. Only the
// tab's own page can dispatch a "beforeunload" of its own on its window (a
// frame of another origin cannot reach it), and what it could name so is
// no more than it can load into its frame itself.
//
// Each new document of a tab frame is reported to the launcher page with
// its address, for the tab's own history, and so is each redirect of a
// tab frame's document load.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "tab_loads.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dom_events.h"
#include "dom_wrappers.h"
#include "gobject_ptr.h"
#include "link_policy.h"
#include "tab_protocol.h"

namespace {

using morv::GCharPtr;

constexpr gint64 kDocumentLoadMemoryUs = gint64{60} * G_USEC_PER_SEC;
constexpr std::size_t kDocumentLoadsKept = 16;

// A tab's document leaves for good (its frame shows another, or goes): its
// window is of no more use, nor its listeners.
void on_tab_pagehide(WebKitDOMEventTarget* window, WebKitDOMEvent*, gpointer) { morv::let_wrapper_go(window); }

}  // namespace

namespace morv {
namespace {

class TabLoads : public ModuleFeature {
 public:
  explicit TabLoads(WebProcessModule& module) : module_(module) {}
  void on_launcher_document(WebKitDOMDocument* document) override;
  void on_tab_document(WebKitDOMDocument* document) override;
  bool on_send_request(WebKitURIRequest* request, WebKitURIResponse* redirected) override;

 private:
  // A load that the launcher page is about to start in a tab frame whose
  // document has never been replaced: the engine fires no "beforeunload"
  // there after the frame's first load failed.
  struct ExpectedLoad {
    std::string frame_id;
    std::string uri;
    gint64 until = 0;
  };

  // The first load of a tab that a page opened, sent with the Referer that
  // the opening page's request had, as a browser sends its new tab's.
  struct FirstReferrer {
    std::string frame_id;
    std::string uri;
    std::string referrer;
    gint64 until = 0;
  };

  // A tab frame's document load that is under way, followed through its
  // redirects, so that the launcher page knows what its tab is loading.
  struct DocumentLoad {
    std::string frame_id;
    std::string uri;
    gint64 until = 0;
  };

  static void on_frame_load(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self);
  static void on_tab_load_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self);
  static void on_tab_beforeunload(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self);
  static gboolean on_tab_load_settled(gpointer self);
  void note_document_load(const std::string& frame_id, const std::string& uri);
  void follow_redirect(const char* from, const char* to);
  void tell_view(const std::string& frame_id, const std::string& uri);
  void add_first_referrer(const std::string& frame_id, const char* uri, WebKitURIRequest* request);

  WebProcessModule& module_;
  std::string frame_id_;  // the tab frame element's id; empty when none is under way
  std::string uri_;
  guint source_ = 0;
  std::vector<ExpectedLoad> expected_;
  std::vector<FirstReferrer> referrers_;
  std::vector<DocumentLoad> documents_;
};

void TabLoads::note_document_load(const std::string& frame_id, const std::string& uri) {
  std::erase_if(documents_, [&](const DocumentLoad& load) { return load.frame_id == frame_id; });
  if (documents_.size() >= kDocumentLoadsKept) documents_.erase(documents_.begin());
  documents_.push_back({frame_id, uri, g_get_monotonic_time() + kDocumentLoadMemoryUs});
}

// A tab frame's document was sent on from `from` to `to`: the launcher
// page is told on the frame's element.
void TabLoads::follow_redirect(const char* from, const char* to) {
  const gint64 now = g_get_monotonic_time();
  std::erase_if(documents_, [now](const DocumentLoad& load) { return load.until < now; });
  auto it =
      std::find_if(documents_.begin(), documents_.end(), [from](const DocumentLoad& load) { return load.uri == from; });
  if (it == documents_.end()) return;
  it->uri = to;
  if (WebKitDOMElement* frame = module_.tab_frame_by_id(it->frame_id)) {
    module_.call_in_launcher("frame_address_event.js", frame, {kFrameRedirectedReport, to});
  }
}

void TabLoads::tell_view(const std::string& frame_id, const std::string& uri) {
  note_document_load(frame_id, uri);
  module_.tell_view(webkit_user_message_new(kTabFrameLoadMessage,
                                            g_variant_new(kTabFrameLoadParameters, frame_id.c_str(), uri.c_str())));
}

gboolean TabLoads::on_tab_load_settled(gpointer self) {
  auto* loads = static_cast<TabLoads*>(self);
  loads->source_ = 0;
  if (!loads->frame_id_.empty() && !loads->uri_.empty()) {
    std::erase_if(loads->expected_, [&](const ExpectedLoad& load) { return load.frame_id == loads->frame_id_; });
    loads->tell_view(loads->frame_id_, loads->uri_);
  }
  loads->frame_id_.clear();
  loads->uri_.clear();
  return G_SOURCE_REMOVE;
}

void TabLoads::on_tab_beforeunload(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self) {
  auto* loads = static_cast<TabLoads*>(self);
  auto* window =
      event_object<WebKitDOMDOMWindow>(webkit_dom_event_get_current_target(event), WEBKIT_DOM_TYPE_DOM_WINDOW);
  WebKitDOMElement* element = loads->module_.tab_frame_of(window);
  if (!element) return;
  // Other tab frames may navigate in the same turn of the loop (the
  // launcher page opening its saved tabs): each request follows its own
  // frame's event.
  if (loads->source_ && !loads->uri_.empty()) {
    g_source_remove(loads->source_);
    on_tab_load_settled(loads);
  }
  GCharPtr id(webkit_dom_element_get_id(element));
  loads->frame_id_ = id ? id.get() : "";
  loads->uri_.clear();
  // Before any other source: the document's request is sent before the
  // loop runs again, or this navigation sends none.
  if (!loads->source_) loads->source_ = g_idle_add_full(G_PRIORITY_HIGH, on_tab_load_settled, loads, nullptr);
}

// The request is the first of the tab frame `frame_id`'s document.
void TabLoads::add_first_referrer(const std::string& frame_id, const char* uri, WebKitURIRequest* request) {
  const gint64 now = g_get_monotonic_time();
  std::erase_if(referrers_, [now](const FirstReferrer& first) { return first.until < now; });
  auto it = std::find_if(referrers_.begin(), referrers_.end(),
                         [&](const FirstReferrer& first) { return first.frame_id == frame_id && first.uri == uri; });
  if (it == referrers_.end()) return;
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    soup_message_headers_replace(headers, "Referer", it->referrer.c_str());
  }
  referrers_.erase(it);
}

bool TabLoads::on_send_request(WebKitURIRequest* request, WebKitURIResponse* redirected) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || !is_web_uri(uri)) return false;
  if (redirected) {
    if (const char* from = webkit_uri_response_get_uri(redirected)) follow_redirect(from, uri);
    return false;
  }
  if (!frame_id_.empty()) {
    uri_ = uri;
    add_first_referrer(frame_id_, uri, request);
    return false;
  }
  const gint64 now = g_get_monotonic_time();
  std::erase_if(expected_, [now](const ExpectedLoad& load) { return load.until < now; });
  for (auto it = expected_.begin(); it != expected_.end(); ++it) {
    if (it->uri == uri) {
      add_first_referrer(it->frame_id, uri, request);
      tell_view(it->frame_id, it->uri);
      expected_.erase(it);
      break;
    }
  }
  return false;
}

// Again each time it may have lost its listeners (see listen_once()).
void TabLoads::on_tab_document(WebKitDOMDocument* document) {
  WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(document);
  listen_once(WEBKIT_DOM_EVENT_TARGET(window), "beforeunload", G_CALLBACK(on_tab_beforeunload), FALSE, this);
  listen_once(WEBKIT_DOM_EVENT_TARGET(window), "pagehide", G_CALLBACK(on_tab_pagehide), FALSE, nullptr);
}

// A frame's new document is reported to the launcher page with its address.
void TabLoads::on_frame_load(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self) {
  WebKitDOMHTMLIFrameElement* element = target_frame(event);
  WebKitDOMDocument* document = element ? webkit_dom_html_iframe_element_get_content_document(element) : nullptr;
  if (!document) return;
  GCharPtr url(webkit_dom_document_get_url(document));
  if (url && is_web_uri(url.get())) {
    static_cast<TabLoads*>(self)->module_.call_in_launcher("frame_address_event.js", WEBKIT_DOM_ELEMENT(element),
                                                           {kFrameShownReport, url.get()});
  }
}

// The launcher page is about to load the address in `kTabFrameLoadAttribute`
// into the tab frame.
void TabLoads::on_tab_load_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self) {
  auto* loads = static_cast<TabLoads*>(self);
  WebKitDOMHTMLIFrameElement* element = target_frame(event);
  if (!element) return;
  GCharPtr id(webkit_dom_element_get_id(WEBKIT_DOM_ELEMENT(element)));
  GCharPtr uri(webkit_dom_element_get_attribute(WEBKIT_DOM_ELEMENT(element), kTabFrameLoadAttribute));
  if (!id || !uri || !is_web_uri(uri.get())) return;
  std::erase_if(loads->expected_, [&](const ExpectedLoad& load) { return load.frame_id == id.get(); });
  // The request follows the engine's policy decision, within moments.
  const gint64 until = g_get_monotonic_time() + gint64{5} * G_USEC_PER_SEC;
  loads->expected_.push_back({id.get(), uri.get(), until});
  std::erase_if(loads->referrers_, [&](const FirstReferrer& first) { return first.frame_id == id.get(); });
  GCharPtr referrer(webkit_dom_element_get_attribute(WEBKIT_DOM_ELEMENT(element), kTabFrameReferrerAttribute));
  if (referrer && is_web_uri(referrer.get()) && is_header_value(referrer.get())) {
    loads->referrers_.push_back({id.get(), uri.get(), referrer.get(), until});
  }
}

void TabLoads::on_launcher_document(WebKitDOMDocument* document) {
  listen_on_frames(document, "load", G_CALLBACK(on_frame_load), this);
  listen_on_frames(document, kTabFrameLoadRequest, G_CALLBACK(on_tab_load_request), this);
}

}  // namespace

std::unique_ptr<ModuleFeature> make_tab_loads(WebProcessModule& module) { return std::make_unique<TabLoads>(module); }

}  // namespace morv
