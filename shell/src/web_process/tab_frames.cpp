// The shell's module in the web process: what the launcher page's tab
// frames need from their pages, without a script in any framed page.
// - Each new document of a tab frame is reported to the launcher page with
//   its address, for the tab's own history.
// - The element that had the focus in a tab's page gets it back when the
//   tab is shown again (the engine takes it away when another frame gets
//   the focus).
// - A tab frame reloads when the launcher page asks for it.
// - A tab frame's page is printed when the launcher page asks for it.
// - A tab page's `autofocus` field gets the focus, which the engine does not
//   give in a frame of another origin than the top document.
// - Tabs are closed, and their pages asked before the window closes, by
//   tab_closing.cpp.
// - The UI process is told which document loads are a tab frame's own, so
//   that only those can mark a tab as failed.
//
// It listens on the launcher page's document and on the tab frames'
// documents natively, outside JavaScript, so a framed page neither sees it
// nor can talk to it. It makes no script world: a world gets a global
// object of its own in each document that it is used in. It runs script
// only in the launcher page; in a framed page it only reads `document` and
// calls `location.reload()` through the engine's API, and a page can
// redefine neither.
//
// The engine's DOM API for this process is deprecated in favour of
// JavaScript, but it is the one way to reach a frame's document without a
// script world in it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <JavaScriptCore/JavaScript.h>
#include <libsoup/soup.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app_origin.h"
#include "dom_wrappers.h"
#include "frame_documents.h"
#include "frame_permissions.h"
#include "gobject_ptr.h"
#include "link_policy.h"
#include "page_dialogs.h"
#include "shell_channel_module.h"
#include "tab_closing.h"
#include "tab_notifications.h"
#include "tab_protocol.h"

