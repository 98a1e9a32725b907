// Closing a tab, and asking the tabs' pages before the window closes.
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
// Before the window closes, the view asks (kLeaveCheckMessage) which tabs'
// pages would ask. Each tab page gets a "beforeunload" event, as the engine
// fires one when the page is left; its handlers answer as they would then,
// by the same rules, and the page stays where it is. Each page answers
// only for its own tab, from an event of its own, and the view gets the
// answers from here, never from a page or from the launcher page's script.
// The event is made and read in a script world of this module's own: the
// engine's DOM API can make and send an event, but not read the text that
// a handler gave it. The world gets a global object in each document that
// is asked, only when the window is being closed.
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

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_origin.h"
#include "dom_wrappers.h"
#include "frame_documents.h"
#include "gobject_ptr.h"
#include "leave_question.h"
#include "page_collector.h"
#include "tab_protocol.h"

namespace {

using morv::GCharPtr;
using morv::GObjectPtr;

constexpr const char* kTabFrameClass = "app-iframe";

// A close whose page neither left nor fired its "beforeunload" by then (a
// frame that refused the navigation) stops bounding the page's scripts.
constexpr guint kCloseWatchSeconds = 10;
// Deeper nesting than this is not followed.
constexpr int kMaxFrameDepth = 32;

// The engine's C interface for script time limits; exported by its
// library, but declared in a header that it does not install.
extern "C" {
using ShouldTerminate = bool (*)(JSContextRef, void*);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef, double, ShouldTerminate, void*);
void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef);
}

struct Closing {
  std::string frame_id;
  std::string url;  // the empty document that ends the close
  guint watch = 0;
};

// The global object of a document whose scripts may be stopped now, held so
// that its address names no other document meanwhile. `key` says why.
struct Bounded {
  std::string key;
  JSGlobalContextRef global = nullptr;
};

struct TabClosing {
  WebKitWebExtension* extension = nullptr;
  guint64 page_id = 0;
  // The frames below the launcher page's main frame that have had a
  // script-enabled document: the documents of tabs, and of frames nested in
  // them.
  std::vector<morv::WeakRefPtr> frames;
  std::vector<Closing> under_way;
  std::vector<Bounded> bounded;
  JSContextGroupRef limited = nullptr;  // the group with the time limit set
  bool checking = false;                // the window's question is being prepared
};
// Lives as long as the process.
TabClosing* state = nullptr;

template <typename T>
T* event_object(WebKitDOMEventTarget* target, GType type) {
  return target && g_type_is_a(G_OBJECT_TYPE(target), type) ? reinterpret_cast<T*>(target) : nullptr;
}

WebKitWebPage* launcher_page() { return webkit_web_extension_get_page(state->extension, state->page_id); }

WebKitFrame* launcher_main_frame() {
  WebKitWebPage* page = launcher_page();
  return page ? webkit_web_page_get_main_frame(page) : nullptr;
}

// The launcher page's document, while it is of the launcher's own origin.
WebKitDOMDocument* launcher_document() {
  WebKitWebPage* page = launcher_page();
  WebKitDOMDocument* document = page ? webkit_web_page_get_dom_document(page) : nullptr;
  GCharPtr url(document ? webkit_dom_document_get_url(document) : nullptr);
  return url && morv::is_app_origin(url.get()) ? document : nullptr;
}

JSGlobalContextRef launcher_script_context() {
  WebKitFrame* main = launcher_main_frame();
  return main ? webkit_frame_get_javascript_global_context(main) : nullptr;
}

bool is_tab_frame(WebKitDOMElement* element, WebKitDOMDocument* launcher) {
  if (!element || !launcher || !g_type_is_a(G_OBJECT_TYPE(element), WEBKIT_DOM_TYPE_HTML_IFRAME_ELEMENT)) return false;
  if (webkit_dom_node_get_owner_document(WEBKIT_DOM_NODE(element)) != launcher) return false;
  WebKitDOMDOMTokenList* classes = webkit_dom_element_get_class_list(element);
  return classes && webkit_dom_dom_token_list_contains(classes, kTabFrameClass);
}

