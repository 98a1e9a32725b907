// The pages' own dialogs (alert, confirm, prompt, print), paced per page
// (see dialog_pacing.h): a tab with every frame below it, or a popup
// window. Each document below a tab frame, of any origin, and each
// document of a popup gets these four in place of the engine's before any
// script of the page runs. They ask the module first; a dialog that is
// allowed goes on to the engine's own, one that is not throws, so that a
// page calling in a loop stops instead of spinning. The same documents
// count the user's own keys and clicks, which the engine marks as trusted
// and no page can fake, as acts of the user in that page. Before each
// dialog of a tab, the launcher view is told which tab it is, so that
// Ctrl+W on the dialog closes that tab.
//
// What a page gains is nothing it lacks: the two native functions are held
// in closures and only ever ask about the page's own dialogs or count its
// own trusted events, found natively from the document's frame; everything
// the functions use of the page's realm is taken before the page runs.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "page_dialogs.h"

#include <memory>
#include <string>
#include <utility>

#include "dialog_pacing.h"
#include "frame_documents.h"
#include "gobject_ptr.h"
#include "tab_protocol.h"

namespace {

using morv::document_of;
using morv::GCharPtr;
using morv::GObjectPtr;

class PageDialogs : public morv::ModuleFeature {
 public:
  explicit PageDialogs(morv::WebProcessModule& module) : module_(module) {}
  void on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) override;

 private:
  // Which page a frame's dialogs count for: "tab:ID" below a tab frame,
  // "launcher" elsewhere in the launcher page, "page:N" in a popup; the tab
  // frame's id goes to `tab`.
  struct PageOf {
    std::string page;
    std::string tab;
  };

  // What the native functions of a frame's document know of it.
  struct FrameData {
    PageDialogs* gate = nullptr;
    morv::WeakRefPtr frame;
    guint64 page_id = 0;
  };

  static gboolean on_ask(const char* kind, gpointer data);
  static void on_acted(gpointer data);
  PageOf page_of(WebKitFrame* frame, guint64 page_id) const;

  morv::WebProcessModule& module_;
  morv::DialogPacing pacing_;
  // A window that the engine keeps for the next document (a new window's
  // first page of the same origin) is gated a second time, over the first:
  // the outer dialog that was allowed lets the inner one through once.
  bool passing_ = false;
};

PageDialogs::PageOf PageDialogs::page_of(WebKitFrame* frame, guint64 page_id) const {
  if (page_id != module_.launcher_id()) return {"page:" + std::to_string(page_id), {}};
  WebKitDOMDocument* document = document_of(frame);
  std::string tab = document ? module_.tab_frame_id(document) : "";
  if (tab.empty()) return {"launcher", {}};
  return {"tab:" + tab, tab};
}

gboolean PageDialogs::on_ask(const char* kind, gpointer data) {
  auto* known = static_cast<FrameData*>(data);
  PageDialogs& gate = *known->gate;
  // "" is the end of a dialog that was allowed.
  if (!kind || !*kind) {
    gate.passing_ = false;
    return TRUE;
  }
  if (std::exchange(gate.passing_, false)) return TRUE;
  GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(known->frame.get())));
  if (!frame) return FALSE;
  const PageOf of = gate.page_of(frame.get(), known->page_id);
  if (!gate.pacing_.allows(of.page)) return FALSE;
  gate.passing_ = true;
  if (!of.tab.empty()) {
    // Sent before the engine's own request, on the same way to the view, so
    // it arrives first.
    gate.module_.tell_view(webkit_user_message_new(
        morv::kPageDialogMessage, g_variant_new(morv::kPageDialogParameters, kind ? kind : "", of.tab.c_str())));
  }
  return TRUE;
}

void PageDialogs::on_acted(gpointer data) {
  auto* known = static_cast<FrameData*>(data);
  GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(known->frame.get())));
  if (frame) known->gate->pacing_.user_acted(known->gate->page_of(frame.get(), known->page_id).page);
}

void PageDialogs::on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) {
  const guint64 page_id = webkit_web_page_get_id(page);
  if (page_id == module_.launcher_id() && webkit_frame_is_main_frame(frame)) {
    // A new life of the launcher page numbers its tabs afresh.
    pacing_.forget("tab:");
    pacing_.forget("launcher");
    return;
  }
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
  GObjectPtr<JSCValue> install(module_.evaluate(context.get(), "dialog_gate.js"));
  if (!install || !jsc_value_is_function(install.get())) {
    jsc_context_clear_exception(context.get());
    return;
  }
  auto free_data = +[](gpointer data) { delete static_cast<FrameData*>(data); };
  GObjectPtr<JSCValue> ask(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(on_ask),
                                                  new FrameData{this, morv::new_weak_ref(frame), page_id}, free_data,
                                                  G_TYPE_BOOLEAN, 1, G_TYPE_STRING));
  GObjectPtr<JSCValue> acted(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(on_acted),
                                                    new FrameData{this, morv::new_weak_ref(frame), page_id}, free_data,
                                                    G_TYPE_NONE, 0));
  GObjectPtr<JSCValue> done(
      jsc_value_function_call(install.get(), JSC_TYPE_VALUE, ask.get(), JSC_TYPE_VALUE, acted.get(), G_TYPE_NONE));
  // Whatever went wrong stays out of the page's sight.
  jsc_context_clear_exception(context.get());
}

}  // namespace

namespace morv {

std::unique_ptr<ModuleFeature> make_page_dialogs(WebProcessModule& module) {
  return std::make_unique<PageDialogs>(module);
}

}  // namespace morv