namespace {

using morv::GCharPtr;
using morv::GObjectPtr;
using morv::is_app_origin;
using morv::is_web_uri;

constexpr const char* kFocusKey = "morv-remembered-focus";

struct Launcher {
  WebKitWebExtension* extension = nullptr;
  guint64 page_id = 0;
  // The frames below the launcher page's main frame that have had a
  // document, to find the one a tab element holds.
  std::vector<morv::WeakRefPtr> frames;
};
// Lives as long as the process.
Launcher* launcher = nullptr;

// The engine's node cache owns the DOM wrappers that this API returns,
// whatever their annotations say: it takes back every reference it gave
// out when their document goes. So nothing here drops a reference that it
// did not take, and a wrapper that is kept is kept weakly.
template <typename T>
T* event_object(WebKitDOMEventTarget* target, GType type) {
  return target && g_type_is_a(G_OBJECT_TYPE(target), type) ? reinterpret_cast<T*>(target) : nullptr;
}

WebKitDOMElement* target_element(WebKitDOMEvent* event) {
  return event_object<WebKitDOMElement>(webkit_dom_event_get_target(event), WEBKIT_DOM_TYPE_ELEMENT);
}

// The tab frame element an event of the launcher document is aimed at.
WebKitDOMHTMLIFrameElement* target_tab_frame(WebKitDOMEvent* event) {
  return event_object<WebKitDOMHTMLIFrameElement>(webkit_dom_event_get_target(event),
                                                  WEBKIT_DOM_TYPE_HTML_IFRAME_ELEMENT);
}

// --- The focus of a hidden tab's page -------------------------------------

// What a tab frame's document remembers, kept on the document's wrapper,
// which goes with the document. The element is held weakly: the node cache
// gives its wrapper to the frame whose document the element was in when it
// was first wrapped, which need not be this one (a page can move its
// elements into a frame of its own, even while their focus event is on its
// way), and takes it back when that frame's document goes.
struct RememberedFocus {
  RememberedFocus() { g_weak_ref_init(&element, nullptr); }
  ~RememberedFocus() { g_weak_ref_clear(&element); }
  RememberedFocus(const RememberedFocus&) = delete;
  RememberedFocus& operator=(const RememberedFocus&) = delete;
  GWeakRef element;
  // A page's `autofocus` is honoured once, as a browser honours it once
  // per document.
  bool autofocus_seen = false;
};

RememberedFocus* remembered_focus(WebKitDOMDocument* document) {
  return static_cast<RememberedFocus*>(g_object_get_data(G_OBJECT(document), kFocusKey));
}

bool is_empty_focus(WebKitDOMDocument* document, WebKitDOMElement* element) {
  return !element || element == WEBKIT_DOM_ELEMENT(webkit_dom_document_get_body(document)) ||
         element == webkit_dom_document_get_document_element(document);
}

// The document a listener of the tab frame's document was called for.
WebKitDOMDocument* current_document(WebKitDOMEvent* event) {
  return event_object<WebKitDOMDocument>(webkit_dom_event_get_current_target(event), WEBKIT_DOM_TYPE_DOCUMENT);
}

// A page can send focus events of its own (dispatchEvent) at any element,
// and this API does not tell them from the engine's. So an event is only a
// cue here: what has the focus is read from the engine.

void on_focus_in(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  WebKitDOMDocument* document = current_document(event);
  RememberedFocus* focus = document ? remembered_focus(document) : nullptr;
  if (!focus) return;
  // The engine has focused the element when it sends the event.
  WebKitDOMElement* active = webkit_dom_document_get_active_element(document);
  if (!is_empty_focus(document, active) && active == target_element(event)) g_weak_ref_set(&focus->element, active);
}

void on_focus_out(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  WebKitDOMDocument* document = current_document(event);
  if (!document || !remembered_focus(document)) return;
  // Whether the focus moved inside this page or left its window is known
  // only once the move is over: a click on nothing in the page forgets the
  // element, a move to another frame keeps it. The page may be gone by then.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        GObjectPtr<GObject> still(static_cast<GObject*>(g_weak_ref_get(static_cast<GWeakRef*>(data))));
        auto* moved = WEBKIT_DOM_DOCUMENT(still.get());
        RememberedFocus* focus = moved ? remembered_focus(moved) : nullptr;
        if (focus && webkit_dom_document_has_focus(moved) &&
            is_empty_focus(moved, webkit_dom_document_get_active_element(moved))) {
          g_weak_ref_set(&focus->element, nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      morv::new_weak_ref(document).release(), morv::WeakRefFree::notify);
}

// The kept element takes the focus again, once the engine has given the
// page's window the focus and nothing in the page has it.
void give_back_focus(WebKitDOMDocument* document) {
  RememberedFocus* focus = remembered_focus(document);
  // A window that the engine has not given the focus is left alone.
  if (!focus || !webkit_dom_document_has_focus(document)) return;
  GObjectPtr<WebKitDOMElement> element(static_cast<WebKitDOMElement*>(g_weak_ref_get(&focus->element)));
  if (element && webkit_dom_node_contains(WEBKIT_DOM_NODE(document), WEBKIT_DOM_NODE(element.get())) &&
      is_empty_focus(document, webkit_dom_document_get_active_element(document))) {
    webkit_dom_element_focus(element.get());
  }
}

// The engine moves the focus in a frame of another origin only while it
// handles a user's action. A page whose field could not take the focus when
// it loaded gets it at the user's first key, before the key is handled, so
// that what the user types goes there. The user's own key: the shell makes
// up no user's action, which would let the page's handlers open windows.
void on_key_down(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  if (WebKitDOMDocument* document = current_document(event)) give_back_focus(document);
}

// Gets no data of its own: it finds the document, and what that remembers,
// from the window each time, so that it holds nothing that could go before
// the window's wrapper does.
void on_window_focus(WebKitDOMEventTarget* target, WebKitDOMEvent*, gpointer) {
  auto* window = event_object<WebKitDOMDOMWindow>(target, WEBKIT_DOM_TYPE_DOM_WINDOW);
  WebKitDOMDocument* document = window ? webkit_dom_dom_window_get_document(window) : nullptr;
  if (document) give_back_focus(document);
}

// The engine ignores `autofocus` in a frame of another origin than the top
// document, which every tab page is; a browser gives the focus to the first
// such element of a page that nothing has focused yet. Here the element is
// kept as the tab's focus, which the page gets when its tab is shown (or,
// where the engine refuses that, at the user's first key there). Frames
// nested in the page are not asked, as a browser ignores `autofocus` in a
// frame of another origin than its top document.
void take_autofocus(WebKitDOMDocument* document) {
  RememberedFocus* focus = remembered_focus(document);
  if (!focus || focus->autofocus_seen) return;
  WebKitDOMElement* wanted = webkit_dom_document_query_selector(document, "[autofocus]", nullptr);
  if (!wanted) return;
  focus->autofocus_seen = true;
  GObjectPtr<WebKitDOMElement> kept(static_cast<WebKitDOMElement*>(g_weak_ref_get(&focus->element)));
  // What the page or the user focused first wins.
  if (kept || !is_empty_focus(document, webkit_dom_document_get_active_element(document))) return;
  g_weak_ref_set(&focus->element, wanted);
}

// Once per listener: a page's document.open() takes every listener off its
// document and window, and the frame's load event follows, which puts them
// on again.
void listen_once(WebKitDOMEventTarget* target, const char* type, GCallback handler, gboolean capture) {
  webkit_dom_event_target_remove_event_listener(target, type, handler, capture);
  webkit_dom_event_target_add_event_listener(target, type, handler, capture, nullptr);
}

void keep_focus_of(WebKitDOMDocument* document) {
  WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(document);
  if (!window) return;
  if (!remembered_focus(document)) {
    auto* focus = new RememberedFocus;
    // A page that took the focus before it finished loading.
    if (WebKitDOMElement* active = webkit_dom_document_get_active_element(document);
        !is_empty_focus(document, active)) {
      g_weak_ref_set(&focus->element, active);
    }
    g_object_set_data_full(
        G_OBJECT(document), kFocusKey, focus, +[](gpointer data) { delete static_cast<RememberedFocus*>(data); });
  }
  auto* events = WEBKIT_DOM_EVENT_TARGET(document);
  listen_once(events, "focusin", G_CALLBACK(on_focus_in), TRUE);
  listen_once(events, "focusout", G_CALLBACK(on_focus_out), TRUE);
  listen_once(WEBKIT_DOM_EVENT_TARGET(window), "focus", G_CALLBACK(on_window_focus), FALSE);
  listen_once(events, "keydown", G_CALLBACK(on_key_down), TRUE);
  take_autofocus(document);
  give_back_focus(document);
}

// A tab page's focus is kept from its parsed document on, so that its
// `autofocus` field takes the keys before its images have loaded.
void on_tab_content_loaded(WebKitDOMEventTarget* target, WebKitDOMEvent*, gpointer) {
  auto* window = event_object<WebKitDOMDOMWindow>(target, WEBKIT_DOM_TYPE_DOM_WINDOW);
  WebKitDOMDocument* document = window ? webkit_dom_dom_window_get_document(window) : nullptr;
  if (document) keep_focus_of(document);
}

// --- Reports and reloads -------------------------------------------------

WebKitFrame* launcher_main_frame() {
  WebKitWebPage* page = webkit_web_extension_get_page(launcher->extension, launcher->page_id);
  return page ? webkit_web_page_get_main_frame(page) : nullptr;
}

// Calls `function` (a script run in the launcher page, the shell's own)
// with the tab frame's element and `text`.
void call_in_launcher(const char* function, WebKitDOMHTMLIFrameElement* frame, const char* text) {
  morv::call_in_launcher(launcher_main_frame(), function, WEBKIT_DOM_OBJECT(frame), text);
}

// The engine's frame that shows `document`, among the launcher's frames.
GObjectPtr<WebKitFrame> frame_showing(WebKitDOMDocument* document) {
  for (auto& ref : launcher->frames) {
    GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(ref.get())));
    if (!frame) continue;
    // The page's own world already has its global object, or the frame
    // would not be listed. "document" cannot be redefined by the page.
    GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame.get()));
    GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
    GObjectPtr<JSCValue> shown(jsc_value_object_get_property(global.get(), "document"));
    if (WEBKIT_DOM_NODE(document) == webkit_dom_node_for_js_value(shown.get())) return frame;
  }
  return nullptr;
}