// The tab frame element whose document `window` is, or null for any other
// window (the launcher's, a nested frame's).
WebKitDOMElement* tab_frame_of(WebKitDOMDOMWindow* window) {
  WebKitDOMElement* element = window ? webkit_dom_dom_window_get_frame_element(window) : nullptr;
  return is_tab_frame(element, launcher_document()) ? element : nullptr;
}

WebKitDOMElement* tab_frame_by_id(const std::string& id) {
  WebKitDOMDocument* document = launcher_document();
  WebKitDOMElement* element = document ? webkit_dom_document_get_element_by_id(document, id.c_str()) : nullptr;
  return is_tab_frame(element, document) ? element : nullptr;
}

std::string id_of(WebKitDOMElement* element) {
  GCharPtr id(element ? webkit_dom_element_get_id(element) : nullptr);
  return id ? id.get() : "";
}

using morv::document_of;

// Calls `function` (a script run in the launcher page, the shell's own)
// with the tab frame's element and `text`.
void call_in_launcher(const char* function, WebKitDOMElement* frame, const char* text) {
  morv::call_in_launcher(launcher_main_frame(), function, WEBKIT_DOM_OBJECT(frame), text);
}

// --- The documents of a tab ---------------------------------------------

// A frame whose document lies in a tab, at `depth` frames below the tab's
// page (0: the page itself).
struct TabDocument {
  GObjectPtr<WebKitFrame> frame;
  WebKitDOMElement* tab = nullptr;
  int depth = 0;
  // Every document from this one up to the tab's page is of the page's
  // origin: the engine asks its leave-page question only for those.
  bool asks_for_tab = false;
};

using morv::origin_of;

// Where `frame`'s document lies; no tab when it lies in none.
TabDocument locate(GObjectPtr<WebKitFrame> frame, WebKitDOMDocument* launcher) {
  TabDocument found;
  WebKitDOMDocument* document = document_of(frame.get());
  std::vector<std::string> origins;
  for (WebKitDOMDocument* at = document; at && static_cast<int>(origins.size()) <= kMaxFrameDepth;) {
    origins.push_back(origin_of(at));
    WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(at);
    WebKitDOMElement* element = window ? webkit_dom_dom_window_get_frame_element(window) : nullptr;
    WebKitDOMDocument* owner = element ? webkit_dom_node_get_owner_document(WEBKIT_DOM_NODE(element)) : nullptr;
    if (owner && owner == launcher) {
      if (!is_tab_frame(element, launcher)) break;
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
std::vector<TabDocument> tab_documents() {
  std::vector<TabDocument> found;
  WebKitDOMDocument* launcher = launcher_document();
  if (!launcher) return found;
  auto& frames = state->frames;
  for (auto it = frames.begin(); it != frames.end();) {
    GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(it->get())));
    if (!frame) {
      it = frames.erase(it);
      continue;
    }
    ++it;
    TabDocument located = locate(std::move(frame), launcher);
    if (located.tab) found.push_back(std::move(located));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const TabDocument& a, const TabDocument& b) { return a.depth < b.depth; });
  return found;
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer);

// --- Stopping the scripts of a closing tab --------------------------------

// Asked by the script engine, on the thread that runs the script, about a
// script that has run longer than the limit; `running` is the global object
// that it was entered from (an event's handler: the handler's own). Only
// reads the list, which changes only while no script runs.
bool stops_script(JSContextRef running, void*) {
  return std::any_of(state->bounded.begin(), state->bounded.end(),
                     [&](const Bounded& bounded) { return bounded.global == running; });
}

// Sets the time limit while any global is bounded.
void limit_scripts() {
  if (state->bounded.empty() || state->limited) return;
  state->limited = JSContextGetGroup(state->bounded.front().global);
  JSContextGroupSetExecutionTimeLimit(state->limited, morv::kLeaveHandlerSeconds, stops_script, nullptr);
}

