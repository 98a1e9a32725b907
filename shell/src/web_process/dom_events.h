#pragma once

// Native listeners on the engine's DOM objects, which no page sees.

#include <webkit2/webkit-web-extension.h>

namespace morv {

// The engine's node cache owns the DOM wrappers that this API returns,
// whatever their annotations say: it takes back every reference it gave
// out when their document goes. So nothing here drops a reference that it
// did not take, and a wrapper that is kept is kept weakly.
template <typename T>
T* event_object(WebKitDOMEventTarget* target, GType type) {
  return target && g_type_is_a(G_OBJECT_TYPE(target), type) ? reinterpret_cast<T*>(target) : nullptr;
}

// The frame element an event of the launcher document is aimed at.
inline WebKitDOMHTMLIFrameElement* target_frame(WebKitDOMEvent* event) {
  return event_object<WebKitDOMHTMLIFrameElement>(webkit_dom_event_get_target(event),
                                                  WEBKIT_DOM_TYPE_HTML_IFRAME_ELEMENT);
}

// The document of the frame element an event of the launcher document is
// aimed at; null before it has one.
inline WebKitDOMDocument* target_frame_document(WebKitDOMEvent* event) {
  WebKitDOMHTMLIFrameElement* element = target_frame(event);
  return element ? webkit_dom_html_iframe_element_get_content_document(element) : nullptr;
}

// Once per listener: a page's document.open() takes every listener off its
// document and window, and the frame's load event follows, which puts them
// on again. The engine takes a listener off by its handler alone.
inline void listen_once(WebKitDOMEventTarget* target, const char* type, GCallback handler, gboolean capture,
                        gpointer data) {
  webkit_dom_event_target_remove_event_listener(target, type, handler, capture);
  webkit_dom_event_target_add_event_listener(target, type, handler, capture, data);
}

// Listens on the launcher document's `type` events on their way down to
// the tab frames' elements.
inline void listen_on_frames(WebKitDOMDocument* launcher, const char* type, GCallback handler, gpointer data) {
  webkit_dom_event_target_add_event_listener(WEBKIT_DOM_EVENT_TARGET(launcher), type, handler, TRUE, data);
}

}  // namespace morv