void reload(WebKitDOMHTMLIFrameElement* element) {
  WebKitDOMDocument* document = webkit_dom_html_iframe_element_get_content_document(element);
  if (!document) return;
  if (auto frame = frame_showing(document)) {
    // A reload as the page's own: the engine asks before it posts a form
    // again. Both properties are the engine's own, which no page can replace.
    GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame.get()));
    GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
    GObjectPtr<JSCValue> location(jsc_value_object_get_property(global.get(), "location"));
    if (jsc_value_is_object(location.get())) {
      GObjectPtr<JSCValue> result(jsc_value_object_invoke_method(location.get(), "reload", G_TYPE_NONE));
    }
    return;
  }
  // Not known to the engine's script side: load the address it shows again.
  GCharPtr url(webkit_dom_document_get_url(document));
  if (url && is_web_uri(url.get())) {
    call_in_launcher("(frame, url) => frame.contentWindow.location.replace(url)", element, url.get());
  }
}

void on_reload_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  if (WebKitDOMHTMLIFrameElement* element = target_tab_frame(event)) reload(element);
}

void on_frame_load(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  WebKitDOMHTMLIFrameElement* element = target_tab_frame(event);
  WebKitDOMDocument* document = element ? webkit_dom_html_iframe_element_get_content_document(element) : nullptr;
  if (!document) return;
  keep_focus_of(document);
  GCharPtr url(webkit_dom_document_get_url(document));
  if (url && is_web_uri(url.get())) {
    static const std::string report = std::string("(frame, url) => frame.dispatchEvent(new CustomEvent('") +
                                      morv::kFrameShownReport + "', { detail: url }))";
    call_in_launcher(report.c_str(), element, url.get());
  }
}

