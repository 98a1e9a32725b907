// Closing a tab (the window's question is in leave_check.cpp).
//
// A tab is closed as its page is left by a navigation: the page's
// "beforeunload" handlers run, and the engine asks the leave-page question
// that they ask for (by its own rules: once per navigation, and for a
// nested frame only when it is of the tab page's origin). The launcher page
// asks by an event on the tab frame's element, on its own document, which
// no framed page can reach; an empty document of a name that only this
// module knows is loaded into the frame, and once it is there the launcher
// page is told to take the tab away. When the user stays, the navigation
// ends there and nothing changes.
//
// A handler that loops would hold the whole web process, the launcher page
// with it. The script engine's time limit holds for every document of the
// process at once, but for each script that runs over it the engine asks
// whether to stop it, naming the global object that the script was entered
// from. Only scripts entered from a document of a tab that is closing, or
// whose pages are being asked, are stopped, and only while that lasts: the
// scripts of other tabs and of the launcher page run as long as they take.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "tab_closing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dom_events.h"
#include "dom_wrappers.h"
#include "frame_documents.h"
#include "gobject_ptr.h"
#include "tab_protocol.h"

namespace {

using morv::GCharPtr;
using morv::GObjectPtr;

// A close whose page neither left nor fired its "beforeunload" by then (a
// frame that refused the navigation) stops bounding the page's scripts.
constexpr guint kCloseWatchSeconds = 10;
// Deeper nesting than this is not followed.
constexpr int kMaxFrameDepth = 32;

std::string close_key(const std::string& frame_id) { return "close " + frame_id; }

}  // namespace

namespace morv {

TabClosing::TabClosing(WebProcessModule& module)
    : module_(module), collector_([&module]() -> JSGlobalContextRef {
        WebKitFrame* main = module.launcher_main_frame();
        return main ? webkit_frame_get_javascript_global_context(main) : nullptr;
      }) {
  module.handle_message(kLeaveCheckMessage, [this](WebKitUserMessage* message) { answer_leave_check(message); });
}

TabClosing::~TabClosing() {
  for (Closing& closing : under_way_) stop_watching(closing);
}

void TabClosing::free_later(gpointer data) { delete static_cast<Later*>(data); }

// --- The documents of a tab ---------------------------------------------

// Where `frame`'s document lies; no tab when it lies in none.
TabClosing::TabDocument TabClosing::locate(GObjectPtr<WebKitFrame> frame, WebKitDOMDocument* launcher) const {
  TabDocument found;
  WebKitDOMDocument* document = document_of(frame.get());
  std::vector<std::string> origins;
  for (WebKitDOMDocument* at = document; at && static_cast<int>(origins.size()) <= kMaxFrameDepth;) {
    origins.push_back(origin_of(at));
    WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(at);
    WebKitDOMElement* element = window ? webkit_dom_dom_window_get_frame_element(window) : nullptr;
    WebKitDOMDocument* owner = element ? webkit_dom_node_get_owner_document(WEBKIT_DOM_NODE(element)) : nullptr;
    if (owner && owner == launcher) {
      if (!is_tab_frame_of(element, launcher)) break;
      found.frame = std::move(frame);
      found.tab = element;
      found.depth = static_cast<int>(origins.size()) - 1;
      // The tab's page itself always; an opaque origin ("null") is the
      // same as no other.
      found.asks_for_tab = found.depth == 0 || (origins.back() != "null" && !origins.back().empty() &&
                                                std::all_of(origins.begin(), origins.end(),
                                                            [&](const std::string& o) { return o == origins.back(); }));
      break;
    }
    at = owner;
  }
  return found;
}

// The documents of every tab, each tab's page before the frames nested in it.
std::vector<TabClosing::TabDocument> TabClosing::tab_documents() {
  std::vector<TabDocument> found;
  WebKitDOMDocument* launcher = module_.launcher_document();
  if (!launcher) return found;
  for (GObjectPtr<WebKitFrame>& frame : module_.frames()) {
    TabDocument located = locate(std::move(frame), launcher);
    if (located.tab) found.push_back(std::move(located));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const TabDocument& a, const TabDocument& b) { return a.depth < b.depth; });
  return found;
}

// From now on, scripts entered from the documents of the tab frame
// `element` that run longer than the limit are stopped, until unbound(key).
void TabClosing::bound(const std::string& key, WebKitDOMElement* element) {
  for (TabDocument& document : tab_documents()) {
    if (document.tab != element) continue;
    if (JSGlobalContextRef global = webkit_frame_get_javascript_global_context(document.frame.get())) {
      limit_.bound(key, global);
    }
  }
}

// --- Closing a tab ----------------------------------------------------------

std::vector<TabClosing::Closing>::iterator TabClosing::closing_of(const std::string& frame_id) {
  return std::find_if(under_way_.begin(), under_way_.end(),
                      [&](const Closing& closing) { return closing.frame_id == frame_id; });
}

void TabClosing::stop_watching(Closing& closing) {
  if (closing.watch) g_source_remove(closing.watch);
  closing.watch = 0;
  limit_.unbound(close_key(closing.frame_id));
}

gboolean TabClosing::on_close_watch_over(gpointer data) {
  const auto* later = static_cast<Later*>(data);
  TabClosing& self = *later->closing;
  if (auto it = self.closing_of(later->frame_id); it != self.under_way_.end()) {
    it->watch = 0;
    self.stop_watching(*it);
  }
  return G_SOURCE_REMOVE;
}