// From now on, scripts entered from the documents of the tab frame
// `element` that run longer than the limit are stopped, until unbound(key).
void bound(const std::string& key, WebKitDOMElement* element) {
  for (TabDocument& document : tab_documents()) {
    if (document.tab != element) continue;
    JSGlobalContextRef global = webkit_frame_get_javascript_global_context(document.frame.get());
    if (!global) continue;
    JSGlobalContextRetain(global);
    state->bounded.push_back({key, global});
  }
  limit_scripts();
}

void unbound(const std::string& key) {
  std::erase_if(state->bounded, [&](const Bounded& bounded) {
    if (bounded.key != key) return false;
    JSGlobalContextRelease(bounded.global);
    return true;
  });
  // No time limit at all while nothing is closing: the engine then keeps no
  // clock on the scripts it runs.
  if (state->bounded.empty() && state->limited) {
    JSContextGroupClearExecutionTimeLimit(state->limited);
    state->limited = nullptr;
  }
}

// --- Closing a tab ----------------------------------------------------------

std::string close_key(const std::string& frame_id) { return "close " + frame_id; }

std::vector<Closing>::iterator closing_of(const std::string& frame_id) {
  return std::find_if(state->under_way.begin(), state->under_way.end(),
                      [&](const Closing& closing) { return closing.frame_id == frame_id; });
}

void stop_watching(Closing& closing) {
  if (closing.watch) g_source_remove(closing.watch);
  closing.watch = 0;
  unbound(close_key(closing.frame_id));
}

// Gets the tab frame's id, which it frees.
gboolean on_close_watch_over(gpointer data) {
  const std::string frame_id = static_cast<const char*>(data);
  if (auto it = closing_of(frame_id); it != state->under_way.end()) {
    it->watch = 0;
    stop_watching(*it);
  }
  return G_SOURCE_REMOVE;
}

gboolean start_close(gpointer data) {
  const std::string frame_id = static_cast<const char*>(data);
  auto it = closing_of(frame_id);
  WebKitDOMElement* frame = tab_frame_by_id(frame_id);
  if (it == state->under_way.end() || !frame) return G_SOURCE_REMOVE;
  bound(close_key(frame_id), frame);
  it->watch = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kCloseWatchSeconds, on_close_watch_over,
                                         g_strdup(frame_id.c_str()), g_free);
  call_in_launcher("(frame, url) => frame.contentWindow.location.replace(url)", frame, it->url.c_str());
  return G_SOURCE_REMOVE;
}

void on_close_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  auto* element = event_object<WebKitDOMElement>(webkit_dom_event_get_target(event), WEBKIT_DOM_TYPE_ELEMENT);
  if (!is_tab_frame(element, launcher_document())) return;
  const std::string id = id_of(element);
  if (id.empty()) return;
  if (auto it = closing_of(id); it != state->under_way.end()) {
    stop_watching(*it);
    state->under_way.erase(it);
  }
  GCharPtr token(g_uuid_string_random());
  state->under_way.push_back({id, std::string("about:blank#") + token.get()});
  // Later, outside the user's click or key: the shell refuses an about:
  // navigation that a user's action drives.
  g_idle_add_full(G_PRIORITY_DEFAULT, start_close, g_strdup(id.c_str()), g_free);
}

// The closing tab's page has had its "beforeunload": once the engine has
// run every handler, and asked, the page's handlers are done. Whether the
// page then leaves shows at the frame's next load.
void on_tab_leaving(WebKitDOMEventTarget* target, WebKitDOMEvent*, gpointer) {
  if (state->checking) return;
  const std::string id = id_of(tab_frame_of(event_object<WebKitDOMDOMWindow>(target, WEBKIT_DOM_TYPE_DOM_WINDOW)));
  if (id.empty() || closing_of(id) == state->under_way.end()) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        unbound(close_key(static_cast<const char*>(data)));
        return G_SOURCE_REMOVE;
      },
      g_strdup(id.c_str()), g_free);
}

