// The module's one object. It listens to the engine once: which page is
// the launcher view's, its document's load, each new window, the requests
// of the launcher view and the view's user messages; and hands each to the
// parts, in the order below.
//
// What the tab frames need from their pages (tab_focus, tab_loads,
// tab_requests) is done without a script in any framed page: those parts
// listen on the launcher page's document and on the tab frames' documents
// natively, outside JavaScript, so a framed page neither sees them nor can
// talk to them. They make no script world: a world gets a global object of
// its own in each document that it is used in. The engine's DOM API for
// this process is deprecated in favour of JavaScript, but it is the one way
// to reach a frame's document without a script world in it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "module.h"

#include <vector>

#include "app_origin.h"
#include "dom_events.h"
#include "frame_documents.h"
#include "frame_permissions.h"
#include "page_dialogs.h"
#include "shell_channel_module.h"
#include "tab_closing.h"
#include "tab_focus.h"
#include "tab_loads.h"
#include "tab_notifications.h"
#include "tab_protocol.h"
#include "tab_requests.h"

// The module's scripts, compiled in (web_process.gresource.xml).
extern "C" GResource* morv_web_process_get_resource(void);

namespace morv {

WebProcessModule::WebProcessModule(WebKitWebExtension* extension, guint64 launcher_id)
    : extension_(extension), launcher_id_(launcher_id) {
  // Their listeners of the same event run in this order: at a tab frame's
  // load, its focus is kept before its address is reported, and both
  // before a close that it ends is told to the launcher page.
  features_.push_back(make_tab_focus(*this));
  features_.push_back(make_tab_loads(*this));
  features_.push_back(make_tab_requests(*this));
  features_.push_back(make_tab_notifications(*this));
  features_.push_back(make_frame_permissions(*this));
  features_.push_back(make_shell_channel(*this));
  features_.push_back(std::make_unique<TabClosing>(*this));
  features_.push_back(make_page_dialogs(*this));
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_cleared), this);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), this);
}

bool WebProcessModule::is_launcher(WebKitWebPage* page) const {
  return page && webkit_web_page_get_id(page) == launcher_id_;
}

WebKitWebPage* WebProcessModule::launcher_page() const {
  return webkit_web_extension_get_page(extension_, launcher_id_);
}

WebKitFrame* WebProcessModule::launcher_main_frame() const {
  WebKitWebPage* page = launcher_page();
  return page ? webkit_web_page_get_main_frame(page) : nullptr;
}

WebKitDOMDocument* WebProcessModule::launcher_document() const {
  WebKitWebPage* page = launcher_page();
  WebKitDOMDocument* document = page ? webkit_web_page_get_dom_document(page) : nullptr;
  GCharPtr url(document ? webkit_dom_document_get_url(document) : nullptr);
  return url && is_app_origin(url.get()) ? document : nullptr;
}

// Read natively from the launcher document, where the page puts it.
std::string WebProcessModule::server_origin() const {
  WebKitDOMDocument* document = launcher_document();
  WebKitDOMElement* root = document ? webkit_dom_document_get_document_element(document) : nullptr;
  GCharPtr origin(root ? webkit_dom_element_get_attribute(root, kServerOriginAttribute) : nullptr);
  return origin ? origin.get() : "";
}

bool WebProcessModule::is_tab_frame(WebKitDOMElement* element) const {
  return is_tab_frame_of(element, launcher_document());
}

WebKitDOMElement* WebProcessModule::tab_frame_of(WebKitDOMDOMWindow* window) const {
  WebKitDOMElement* element = window ? webkit_dom_dom_window_get_frame_element(window) : nullptr;
  return is_tab_frame(element) ? element : nullptr;
}

WebKitDOMElement* WebProcessModule::tab_frame_by_id(const std::string& id) const {
  WebKitDOMDocument* document = launcher_document();
  WebKitDOMElement* element = document ? webkit_dom_document_get_element_by_id(document, id.c_str()) : nullptr;
  return is_tab_frame_of(element, document) ? element : nullptr;
}

std::string WebProcessModule::tab_frame_id(WebKitDOMDocument* document) const {
  return morv::tab_frame_id(document, launcher_document());
}

std::vector<GObjectPtr<WebKitFrame>> WebProcessModule::frames() {
  std::vector<GObjectPtr<WebKitFrame>> live;
  for (auto it = frames_.begin(); it != frames_.end();) {
    GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(it->get())));
    if (!frame) {
      it = frames_.erase(it);
      continue;
    }
    ++it;
    live.push_back(std::move(frame));
  }
  return live;
}

