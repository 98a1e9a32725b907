#pragma once

// What the module's parts read of a frame and of the launcher page's tab
// frames, through the engine's own objects, which no page can redefine.

#include <webkit2/webkit-web-extension.h>

#include <string>

#include "gobject_ptr.h"

namespace morv {

// The document that `frame` shows, as the engine holds it; null before it
// has one.
inline WebKitDOMDocument* document_of(WebKitFrame* frame) {
  // "document" is the engine's own, which no page can redefine.
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  GObjectPtr<JSCValue> shown(jsc_value_object_get_property(global.get(), "document"));
  WebKitDOMNode* node = webkit_dom_node_for_js_value(shown.get());
  return node && g_type_is_a(G_OBJECT_TYPE(node), WEBKIT_DOM_TYPE_DOCUMENT) ? WEBKIT_DOM_DOCUMENT(node) : nullptr;
}

// A document's origin as the engine holds it ("null" for an opaque one),
// not as its address or its script says; empty for no document.
inline std::string origin_of(WebKitDOMDocument* document) {
  GCharPtr origin(document ? webkit_dom_document_get_origin(document) : nullptr);
  return origin ? origin.get() : "";
}

// An element's id; empty for none.
inline std::string id_of(WebKitDOMElement* element) {
  GCharPtr id(element ? webkit_dom_element_get_id(element) : nullptr);
  return id ? id.get() : "";
}

// Whether `element` is a tab frame element of `launcher` (the launcher
// page's document).
inline bool is_tab_frame_of(WebKitDOMElement* element, WebKitDOMDocument* launcher) {
  if (!element || !launcher || !g_type_is_a(G_OBJECT_TYPE(element), WEBKIT_DOM_TYPE_HTML_IFRAME_ELEMENT)) return false;
  if (webkit_dom_node_get_owner_document(WEBKIT_DOM_NODE(element)) != launcher) return false;
  WebKitDOMDOMTokenList* classes = webkit_dom_element_get_class_list(element);
  return classes && webkit_dom_dom_token_list_contains(classes, "app-iframe");
}

// The id of the tab frame element of `launcher` (the launcher page's
// document) that `document` is in, at any depth of frames below it; empty
// when it is in none. Found by walking up the frames natively, never by
// asking the page.
inline std::string tab_frame_id(WebKitDOMDocument* document, WebKitDOMDocument* launcher) {
  // Deeper nesting than this is not followed.
  for (int depth = 0; document && launcher && depth < 32; ++depth) {
    WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(document);
    WebKitDOMElement* element = window ? webkit_dom_dom_window_get_frame_element(window) : nullptr;
    if (!element) return {};
    WebKitDOMDocument* owner = webkit_dom_node_get_owner_document(WEBKIT_DOM_NODE(element));
    if (owner == launcher) {
      return is_tab_frame_of(element, launcher) ? id_of(element) : "";
    }
    document = owner;
  }
  return {};
}

}  // namespace morv
