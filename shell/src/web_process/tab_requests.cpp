// What the launcher page asks of a tab frame's page: a reload, a print. It
// asks by an event on the tab frame's element, on its own document, which
// no framed page can reach. In the framed page the module only reads
// `document` and calls `location.reload()` through the engine's API, and a
// page can redefine neither.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "tab_requests.h"

#include <memory>

#include "dom_events.h"
#include "frame_documents.h"
#include "gobject_ptr.h"
#include "link_policy.h"
#include "tab_protocol.h"

namespace morv {
namespace {

class TabRequests : public ModuleFeature {
 public:
  explicit TabRequests(WebProcessModule& module) : module_(module) {}
  void on_launcher_document(WebKitDOMDocument* document) override;

 private:
  static void on_reload_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self);
  static void on_print_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self);
  GObjectPtr<WebKitFrame> frame_showing(WebKitDOMDocument* document);
  void reload(WebKitDOMHTMLIFrameElement* element);

  WebProcessModule& module_;
};

// The engine's frame that shows `document`, among the launcher's frames.
GObjectPtr<WebKitFrame> TabRequests::frame_showing(WebKitDOMDocument* document) {
  for (GObjectPtr<WebKitFrame>& frame : module_.frames()) {
    // The page's own world already has its global object, or the frame
    // would not be listed.
    if (document_of(frame.get()) == document) return std::move(frame);
  }
  return nullptr;
}

void TabRequests::reload(WebKitDOMHTMLIFrameElement* element) {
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
    module_.call_in_launcher("frame_replace.js", WEBKIT_DOM_ELEMENT(element), {url.get()});
  }
}

void TabRequests::on_reload_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self) {
  if (WebKitDOMHTMLIFrameElement* element = target_frame(event)) static_cast<TabRequests*>(self)->reload(element);
}

// The user pressed the print key. The engine's native print of the frame's
// window prints that page alone, whatever the page has put on its own
// `print`, and the view runs the print dialog.
void TabRequests::on_print_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer) {
  WebKitDOMDocument* document = target_frame_document(event);
  WebKitDOMDOMWindow* window = document ? webkit_dom_document_get_default_view(document) : nullptr;
  if (window) webkit_dom_dom_window_print(window);
}

void TabRequests::on_launcher_document(WebKitDOMDocument* document) {
  listen_on_frames(document, kTabReloadRequest, G_CALLBACK(on_reload_request), this);
  listen_on_frames(document, kTabPrintRequest, G_CALLBACK(on_print_request), this);
}

}  // namespace

std::unique_ptr<ModuleFeature> make_tab_requests(WebProcessModule& module) {
  return std::make_unique<TabRequests>(module);
}

}  // namespace morv
