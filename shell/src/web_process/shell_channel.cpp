// The launcher page's channel to the shell, in the web process. The bridge
// script of the launcher document takes a native function from its window
// (kShellChannelName) and sends its calls through it; the module passes
// them to the view as user messages and hands the answers back. The other
// way, the view's calls of the page's `shellApi` and its early connection
// to the server come here as user messages and run in the launcher
// document. So the UI process runs no script engine, and no framed page is
// given anything: the function is put only on the window of the launcher
// view's main frame, and it answers only while that frame shows a document
// of the app-private origin.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "shell_channel_module.h"

#include <memory>
#include <string>

#include "gobject_ptr.h"
#include "link_policy.h"
#include "shell_channel.h"
#include "tab_protocol.h"

namespace {

using morv::GCharPtr;
using morv::GErrorPtr;
using morv::GObjectPtr;

class ShellChannel : public morv::ModuleFeature {
 public:
  explicit ShellChannel(morv::WebProcessModule& module);
  void on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) override;

 private:
  static void on_channel_call(JSCValue* message, JSCValue* resolve, JSCValue* reject, gpointer self);
  WebKitFrame* launcher_frame() const;
  bool is_short_text(JSCValue* value) const;
  void call_page(WebKitUserMessage* message);
  void preconnect(WebKitUserMessage* message);

  morv::WebProcessModule& module_;
};

ShellChannel::ShellChannel(morv::WebProcessModule& module) : module_(module) {
  module.handle_message(morv::kPageCallMessage, [this](WebKitUserMessage* message) { call_page(message); });
  module.handle_message(morv::kPreconnectMessage, [this](WebKitUserMessage* message) { preconnect(message); });
}

// The launcher page's main frame, while its document is the launcher's.
WebKitFrame* ShellChannel::launcher_frame() const {
  return module_.launcher_document() ? module_.launcher_main_frame() : nullptr;
}

void call_with_text(JSCValue* function, const char* text) {
  GObjectPtr<JSCValue> result(jsc_value_function_call(function, G_TYPE_STRING, text, G_TYPE_NONE));
  jsc_context_clear_exception(jsc_value_get_context(function));
}

// Whether `value` is a text short enough to be a call. Its length is asked
// of the script engine first: copying a text of megabytes out of it costs
// far more than refusing it.
bool ShellChannel::is_short_text(JSCValue* value) const {
  if (!jsc_value_is_string(value)) return false;
  GObjectPtr<JSCValue> length_of(module_.evaluate(jsc_value_get_context(value), "text_length.js"));
  if (!length_of || !jsc_value_is_function(length_of.get())) return false;
  GObjectPtr<JSCValue> length(jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  return length && jsc_value_is_number(length.get()) &&
         jsc_value_to_double(length.get()) <= static_cast<double>(morv::kMaxChannelUnits);
}

// --- The page's calls of the shell ------------------------------------------

struct PendingAnswer {
  GObjectPtr<JSCValue> resolve;
  GObjectPtr<JSCValue> reject;
};

void on_shell_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
  GError* error = nullptr;
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  GErrorPtr owned_error(error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(morv::kShellCallReply))) {
    const char* answer = nullptr;
    g_variant_get(parameters, "(&s)", &answer);
    call_with_text(pending->resolve.get(), answer);
  } else {
    call_with_text(pending->reject.get(), error ? error->message : "the shell did not answer");
  }
}

// channel(message, resolve, reject): `resolve` gets the shell's encoded
// answer, `reject` a text when the call could not be made.
void ShellChannel::on_channel_call(JSCValue* message, JSCValue* resolve, JSCValue* reject, gpointer self) {
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  auto* channel = static_cast<ShellChannel*>(self);
  WebKitFrame* frame = channel->launcher_frame();
  GCharPtr text(frame && channel->is_short_text(message) ? jsc_value_to_string(message) : nullptr);
  if (!text || !g_utf8_validate(text.get(), -1, nullptr)) {
    call_with_text(reject, std::string(morv::kCallRefused).c_str());
    return;
  }
  auto* pending = new PendingAnswer{GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(resolve))),
                                    GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(reject)))};
  webkit_web_page_send_message_to_view(
      channel->module_.launcher_page(),
      webkit_user_message_new(morv::kShellCallMessage, g_variant_new(morv::kShellCallParameters, text.get())), nullptr,
      on_shell_answer, pending);
}

