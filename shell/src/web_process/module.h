#pragma once

// The shell's module in the web process, as one object: it owns every part
// of the module and what they share of the launcher page, hears the engine
// once for all of them, and passes on to each part what is its business.

#include <webkit2/webkit-web-extension.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gobject_ptr.h"

namespace morv {

// A part of the module. The module calls its parts in the order they were
// added, which is the order their listeners run in.
class ModuleFeature {
 public:
  ModuleFeature() = default;
  virtual ~ModuleFeature() = default;
  ModuleFeature(const ModuleFeature&) = delete;
  ModuleFeature& operator=(const ModuleFeature&) = delete;

  // The launcher page's document has loaded, of the launcher's own origin.
  virtual void on_launcher_document(WebKitDOMDocument* /*document*/) {}
  // A frame of any view has a new window, before any script of its
  // document runs.
  virtual void on_window_cleared(WebKitWebPage* /*page*/, WebKitFrame* /*frame*/) {}
  // A tab frame's document (never one nested in it), each time it may have
  // lost the listeners put on it or its window: as soon as it has a window,
  // at its frame's load (a page's document.open() takes every listener off),
  // and its empty first document when the launcher page asks.
  virtual void on_tab_document(WebKitDOMDocument* /*document*/) {}
  // The launcher view sends a request; true stops it.
  virtual bool on_send_request(WebKitURIRequest* /*request*/, WebKitURIResponse* /*redirected*/) { return false; }
};

class WebProcessModule {
 public:
  // Lives as long as the process; `launcher_id` is the launcher view's page id.
  WebProcessModule(WebKitWebExtension* extension, guint64 launcher_id);
  WebProcessModule(const WebProcessModule&) = delete;
  WebProcessModule& operator=(const WebProcessModule&) = delete;

  bool is_launcher(WebKitWebPage* page) const;
  WebKitWebExtension* extension() const { return extension_; }
  guint64 launcher_id() const { return launcher_id_; }
  WebKitWebPage* launcher_page() const;
  WebKitFrame* launcher_main_frame() const;
  // The launcher page's document, while it is of the launcher's own origin.
  // The document's address, not the frame's: after a refused or failed
  // navigation the frame names the address it tried, while the launcher
  // document stays.
  WebKitDOMDocument* launcher_document() const;

  // The server's origin, as the launcher page connects to it, in the form
  // the engine gives a document's origin; empty before it connects.
  std::string server_origin() const;

  // Whether `element` is a tab frame element of the launcher document.
  bool is_tab_frame(WebKitDOMElement* element) const;
  // The tab frame element whose document `window` is, or null for any other
  // window (the launcher's, a nested frame's).
  WebKitDOMElement* tab_frame_of(WebKitDOMDOMWindow* window) const;
  WebKitDOMElement* tab_frame_by_id(const std::string& id) const;
  // The id of the tab frame element that `document` is in, at any depth;
  // empty when it is in none.
  std::string tab_frame_id(WebKitDOMDocument* document) const;

  // The frames below the launcher page's main frame that have had a
  // document, oldest first; the ones gone are dropped.
  std::vector<GObjectPtr<WebKitFrame>> frames();

  // Runs the module's script `name` (a file of its resources) in `context`
  // and gives its value, as jsc_context_evaluate() does.
  GObjectPtr<JSCValue> evaluate(JSCContext* context, const char* name) const;
  // Calls the function that the module's script `name` makes, in the
  // launcher page, with an element of that page and `texts`.
  void call_in_launcher(const char* name, WebKitDOMElement* element, std::initializer_list<const char*> texts);
  // Sends `message` (floating) to the launcher view, expecting no reply.
  void tell_view(WebKitUserMessage* message);

  // The view's user messages of `name` go to `handler`, which answers them.
  using MessageHandler = std::function<void(WebKitUserMessage*)>;
  void handle_message(const char* name, MessageHandler handler);

 private:
  static void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer self);
  static void on_document_loaded(WebKitWebPage*, gpointer self);
  static void on_window_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer self);
  static void on_tab_frame_event(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self);
  void tell_tab_document(WebKitDOMDocument* document);
  static gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirected,
                                  gpointer self);
  static gboolean on_view_message(WebKitWebPage*, WebKitUserMessage* message, gpointer self);
  void remember_frame(WebKitFrame* frame);

  WebKitWebExtension* extension_;
  guint64 launcher_id_;
  std::vector<WeakRefPtr> frames_;
  std::map<std::string, MessageHandler> handlers_;
  std::vector<std::unique_ptr<ModuleFeature>> features_;
};

}  // namespace morv