void on_document_loaded(WebKitWebPage* page, gpointer) {
  const char* uri = webkit_web_page_get_uri(page);
  if (!uri || !is_app_origin(uri)) return;
  // Load events of the tab frames do not bubble, but pass the document on
  // their way down.
  auto* events = WEBKIT_DOM_EVENT_TARGET(webkit_web_page_get_dom_document(page));
  webkit_dom_event_target_add_event_listener(events, "load", G_CALLBACK(on_frame_load), TRUE, nullptr);
  webkit_dom_event_target_add_event_listener(events, morv::kTabReloadRequest, G_CALLBACK(on_reload_request), TRUE,
                                             nullptr);
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (webkit_web_page_get_id(page) != launcher->page_id || webkit_frame_is_main_frame(frame)) return;
  auto& frames = launcher->frames;
  for (auto it = frames.begin(); it != frames.end();) {
    GObjectPtr<WebKitFrame> known(static_cast<WebKitFrame*>(g_weak_ref_get(it->get())));
    if (known.get() == frame) return;
    it = known ? it + 1 : frames.erase(it);
  }
  frames.push_back(morv::new_weak_ref(frame));
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  if (webkit_web_page_get_id(page) == launcher->page_id) {
    g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), nullptr);
  }
}

// --- Printing ---------------------------------------------------------------
//
// The launcher page asks (by an event on the tab frame's element, on its
// own document, which no framed page can reach) when the user pressed the
// print key. The engine's native print of the frame's window prints that
// page alone, whatever the page has put on its own `print`, and the view
// runs the print dialog.

void on_print_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  WebKitDOMHTMLIFrameElement* element = target_tab_frame(event);
  WebKitDOMDocument* document = element ? webkit_dom_html_iframe_element_get_content_document(element) : nullptr;
  WebKitDOMDOMWindow* window = document ? webkit_dom_document_get_default_view(document) : nullptr;
  if (window) webkit_dom_dom_window_print(window);
}

void on_launcher_loaded_for_printing(WebKitWebPage* page, gpointer) {
  const char* uri = webkit_web_page_get_uri(page);
  if (!uri || !is_app_origin(uri)) return;
  auto* events = WEBKIT_DOM_EVENT_TARGET(webkit_web_page_get_dom_document(page));
  webkit_dom_event_target_add_event_listener(events, morv::kTabPrintRequest, G_CALLBACK(on_print_request), TRUE,
                                             nullptr);
}

void on_page_created_for_printing(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  if (webkit_web_page_get_id(page) == launcher->page_id) {
    g_signal_connect(page, "document-loaded", G_CALLBACK(on_launcher_loaded_for_printing), nullptr);
  }
}

