#pragma once

// What the module's parts read of a frame and do in the launcher page,
// through the engine's own objects, which no page can redefine.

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
      WebKitDOMDOMTokenList* classes = webkit_dom_element_get_class_list(element);
      if (!g_type_is_a(G_OBJECT_TYPE(element), WEBKIT_DOM_TYPE_HTML_IFRAME_ELEMENT) || !classes ||
          !webkit_dom_dom_token_list_contains(classes, "app-iframe")) {
        return {};
      }
      GCharPtr id(webkit_dom_element_get_id(element));
      return id ? id.get() : "";
    }
    document = owner;
  }
  return {};
}

// Calls `function` (a script of the shell's own, run in the launcher page
// whose main frame is `launcher`) with an element of that page and `text`.
inline void call_in_launcher(WebKitFrame* launcher, const char* function, WebKitDOMObject* element, const char* text) {
  if (!launcher || !element) return;
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context(launcher));
  GObjectPtr<JSCValue> callee(jsc_context_evaluate(context.get(), function, -1));
  GObjectPtr<JSCValue> value(webkit_frame_get_js_value_for_dom_object(launcher, element));
  if (callee && value && jsc_value_is_function(callee.get())) {
    GObjectPtr<JSCValue> result(
        jsc_value_function_call(callee.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_STRING, text, G_TYPE_NONE));
  }
  jsc_context_clear_exception(context.get());
}

}  // namespace morv