gboolean TabClosing::start_close(gpointer data) {
  const auto* later = static_cast<Later*>(data);
  TabClosing& self = *later->closing;
  const std::string& frame_id = later->frame_id;
  auto it = self.closing_of(frame_id);
  WebKitDOMElement* frame = self.module_.tab_frame_by_id(frame_id);
  if (it == self.under_way_.end() || !frame) return G_SOURCE_REMOVE;
  self.bound(close_key(frame_id), frame);
  it->watch = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kCloseWatchSeconds, on_close_watch_over,
                                         new Later{&self, frame_id}, free_later);
  self.module_.call_in_launcher("frame_replace.js", frame, {it->url.c_str()});
  return G_SOURCE_REMOVE;
}

void TabClosing::on_close_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer data) {
  auto& self = *static_cast<TabClosing*>(data);
  auto* element = event_object<WebKitDOMElement>(webkit_dom_event_get_target(event), WEBKIT_DOM_TYPE_ELEMENT);
  if (!self.module_.is_tab_frame(element)) return;
  const std::string id = id_of(element);
  if (id.empty()) return;
  if (auto it = self.closing_of(id); it != self.under_way_.end()) {
    self.stop_watching(*it);
    self.under_way_.erase(it);
  }
  GCharPtr token(g_uuid_string_random());
  WebKitDOMDocument* shown =
      webkit_dom_html_iframe_element_get_content_document(WEBKIT_DOM_HTML_IFRAME_ELEMENT(element));
  self.under_way_.push_back({id, std::string("about:blank#") + token.get(), new_weak_ref(shown), 0});
  // Later, outside the user's click or key: the shell refuses an about:
  // navigation that a user's action drives.
  g_idle_add_full(G_PRIORITY_DEFAULT, start_close, new Later{&self, id}, free_later);
}

// The closing tab's page has had its "beforeunload": once the engine has
// run every handler, and asked, the page's handlers are done. Whether the
// page then leaves shows at the frame's next load.
void TabClosing::on_tab_leaving(WebKitDOMEventTarget* target, WebKitDOMEvent*, gpointer data) {
  auto& self = *static_cast<TabClosing*>(data);
  if (self.checking_) return;
  const std::string id =
      id_of(self.module_.tab_frame_of(event_object<WebKitDOMDOMWindow>(target, WEBKIT_DOM_TYPE_DOM_WINDOW)));
  if (id.empty() || self.closing_of(id) == self.under_way_.end()) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer pending) -> gboolean {
        const auto* later = static_cast<Later*>(pending);
        later->closing->limit_.unbound(close_key(later->frame_id));
        return G_SOURCE_REMOVE;
      },
      new Later{&self, id}, free_later);
}

// Again at each load of the frame (see listen_once()).
void TabClosing::watch_leaving(WebKitDOMDocument* document) {
  WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(document);
  if (!module_.tab_frame_of(window)) return;
  listen_once(WEBKIT_DOM_EVENT_TARGET(window), "beforeunload", G_CALLBACK(on_tab_leaving), FALSE, this);
}

// At each load of a tab frame: the close's empty document ends the close;
// the page that was shown finishing its own load changes nothing; any other
// document means the page went elsewhere meanwhile.
void TabClosing::on_frame_load(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer data) {
  auto& self = *static_cast<TabClosing*>(data);
  auto* element = event_object<WebKitDOMElement>(webkit_dom_event_get_target(event), WEBKIT_DOM_TYPE_ELEMENT);
  if (!self.module_.is_tab_frame(element)) return;
  auto* frame = WEBKIT_DOM_HTML_IFRAME_ELEMENT(element);
  WebKitDOMDocument* document = webkit_dom_html_iframe_element_get_content_document(frame);
  if (document) self.watch_leaving(document);
  auto it = self.closing_of(id_of(element));
  if (!document || it == self.under_way_.end()) return;
  GObjectPtr<GObject> shown(static_cast<GObject*>(g_weak_ref_get(it->shown.get())));
  if (shown.get() == G_OBJECT(document)) return;
  GCharPtr url(webkit_dom_document_get_url(document));
  const bool closed = url && it->url == url.get();
  self.stop_watching(*it);
  self.under_way_.erase(it);
  if (closed) {
    self.module_.call_in_launcher("frame_event.js", element, {kTabClosedReport});
    // The tab's page is gone with its frame; a full collection frees it
    // once the user has stopped closing tabs.
    self.collector_.collect_soon();
    let_wrapper_go(webkit_dom_element_get_class_list(element));
    let_wrapper_go(element);
  }
}

// A tab frame's new document, as soon as it has a window.
void TabClosing::on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) {
  if (!module_.is_launcher(page) || webkit_frame_is_main_frame(frame)) return;
  if (WebKitDOMDocument* document = document_of(frame)) watch_leaving(document);
}

void TabClosing::on_launcher_document(WebKitDOMDocument* document) {
  listen_on_frames(document, kTabCloseRequest, G_CALLBACK(on_close_request), this);
  // Load events of the tab frames do not bubble, but pass the document on
  // their way down.
  listen_on_frames(document, "load", G_CALLBACK(on_frame_load), this);
  // Tells the launcher page that closes go through here; without this
  // module it takes tabs away at once.
  if (WebKitDOMElement* root = webkit_dom_document_get_document_element(document)) {
    webkit_dom_element_set_attribute(root, kTabCloseAttribute, "", nullptr);
  }
}

}  // namespace morv