// --- Which loads are a tab frame's own ------------------------------------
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

// A load that the launcher page is about to start in a tab frame whose
// document has never been replaced: the engine fires no "beforeunload"
// there after the frame's first load failed.
struct ExpectedLoad {
  std::string frame_id;
  std::string uri;
  gint64 until = 0;
};

// The first load of a tab that a page opened, sent with the Referer that the
// opening page's request had, as a browser sends its new tab's.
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

struct TabLoad {
  std::string frame_id;  // the tab frame element's id; empty when none is under way
  std::string uri;
  guint source = 0;
  std::vector<ExpectedLoad> expected;
  std::vector<FirstReferrer> referrers;
  std::vector<DocumentLoad> documents;
};
// Lives as long as the process.
TabLoad* tab_load = nullptr;

WebKitDOMDocument* launcher_document() {
  WebKitWebPage* page = webkit_web_extension_get_page(launcher->extension, launcher->page_id);
  return page ? webkit_web_page_get_dom_document(page) : nullptr;
}

// The tab frame element whose document `window` is, or null for any other
// window (the launcher's, a nested frame's).
WebKitDOMElement* tab_frame_of(WebKitDOMDOMWindow* window) {
  WebKitDOMElement* element = window ? webkit_dom_dom_window_get_frame_element(window) : nullptr;
  if (!element || !g_type_is_a(G_OBJECT_TYPE(element), WEBKIT_DOM_TYPE_HTML_IFRAME_ELEMENT)) return nullptr;
  WebKitDOMDocument* owner = webkit_dom_node_get_owner_document(WEBKIT_DOM_NODE(element));
  if (!owner || owner != launcher_document()) return nullptr;
  WebKitDOMDOMTokenList* classes = webkit_dom_element_get_class_list(element);
  return classes && webkit_dom_dom_token_list_contains(classes, "app-iframe") ? element : nullptr;
}

constexpr gint64 kDocumentLoadMemoryUs = gint64{60} * G_USEC_PER_SEC;
constexpr std::size_t kDocumentLoadsKept = 16;

WebKitDOMHTMLIFrameElement* tab_frame_by_id(const std::string& id) {
  WebKitDOMDocument* document = launcher_document();
  WebKitDOMElement* element = document ? webkit_dom_document_get_element_by_id(document, id.c_str()) : nullptr;
  return event_object<WebKitDOMHTMLIFrameElement>(reinterpret_cast<WebKitDOMEventTarget*>(element),
                                                  WEBKIT_DOM_TYPE_HTML_IFRAME_ELEMENT);
}

void note_document_load(const std::string& frame_id, const std::string& uri) {
  auto& documents = tab_load->documents;
  std::erase_if(documents, [&](const DocumentLoad& load) { return load.frame_id == frame_id; });
  if (documents.size() >= kDocumentLoadsKept) documents.erase(documents.begin());
  documents.push_back({frame_id, uri, g_get_monotonic_time() + kDocumentLoadMemoryUs});
}

// A tab frame's document was sent on from `from` to `to`: the launcher
// page is told on the frame's element.
void follow_redirect(const char* from, const char* to) {
  const gint64 now = g_get_monotonic_time();
  auto& documents = tab_load->documents;
  std::erase_if(documents, [now](const DocumentLoad& load) { return load.until < now; });
  auto it =
      std::find_if(documents.begin(), documents.end(), [from](const DocumentLoad& load) { return load.uri == from; });
  if (it == documents.end()) return;
  it->uri = to;
  if (WebKitDOMHTMLIFrameElement* frame = tab_frame_by_id(it->frame_id)) {
    static const std::string report = std::string("(frame, url) => frame.dispatchEvent(new CustomEvent('") +
                                      morv::kFrameRedirectedReport + "', { detail: url }))";
    call_in_launcher(report.c_str(), frame, to);
  }
}

