// Notifications of the user's server's pages in the tabs. The engine gives
// no frame of another origin than the top document a permission to notify
// (`Notification.permission` stays "default", a request is never asked and
// a notification fires "error"), and every tab's page is such a frame below
// the launcher page. So each document of the server's origin below a tab
// frame gets the shell's own `Notification` before any script of the page
// runs: it has the standard members, permission "granted", and hands each
// notification to the view with the tab frame's element id, found natively
// from the document's frame and never from the page. The view shows it on
// the desktop and sends back the user's click and the desktop's close.
// Documents of any other origin, and every other way of the engine's own
// (workers, service workers, `window.Notification`), are refused: the UI
// process denies the engine's permission to the server's origin.
//
// A notification belongs to the document whose class makes it, and the
// engine cannot say which document's script calls a function (the current
// context at a native call is the function's own). So the class is bound
// by name in its document's global scope only, where that document's
// scripts find it, and is no property of its window, nor reachable from its
// instances: another document (a sibling tab's page, a popup, a frame of
// `about:blank`) that reaches this window finds the engine's refused class
// there. A document of the same origin that runs script inside this one
// acts as this one, as it may do anything else here.
//
// What a page gains is nothing it lacks: the one native function is held
// in the class's closure and called only to show or close a notification
// of the page's own document; its texts are cut here, and a document that
// makes many at once has the rest dropped, so that no page can flood the
// view. Everything the class uses of the page's realm is taken before the
// page runs.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "tab_notifications.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "frame_documents.h"
#include "gobject_ptr.h"
#include "rate_limit.h"
#include "tab_protocol.h"
#include "utf8.h"
#include "web_origin.h"

namespace {

using morv::document_of;
using morv::GCharPtr;
using morv::GObjectPtr;

// The most that one document may show at once, and how fast it may go on
// after that; what goes over is dropped here, before it costs the view.
constexpr std::size_t kBurst = 20;
constexpr std::chrono::milliseconds kInterval{200};
// Bytes of a title or body that leave the web process; the view cuts
// further to what a bubble shows.
constexpr std::size_t kTextBytes = 4096;

std::string bounded(const char* text) { return std::string(morv::cut_at_character(text ? text : "", kTextBytes)); }

class TabNotifications : public morv::ModuleFeature {
 public:
  explicit TabNotifications(morv::WebProcessModule& module) : module_(module) {
    module.handle_message(morv::kTabNotificationEvent, [this](WebKitUserMessage* message) { deliver(message); });
  }
  void on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) override;

 private:
  // One document that has the shell's class.
  struct Document {
    morv::WeakRefPtr frame;
    GObjectPtr<JSCValue> deliver;
    morv::RateLimit rate{kBurst, kInterval};
  };

  // What a document's native function and its frame's end name.
  struct DocumentKey {
    TabNotifications* notifications;
    guint64 document;
  };

  static void on_send(const char* kind, double number, const char* title, const char* body, const char* tag,
                      gpointer data);
  static void on_frame_gone(gpointer data, GObject*);
  void tell_view(const char* kind, const std::string& frame_id, guint64 document, guint64 number,
                 const std::string& title, const std::string& body, const std::string& tag);
  void forget_document(guint64 key);
  void deliver(WebKitUserMessage* message);

  morv::WebProcessModule& module_;
  guint64 last_document_ = 0;
  std::map<guint64, Document> documents_;
};

void TabNotifications::tell_view(const char* kind, const std::string& frame_id, guint64 document, guint64 number,
                                 const std::string& title, const std::string& body, const std::string& tag) {
  module_.tell_view(webkit_user_message_new(
      morv::kTabNotificationMessage, g_variant_new(morv::kTabNotificationParameters, kind, frame_id.c_str(), document,
                                                   number, title.c_str(), body.c_str(), tag.c_str())));
}

// A document's notifications go with it.
void TabNotifications::forget_document(guint64 key) {
  if (documents_.erase(key)) tell_view("gone", "", key, 0, "", "", "");
}

void TabNotifications::on_send(const char* kind, double number, const char* title, const char* body, const char* tag,
                               gpointer data) {
  const auto* named = static_cast<DocumentKey*>(data);
  TabNotifications& self = *named->notifications;
  const guint64 key = named->document;
  auto known = self.documents_.find(key);
  if (known == self.documents_.end()) return;
  GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(known->second.frame.get())));
  WebKitDOMDocument* document = frame ? document_of(frame.get()) : nullptr;
  const std::string id = document ? self.module_.tab_frame_id(document) : std::string();
  if (id.empty() || !(number >= 1)) return;
  const std::string what = kind ? kind : "";
  if (what == "show") {
    if (!known->second.rate.take(morv::RateLimit::Clock::now())) return;
    self.tell_view("show", id, key, static_cast<guint64>(number), bounded(title), bounded(body), bounded(tag));
  } else if (what == "close") {
    self.tell_view("close", id, key, static_cast<guint64>(number), "", "", "");
  }
}

