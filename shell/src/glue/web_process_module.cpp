/*
 * Finds the web-process module's folder and has the context load the module from it.
 * web_process_module_dir looks for the folder, show_module_to_sandbox opens it to the sandbox, and
 * on_initialize names it to the context before web processes start. With an empty folder name no
 * signal is connected and the sandbox stays as it is.
 */
#include "web_process_module.h"

#include <utility>

#include "build_config.h"
#include "tab_protocol.h"

namespace morv {

WebProcessModule::WebProcessModule(WebKitWebContext* context, WebKitWebView* launcher_view, std::string directory)
    : view_(launcher_view), directory_(std::move(directory)) {
  if (directory_.empty()) return;
  // Before every web process starts, the first and one after a crash alike.
  initialize_ = SignalConnection(
      context, g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize), this));
}

void WebProcessModule::on_initialize(WebKitWebContext* context, gpointer self) {
  auto* module = static_cast<WebProcessModule*>(self);
  webkit_web_context_set_web_extensions_directory(context, module->directory_.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new(kModuleStartParameters, webkit_web_view_get_page_id(module->view_)));
}

void show_module_to_sandbox(WebKitWebContext* context, const std::string& directory) {
  // The sandbox shows the web processes the system's folders, and nothing
  // else unless asked.
  if (!directory.empty() && !g_str_has_prefix(directory.c_str(), "/usr/")) {
    // TRUE makes the folder read-only there; /opt/x is added, /usr/lib/x is not.
    webkit_web_context_add_path_to_sandbox(context, directory.c_str(), TRUE);
  }
}

std::string web_process_module_dir() {
  GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
  if (!program) return {};
  GCharPtr folder(g_path_get_dirname(program.get()));
  for (const char* way : {"web-process", MORV_MODULE_DIR_FROM_BINDIR}) {
    GCharPtr candidate(g_build_filename(folder.get(), way, nullptr));
    GCharPtr file(g_build_filename(candidate.get(), MORV_MODULE_FILE, nullptr));
    // The module file itself must be there, or the next candidate is tried.
    if (g_file_test(file.get(), G_FILE_TEST_IS_REGULAR)) {
      // Takes out "..": /usr/../opt/x becomes /opt/x, which show_module_to_sandbox then does not
      // mistake for a folder under /usr/.
      GCharPtr canonical(g_canonicalize_filename(candidate.get(), nullptr));
      return canonical.get();
    }
  }
  return {};
}

}  // namespace morv