void tell_view(const std::string& frame_id, const std::string& uri) {
  note_document_load(frame_id, uri);
  WebKitWebPage* page = webkit_web_extension_get_page(launcher->extension, launcher->page_id);
  if (!page) return;
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(morv::kTabFrameLoadMessage,
                              g_variant_new(morv::kTabFrameLoadParameters, frame_id.c_str(), uri.c_str())),
      nullptr, nullptr, nullptr);
}

gboolean on_tab_load_settled(gpointer) {
  tab_load->source = 0;
  if (!tab_load->frame_id.empty() && !tab_load->uri.empty()) {
    std::erase_if(tab_load->expected, [](const ExpectedLoad& load) { return load.frame_id == tab_load->frame_id; });
    tell_view(tab_load->frame_id, tab_load->uri);
  }
  tab_load->frame_id.clear();
  tab_load->uri.clear();
  return G_SOURCE_REMOVE;
}

void on_tab_beforeunload(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  auto* window =
      event_object<WebKitDOMDOMWindow>(webkit_dom_event_get_current_target(event), WEBKIT_DOM_TYPE_DOM_WINDOW);
  WebKitDOMElement* element = tab_frame_of(window);
  if (!element) return;
  // Other tab frames may navigate in the same turn of the loop (the
  // launcher page opening its saved tabs): each request follows its own
  // frame's event.
  if (tab_load->source && !tab_load->uri.empty()) {
    g_source_remove(tab_load->source);
    on_tab_load_settled(nullptr);
  }
  GCharPtr id(webkit_dom_element_get_id(element));
  tab_load->frame_id = id ? id.get() : "";
  tab_load->uri.clear();
  // Before any other source: the document's request is sent before the
  // loop runs again, or this navigation sends none.
  if (!tab_load->source) tab_load->source = g_idle_add_full(G_PRIORITY_HIGH, on_tab_load_settled, nullptr, nullptr);
}

// The request is the first of the tab frame `frame_id`'s document.
void add_first_referrer(const std::string& frame_id, const char* uri, WebKitURIRequest* request) {
  const gint64 now = g_get_monotonic_time();
  auto& referrers = tab_load->referrers;
  std::erase_if(referrers, [now](const FirstReferrer& first) { return first.until < now; });
  auto it = std::find_if(referrers.begin(), referrers.end(),
                         [&](const FirstReferrer& first) { return first.frame_id == frame_id && first.uri == uri; });
  if (it == referrers.end()) return;
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    soup_message_headers_replace(headers, "Referer", it->referrer.c_str());
  }
  referrers.erase(it);
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || !is_web_uri(uri)) return FALSE;
  if (redirected) {
    if (const char* from = webkit_uri_response_get_uri(redirected)) follow_redirect(from, uri);
    return FALSE;
  }
  if (!tab_load->frame_id.empty()) {
    tab_load->uri = uri;
    add_first_referrer(tab_load->frame_id, uri, request);
    return FALSE;
  }
  const gint64 now = g_get_monotonic_time();
  std::erase_if(tab_load->expected, [now](const ExpectedLoad& load) { return load.until < now; });
  for (auto it = tab_load->expected.begin(); it != tab_load->expected.end(); ++it) {
    if (it->uri == uri) {
      add_first_referrer(it->frame_id, uri, request);
      tell_view(it->frame_id, it->uri);
      tab_load->expected.erase(it);
      break;
    }
  }
  return FALSE;
}

// A tab's document leaves for good (its frame shows another, or goes): its
// window is of no more use, nor its listeners.
void on_tab_pagehide(WebKitDOMEventTarget* window, WebKitDOMEvent*, gpointer) { morv::let_wrapper_go(window); }

// Again at each load of the frame: listen_once() keeps it to one listener,
// also after a page's document.open() took it off.
void watch_tab_loads(WebKitDOMDocument* document) {
  WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(document);
  if (!tab_frame_of(window)) return;
  listen_once(WEBKIT_DOM_EVENT_TARGET(window), "beforeunload", G_CALLBACK(on_tab_beforeunload), FALSE);
  listen_once(WEBKIT_DOM_EVENT_TARGET(window), "DOMContentLoaded", G_CALLBACK(on_tab_content_loaded), FALSE);
  listen_once(WEBKIT_DOM_EVENT_TARGET(window), "pagehide", G_CALLBACK(on_tab_pagehide), FALSE);
}

