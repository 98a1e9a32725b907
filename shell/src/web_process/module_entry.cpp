// The engine's way into the shell's module: it makes the module's one
// object for the launcher view whose page id the UI process passes.

#include <webkit2/webkit-web-extension.h>

#include "module.h"
#include "tab_protocol.h"

namespace {

// Lives as long as the process.
morv::WebProcessModule* the_module = nullptr;

}  // namespace

// Called by the engine when it loads this module.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  guint64 page_id = 0;
  // GLib's readers take no const variant; nothing here changes it.
  auto* arguments = const_cast<GVariant*>(data);
  if (the_module || !arguments || !g_variant_is_of_type(arguments, G_VARIANT_TYPE(morv::kModuleStartParameters))) {
    return;
  }
  g_variant_get(arguments, "(t)", &page_id);
  the_module = new morv::WebProcessModule(extension, page_id);
}