void TabNotifications::on_frame_gone(gpointer data, GObject*) {
  std::unique_ptr<DocumentKey> named(static_cast<DocumentKey*>(data));
  named->notifications->forget_document(named->document);
}

void TabNotifications::on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) {
  if (!module_.is_launcher(page) || webkit_frame_is_main_frame(frame)) return;
  // The frame's earlier document has gone.
  for (auto it = documents_.begin(); it != documents_.end();) {
    GObjectPtr<WebKitFrame> known(static_cast<WebKitFrame*>(g_weak_ref_get(it->second.frame.get())));
    const guint64 key = it->first;
    ++it;
    if (!known || known.get() == frame) forget_document(key);
  }
  WebKitDOMDocument* document = document_of(frame);
  if (!document || module_.tab_frame_id(document).empty()) return;
  GCharPtr url(webkit_dom_document_get_url(document));
  const std::string origin = url ? morv::http_origin(url.get()) : std::string();
  if (origin.empty() || origin != morv::http_origin(module_.server_origin())) return;

  GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
  GObjectPtr<JSCValue> install(module_.evaluate(context.get(), "notification_class.js"));
  if (!install || !jsc_value_is_function(install.get())) {
    jsc_context_clear_exception(context.get());
    return;
  }
  const guint64 key = ++last_document_;
  GObjectPtr<JSCValue> send(jsc_value_new_function(
      context.get(), nullptr, G_CALLBACK(on_send), new DocumentKey{this, key},
      +[](gpointer data) { delete static_cast<DocumentKey*>(data); }, G_TYPE_NONE, 5, G_TYPE_STRING, G_TYPE_DOUBLE,
      G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING));
  GObjectPtr<JSCValue> made(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, send.get(), G_TYPE_NONE));
  GObjectPtr<JSCValue> bind(module_.evaluate(context.get(), "notification_binding.js"));
  GObjectPtr<JSCValue> shell_class(
      made && jsc_value_is_array(made.get()) ? jsc_value_object_get_property_at_index(made.get(), 0) : nullptr);
  GObjectPtr<JSCValue> deliver(
      made && jsc_value_is_array(made.get()) ? jsc_value_object_get_property_at_index(made.get(), 1) : nullptr);
  if (bind && jsc_value_is_function(bind.get()) && shell_class && jsc_value_is_function(shell_class.get())) {
    GObjectPtr<JSCValue> done(jsc_value_function_call(bind.get(), JSC_TYPE_VALUE, shell_class.get(), G_TYPE_NONE));
  } else {
    deliver.reset();
  }
  // Whatever went wrong stays out of the page's sight.
  jsc_context_clear_exception(context.get());
  if (!deliver || !jsc_value_is_function(deliver.get())) return;
  Document& state = documents_[key];
  state.frame = morv::new_weak_ref(frame);
  state.deliver = std::move(deliver);
  g_object_weak_ref(G_OBJECT(frame), on_frame_gone, new DocumentKey{this, key});
}

// The view's word of a click on a notification, or of its close on the desktop.
void TabNotifications::deliver(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(morv::kTabNotificationEventParameters))) return;
  guint64 key = 0, number = 0;
  const char* kind = nullptr;
  g_variant_get(parameters, "(tt&s)", &key, &number, &kind);
  auto known = documents_.find(key);
  if (known == documents_.end() || (g_strcmp0(kind, "click") != 0 && g_strcmp0(kind, "close") != 0)) return;
  GObjectPtr<JSCValue> result(jsc_value_function_call(known->second.deliver.get(), G_TYPE_DOUBLE,
                                                      static_cast<double>(number), G_TYPE_STRING, kind, G_TYPE_NONE));
  if (JSCContext* context = jsc_value_get_context(known->second.deliver.get())) jsc_context_clear_exception(context);
}

}  // namespace

namespace morv {

std::unique_ptr<ModuleFeature> make_tab_notifications(WebProcessModule& module) {
  return std::make_unique<TabNotifications>(module);
}

}  // namespace morv