// Each new document of the launcher view's main frame gets the function;
// the bridge script takes it before the page's own scripts run.
void ShellChannel::on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) {
  if (!module_.is_launcher(page) || !webkit_frame_is_main_frame(frame)) return;
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
  GObjectPtr<JSCValue> function(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(on_channel_call), this,
                                                       nullptr, G_TYPE_NONE, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
                                                       JSC_TYPE_VALUE));
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  jsc_value_object_define_property_data(global.get(), morv::kShellChannelName, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        function.get());
}

// --- The shell's calls of the page ------------------------------------------

// The view's message, answered once.
struct PageCall {
  GObjectPtr<WebKitUserMessage> message;
};

void reply_to_view(PageCall* call, bool ran, const char* text) {
  if (!call->message) return;
  GObjectPtr<WebKitUserMessage> message = std::move(call->message);
  const char* name = webkit_user_message_get_name(message.get());
  webkit_user_message_send_reply(
      message.get(), webkit_user_message_new(name, g_variant_new(morv::kPageCallReply, ran, text ? text : "")));
}

void on_page_answer(gboolean ran, const char* text, gpointer data) {
  // A text that is not UTF-8 cannot travel; the view treats it as no result.
  reply_to_view(static_cast<PageCall*>(data), ran, text && g_utf8_validate(text, -1, nullptr) ? text : "null");
}

void ShellChannel::call_page(WebKitUserMessage* message) {
  auto call = std::make_unique<PageCall>();
  call->message.reset(WEBKIT_USER_MESSAGE(g_object_ref(message)));
  GVariant* parameters = webkit_user_message_get_parameters(message);
  WebKitFrame* frame = launcher_frame();
  if (!frame || !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(morv::kPageCallParameters))) {
    reply_to_view(call.get(), true, "null");
    return;
  }
  const char* name = nullptr;
  const char* args = nullptr;
  g_variant_get(parameters, "(&s&s)", &name, &args);
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
  GObjectPtr<JSCValue> caller(module_.evaluate(context.get(), "page_call.js"));
  if (!caller || !jsc_value_is_function(caller.get())) {
    jsc_context_clear_exception(context.get());
    reply_to_view(call.get(), false, "the page cannot be called");
    return;
  }
  // The page may answer later (an awaited member); the function owns the
  // call until it is collected.
  PageCall* owned = call.release();
  GObjectPtr<JSCValue> done(jsc_value_new_function(
      context.get(), nullptr, G_CALLBACK(on_page_answer), owned,
      +[](gpointer data) {
        std::unique_ptr<PageCall> unanswered(static_cast<PageCall*>(data));
        reply_to_view(unanswered.get(), false, "the page went before it answered");
      },
      G_TYPE_NONE, 2, G_TYPE_BOOLEAN, G_TYPE_STRING));
  GObjectPtr<JSCValue> result(jsc_value_function_call(caller.get(), G_TYPE_STRING, name, G_TYPE_STRING, args,
                                                      JSC_TYPE_VALUE, done.get(), G_TYPE_NONE));
  jsc_context_clear_exception(context.get());
}

// A link that makes the engine look up the server's name and connect to it
// while the launcher page still waits. Made with the engine's DOM API, so no
// global of the page is involved.
void ShellChannel::preconnect(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  WebKitDOMDocument* document = module_.launcher_document();
  if (!document || !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(morv::kPreconnectParameters)))
    return;
  const char* origin = nullptr;
  g_variant_get(parameters, "(&s)", &origin);
  if (!morv::is_web_uri(origin)) return;
  // The node cache owns the wrappers that the DOM API hands out.
  WebKitDOMElement* link = webkit_dom_document_create_element(document, "link", nullptr);
  if (!link) return;
  webkit_dom_element_set_attribute(link, "rel", "preconnect", nullptr);
  webkit_dom_element_set_attribute(link, "href", origin, nullptr);
  WebKitDOMHTMLHeadElement* head = webkit_dom_document_get_head(document);
  WebKitDOMNode* parent =
      head ? WEBKIT_DOM_NODE(head) : WEBKIT_DOM_NODE(webkit_dom_document_get_document_element(document));
  if (parent) webkit_dom_node_append_child(parent, WEBKIT_DOM_NODE(link), nullptr);
}

}  // namespace

namespace morv {

std::unique_ptr<ModuleFeature> make_shell_channel(WebProcessModule& module) {
  return std::make_unique<ShellChannel>(module);
}

}  // namespace morv