void WebProcessModule::remember_frame(WebKitFrame* frame) {
  for (const GObjectPtr<WebKitFrame>& known : frames()) {
    if (known.get() == frame) return;
  }
  frames_.push_back(new_weak_ref(frame));
}

GObjectPtr<JSCValue> WebProcessModule::evaluate(JSCContext* context, const char* name) const {
  const std::string path = std::string("/com/root/morv-app/web-process/") + name;
  GBytesPtr script(
      g_resource_lookup_data(morv_web_process_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  gsize size = 0;
  const auto* text = static_cast<const char*>(script ? g_bytes_get_data(script.get(), &size) : nullptr);
  return GObjectPtr<JSCValue>(text ? jsc_context_evaluate(context, text, static_cast<gssize>(size)) : nullptr);
}

void WebProcessModule::call_in_launcher(const char* name, WebKitDOMElement* element,
                                        std::initializer_list<const char*> texts) {
  WebKitFrame* launcher = launcher_main_frame();
  if (!launcher || !element) return;
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context(launcher));
  GObjectPtr<JSCValue> callee(evaluate(context.get(), name));
  GObjectPtr<JSCValue> value(webkit_frame_get_js_value_for_dom_object(launcher, WEBKIT_DOM_OBJECT(element)));
  if (callee && value && jsc_value_is_function(callee.get())) {
    std::vector<GObjectPtr<JSCValue>> owned;
    std::vector<JSCValue*> arguments{value.get()};
    for (const char* text : texts) {
      owned.emplace_back(jsc_value_new_string(context.get(), text));
      arguments.push_back(owned.back().get());
    }
    GObjectPtr<JSCValue> result(
        jsc_value_function_callv(callee.get(), static_cast<guint>(arguments.size()), arguments.data()));
  }
  jsc_context_clear_exception(context.get());
}

void WebProcessModule::tell_view(WebKitUserMessage* message) {
  WebKitWebPage* page = launcher_page();
  if (!page) {
    // A floating reference that nothing takes.
    g_object_ref_sink(message);
    g_object_unref(message);
    return;
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void WebProcessModule::handle_message(const char* name, MessageHandler handler) {
  handlers_[name] = std::move(handler);
}

void WebProcessModule::on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer self) {
  auto* module = static_cast<WebProcessModule*>(self);
  if (!module->is_launcher(page)) return;
  g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), module);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), module);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_view_message), module);
}

void WebProcessModule::tell_tab_document(WebKitDOMDocument* document) {
  if (!tab_frame_of(webkit_dom_document_get_default_view(document))) return;
  for (auto& feature : features_) feature->on_tab_document(document);
}

void WebProcessModule::on_tab_frame_event(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self) {
  if (WebKitDOMDocument* document = target_frame_document(event)) {
    static_cast<WebProcessModule*>(self)->tell_tab_document(document);
  }
}

void WebProcessModule::on_document_loaded(WebKitWebPage*, gpointer self) {
  auto* module = static_cast<WebProcessModule*>(self);
  WebKitDOMDocument* document = module->launcher_document();
  if (!document) return;
  for (const char* type : {"load", kTabFrameWatchRequest, kTabFrameLoadRequest}) {
    listen_on_frames(document, type, G_CALLBACK(on_tab_frame_event), module);
  }
  for (auto& feature : module->features_) feature->on_launcher_document(document);
}

void WebProcessModule::on_window_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer self) {
  auto* module = static_cast<WebProcessModule*>(self);
  if (module->is_launcher(page) && !webkit_frame_is_main_frame(frame)) {
    module->remember_frame(frame);
    // A link of the page can be followed before the page has loaded.
    if (WebKitDOMDocument* document = document_of(frame)) module->tell_tab_document(document);
  }
  for (auto& feature : module->features_) feature->on_window_cleared(page, frame);
}

gboolean WebProcessModule::on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirected,
                                           gpointer self) {
  auto* module = static_cast<WebProcessModule*>(self);
  for (auto& feature : module->features_) {
    if (feature->on_send_request(request, redirected)) return TRUE;
  }
  return FALSE;
}

gboolean WebProcessModule::on_view_message(WebKitWebPage*, WebKitUserMessage* message, gpointer self) {
  auto* module = static_cast<WebProcessModule*>(self);
  const char* name = webkit_user_message_get_name(message);
  auto handler = name ? module->handlers_.find(name) : module->handlers_.end();
  if (handler == module->handlers_.end()) return FALSE;
  handler->second(message);
  return TRUE;
}

}  // namespace morv