// Once per document: a page's document.open() takes every listener off its
// window, and the frame's load event follows, which puts it on again.
void watch_leaving(WebKitDOMDocument* document) {
  WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(document);
  if (!tab_frame_of(window)) return;
  auto* events = WEBKIT_DOM_EVENT_TARGET(window);
  webkit_dom_event_target_remove_event_listener(events, "beforeunload", G_CALLBACK(on_tab_leaving), FALSE);
  webkit_dom_event_target_add_event_listener(events, "beforeunload", G_CALLBACK(on_tab_leaving), FALSE, nullptr);
}

// At each load of a tab frame: the close's empty document ends the close;
// any other document means the page went elsewhere meanwhile.
void on_frame_load(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  auto* element = event_object<WebKitDOMElement>(webkit_dom_event_get_target(event), WEBKIT_DOM_TYPE_ELEMENT);
  if (!is_tab_frame(element, launcher_document())) return;
  auto* frame = WEBKIT_DOM_HTML_IFRAME_ELEMENT(element);
  WebKitDOMDocument* document = webkit_dom_html_iframe_element_get_content_document(frame);
  if (document) watch_leaving(document);
  auto it = closing_of(id_of(element));
  if (!document || it == state->under_way.end()) return;
  GCharPtr url(webkit_dom_document_get_url(document));
  const bool closed = url && it->url == url.get();
  stop_watching(*it);
  state->under_way.erase(it);
  if (closed) {
    static const std::string report =
        std::string("(frame) => frame.dispatchEvent(new Event('") + morv::kTabClosedReport + "'))";
    call_in_launcher(report.c_str(), element, "");
    // The tab's page is gone with its frame; a full collection frees it
    // once the user has stopped closing tabs.
    morv::collect_closed_pages_soon(launcher_script_context);
    morv::let_wrapper_go(webkit_dom_element_get_class_list(element));
    morv::let_wrapper_go(element);
  }
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (webkit_web_page_get_id(page) != state->page_id || webkit_frame_is_main_frame(frame)) return;
  auto& frames = state->frames;
  bool known = false;
  for (auto it = frames.begin(); it != frames.end();) {
    GObjectPtr<WebKitFrame> seen(static_cast<WebKitFrame*>(g_weak_ref_get(it->get())));
    known = known || seen.get() == frame;
    it = seen ? it + 1 : frames.erase(it);
  }
  if (!known) frames.push_back(morv::new_weak_ref(frame));
  // A tab frame's new document, as soon as it has a window.
  if (WebKitDOMDocument* document = document_of(frame)) watch_leaving(document);
}

// --- Asking before the window closes ----------------------------------------

// The check runs in a script world of its own, whose globals and
// prototypes no page can reach or change; the page's handlers, in the
// page's own world, get an event of the engine's own kind, for which a
// returned text counts as the page's leave-page text. They asked for the
// question by the engine's rules when one cancelled the event or gave it a
// text. A handler that the time limit stops asks nothing.
constexpr const char* kLeaveCheckScript = R"JS((() => {
  const event = document.createEvent('BeforeUnloadEvent');
  event.initEvent('beforeunload', false, true);
  window.dispatchEvent(event);
  return event.defaultPrevented || event.returnValue !== '';
})())JS";

WebKitScriptWorld* check_world() {
  static WebKitScriptWorld* const world = webkit_script_world_new_with_name("morv-leave-check");
  return world;
}

// Runs the "beforeunload" handlers of `frame`'s page without leaving it.
// The world's global in the page's document is what the handlers are
// entered from, so it is what the time limit stops.
bool would_ask(WebKitFrame* frame) {
  const std::string key = "check";
  JSGlobalContextRef global = webkit_frame_get_javascript_context_for_script_world(frame, check_world());
  if (!global) return false;
  JSGlobalContextRetain(global);
  state->bounded.push_back({key, global});
  limit_scripts();
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, check_world()));
  GObjectPtr<JSCValue> asked(jsc_context_evaluate(context.get(), kLeaveCheckScript, -1));
  jsc_context_clear_exception(context.get());
  unbound(key);
  return asked && jsc_value_is_boolean(asked.get()) && jsc_value_to_boolean(asked.get());
}

