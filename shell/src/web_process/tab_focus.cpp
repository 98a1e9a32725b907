// The focus of the tabs' pages, kept from outside their pages.
// - The element that had the focus in a tab's page gets it back when the
//   tab is shown again (the engine takes it away when another frame gets
//   the focus).
// - A tab page's `autofocus` field gets the focus, which the engine does not
//   give in a frame of another origin than the top document.
//
// It listens on the tab frames' documents and windows natively, outside
// JavaScript, so a framed page neither sees it nor can talk to it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "tab_focus.h"

#include <memory>

#include "dom_events.h"
#include "gobject_ptr.h"

namespace {

using morv::event_object;
using morv::GObjectPtr;
using morv::listen_once;

constexpr const char* kFocusKey = "morv-remembered-focus";

WebKitDOMElement* target_element(WebKitDOMEvent* event) {
  return event_object<WebKitDOMElement>(webkit_dom_event_get_target(event), WEBKIT_DOM_TYPE_ELEMENT);
}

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

// Again at each load of the frame (see listen_once()).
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
  listen_once(events, "focusin", G_CALLBACK(on_focus_in), TRUE, nullptr);
  listen_once(events, "focusout", G_CALLBACK(on_focus_out), TRUE, nullptr);
  listen_once(WEBKIT_DOM_EVENT_TARGET(window), "focus", G_CALLBACK(on_window_focus), FALSE, nullptr);
  listen_once(events, "keydown", G_CALLBACK(on_key_down), TRUE, nullptr);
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

void on_frame_load(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  if (WebKitDOMDocument* document = morv::target_frame_document(event)) keep_focus_of(document);
}

class TabFocus : public morv::ModuleFeature {
 public:
  void on_launcher_document(WebKitDOMDocument* document) override {
    morv::listen_on_frames(document, "load", G_CALLBACK(on_frame_load), nullptr);
  }
  void on_tab_document(WebKitDOMDocument* document) override {
    listen_once(WEBKIT_DOM_EVENT_TARGET(webkit_dom_document_get_default_view(document)), "DOMContentLoaded",
                G_CALLBACK(on_tab_content_loaded), FALSE, nullptr);
  }
};

}  // namespace

namespace morv {

std::unique_ptr<ModuleFeature> make_tab_focus(WebProcessModule&) { return std::make_unique<TabFocus>(); }

}  // namespace morv
