// The location, the camera and the microphone for the server's documents
// alone. The view's permission request names no document and no origin (the
// engine's permission query names the top document's), so the launcher's
// question cannot tell who asks; and a server page can hand its own right to
// ask on to any site that it frames (`allow="geolocation"`), past the tab
// frames' `allow` attribute. So every document below the launcher page that
// is not of the server's origin gets refusing functions in place of the
// engine's, before any script of the page runs: its requests end in the
// page, as the engine's own refusal would, and never reach the view.
//
// What a page gains is nothing: the functions are plain script of the
// page's own realm, hold nothing native and call only the page's own
// callbacks. The engine's functions are replaced in every realm of such a
// document's origin as its window is made (a frame that the page makes and
// scripts at once included), so none is left to take them from.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "frame_permissions.h"

#include <memory>
#include <string>

#include "frame_documents.h"
#include "gobject_ptr.h"

namespace {

using morv::GObjectPtr;

class FramePermissions : public morv::ModuleFeature {
 public:
  explicit FramePermissions(const morv::WebProcessModule& module) : module_(module) {}
  void on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) override;

 private:
  const morv::WebProcessModule& module_;
};

// The launcher page itself is the shell's own and never asks.
void FramePermissions::on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) {
  if (!module_.is_launcher(page) || webkit_frame_is_main_frame(frame)) return;
  const std::string origin = morv::origin_of(morv::document_of(frame));
  if (!origin.empty() && origin != "null" && origin == module_.server_origin()) return;
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
  GObjectPtr<JSCValue> result(module_.evaluate(context.get(), "permission_refusal.js"));
  // Whatever went wrong stays out of the page's sight.
  jsc_context_clear_exception(context.get());
}

}  // namespace

namespace morv {

std::unique_ptr<ModuleFeature> make_frame_permissions(WebProcessModule& module) {
  return std::make_unique<FramePermissions>(module);
}

}  // namespace morv