std::string title_of(WebKitDOMElement* tab) {
  const std::string frame_id = id_of(tab);
  WebKitDOMDocument* launcher = launcher_document();
  if (!launcher || !g_str_has_prefix(frame_id.c_str(), "iframe-")) return "";
  const std::string label_id = "title-" + frame_id.substr(std::string("iframe-").size());
  WebKitDOMElement* label = webkit_dom_document_get_element_by_id(launcher, label_id.c_str());
  GCharPtr text(label ? webkit_dom_node_get_text_content(WEBKIT_DOM_NODE(label)) : nullptr);
  return text ? text.get() : "";
}

// The titles of the tabs whose pages would ask, in the order of the tab
// frames in the launcher document, which is the tab bar's.
std::vector<std::string> tabs_that_would_ask() {
  std::vector<std::string> titles;
  WebKitDOMDocument* launcher = launcher_document();
  WebKitDOMElement* container = launcher ? webkit_dom_document_get_element_by_id(launcher, "iframeContainer") : nullptr;
  if (!container) return titles;
  const std::vector<TabDocument> documents = tab_documents();
  state->checking = true;
  for (WebKitDOMElement* tab = webkit_dom_element_get_first_element_child(container); tab;
       tab = webkit_dom_element_get_next_element_sibling(tab)) {
    if (!is_tab_frame(tab, launcher)) continue;
    bool asks = false;
    for (const TabDocument& document : documents) {
      if (document.tab == tab && document.asks_for_tab && would_ask(document.frame.get())) {
        asks = true;
        break;
      }
    }
    if (asks) titles.push_back(title_of(tab));
  }
  state->checking = false;
  return titles;
}

gboolean on_view_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), morv::kLeaveCheckMessage) != 0) return FALSE;
  GVariantBuilder titles;
  g_variant_builder_init(&titles, G_VARIANT_TYPE("as"));
  for (const std::string& title : tabs_that_would_ask()) {
    // A text that is not UTF-8 cannot travel.
    GCharPtr valid(g_utf8_make_valid(title.c_str(), static_cast<gssize>(title.size())));
    g_variant_builder_add(&titles, "s", valid.get());
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new(morv::kLeaveCheckMessage, g_variant_new(morv::kLeaveCheckReply, &titles)));
  return TRUE;
}

// --- Wiring -----------------------------------------------------------------

void on_launcher_loaded(WebKitWebPage* page, gpointer) {
  WebKitDOMDocument* document = launcher_document();
  if (!document || webkit_web_page_get_dom_document(page) != document) return;
  auto* events = WEBKIT_DOM_EVENT_TARGET(document);
  webkit_dom_event_target_add_event_listener(events, morv::kTabCloseRequest, G_CALLBACK(on_close_request), TRUE,
                                             nullptr);
  // Load events of the tab frames do not bubble, but pass the document on
  // their way down.
  webkit_dom_event_target_add_event_listener(events, "load", G_CALLBACK(on_frame_load), TRUE, nullptr);
  // Tells the launcher page that closes go through here; without this
  // module it takes tabs away at once.
  if (WebKitDOMElement* root = webkit_dom_document_get_document_element(document)) {
    webkit_dom_element_set_attribute(root, morv::kTabCloseAttribute, "", nullptr);
  }
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  if (webkit_web_page_get_id(page) != state->page_id) return;
  g_signal_connect(page, "document-loaded", G_CALLBACK(on_launcher_loaded), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_view_message), nullptr);
}

}  // namespace

namespace morv {

void watch_tab_closing(WebKitWebExtension* extension, guint64 page_id) {
  state = new TabClosing{extension, page_id, {}, {}, {}, nullptr, false};
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

}  // namespace morv