// Every document of a tab frame is watched from its load on; the frame's
// empty first document when the launcher page asks, right after it made
// the frame.
void on_tab_frame_document(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  WebKitDOMHTMLIFrameElement* element = target_tab_frame(event);
  WebKitDOMDocument* document = element ? webkit_dom_html_iframe_element_get_content_document(element) : nullptr;
  if (document) watch_tab_loads(document);
}

// The launcher page is about to load the address in `kTabFrameLoadAttribute`
// into the tab frame.
void on_tab_load_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  WebKitDOMHTMLIFrameElement* element = target_tab_frame(event);
  if (!element) return;
  on_tab_frame_document(nullptr, event, nullptr);
  GCharPtr id(webkit_dom_element_get_id(WEBKIT_DOM_ELEMENT(element)));
  GCharPtr uri(webkit_dom_element_get_attribute(WEBKIT_DOM_ELEMENT(element), morv::kTabFrameLoadAttribute));
  if (!id || !uri || !is_web_uri(uri.get())) return;
  std::erase_if(tab_load->expected, [&](const ExpectedLoad& load) { return load.frame_id == id.get(); });
  // The request follows the engine's policy decision, within moments.
  const gint64 until = g_get_monotonic_time() + gint64{5} * G_USEC_PER_SEC;
  tab_load->expected.push_back({id.get(), uri.get(), until});
  std::erase_if(tab_load->referrers, [&](const FirstReferrer& first) { return first.frame_id == id.get(); });
  GCharPtr referrer(webkit_dom_element_get_attribute(WEBKIT_DOM_ELEMENT(element), morv::kTabFrameReferrerAttribute));
  if (referrer && is_web_uri(referrer.get()) && morv::is_header_value(referrer.get())) {
    tab_load->referrers.push_back({id.get(), uri.get(), referrer.get(), until});
  }
}

void on_launcher_loaded_for_loads(WebKitWebPage* page, gpointer) {
  const char* uri = webkit_web_page_get_uri(page);
  if (!uri || !is_app_origin(uri)) return;
  auto* events = WEBKIT_DOM_EVENT_TARGET(webkit_web_page_get_dom_document(page));
  webkit_dom_event_target_add_event_listener(events, "load", G_CALLBACK(on_tab_frame_document), TRUE, nullptr);
  webkit_dom_event_target_add_event_listener(events, morv::kTabFrameWatchRequest, G_CALLBACK(on_tab_frame_document),
                                             TRUE, nullptr);
  webkit_dom_event_target_add_event_listener(events, morv::kTabFrameLoadRequest, G_CALLBACK(on_tab_load_request), TRUE,
                                             nullptr);
}

// A tab frame's new document, as soon as it has a window: a link of the
// page can be followed before the page has loaded.
void on_window_cleared_for_loads(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (webkit_web_page_get_id(page) != launcher->page_id || webkit_frame_is_main_frame(frame)) return;
  if (WebKitDOMDocument* document = morv::document_of(frame)) watch_tab_loads(document);
}

void on_page_created_for_loads(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  if (webkit_web_page_get_id(page) != launcher->page_id) return;
  g_signal_connect(page, "document-loaded", G_CALLBACK(on_launcher_loaded_for_loads), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

// Called by the engine when it loads this module. The shell passes the
// launcher view's page id.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  guint64 page_id = 0;
  // GLib's readers take no const variant; nothing here changes it.
  auto* arguments = const_cast<GVariant*>(data);
  if (!arguments || !g_variant_is_of_type(arguments, G_VARIANT_TYPE(morv::kModuleStartParameters))) return;
  g_variant_get(arguments, "(t)", &page_id);
  launcher = new Launcher{extension, page_id, {}};
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created_for_printing), nullptr);
  tab_load = new TabLoad;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created_for_loads), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_cleared_for_loads),
                   nullptr);
  morv::watch_tab_notifications(extension, page_id);
  morv::refuse_permissions_outside_server(extension, page_id);
  morv::open_shell_channel(extension, page_id);
  morv::watch_tab_closing(extension, page_id);
  morv::pace_page_dialogs(extension, page_id);
}
