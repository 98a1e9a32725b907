// morv-app: the desktop shell of System Morv. Builds the settings and the
// command table, opens the main window and runs the GUI loop until the
// window is closed.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_settings.h"
#include "engine_folders.h"
#include "environment.h"
#include "main_window.h"
#include "page_host.h"
#include "rendering.h"
#include "sandbox_check.h"
#include "server_ip_commands.h"
#include "web_process_module.h"

namespace {

constexpr int kStartupFailure = 101;

int sandbox_failure(const std::string& why) {
  std::fprintf(stderr,
               "the web engine's sandbox cannot start: %s\n"
               "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 runs the launcher without it, and then a page that breaks "
               "the web engine can read and change all your files\n",
               why.c_str());
  return kStartupFailure;
}

struct Shell {
  const morv::AppSettings& settings;
  const morv::CommandTable& commands;
  const morv::Environment& environment;
  morv::SandboxCheck& sandbox;
  bool failed = false;
};

// The setup step: runs once the GUI loop is ready.
void on_activate(GtkApplication* app, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (auto sandbox = shell->sandbox.result(); !sandbox) {
    sandbox_failure(sandbox.error());
    shell->failed = true;
    g_application_quit(G_APPLICATION(app));
    return;
  }
  auto paths = morv::site_data_paths(shell->environment, shell->settings.identifier);
  const std::string module_dir = morv::web_process_module_dir();
  if (module_dir.empty()) {
    // The launcher page reaches the shell only through the module.
    std::fprintf(stderr, "the web-process module is missing: the launcher page could not reach the shell\n");
    shell->failed = true;
    g_application_quit(G_APPLICATION(app));
    return;
  }
  auto window =
      paths ? morv::MainWindow::create(app, shell->settings, shell->commands, shell->environment, *paths, module_dir)
            : morv::Result<morv::MainWindow*>(morv::Error{paths.error()});
  if (!window) {
    std::fprintf(stderr, "Nie udało się utworzyć głównego okna: %s\n", window.error().c_str());
    shell->failed = true;
    g_application_quit(G_APPLICATION(app));
  }
}

}  // namespace

int main() {
  // Before anything starts the web engine, which reads these once.
  for (const auto& variable : morv::rendering_environment(morv::has_gpu_render_node(), morv::Environment::process())) {
    setenv(variable.name.c_str(), variable.value.c_str(), /*overwrite=*/0);
  }
  const bool sandboxed = !morv::sandbox_switched_off(morv::Environment::process());
  // Before GTK or the engine asks GLib for the user's folders.
  if (auto folders = morv::prepare_engine_folders(sandboxed); !folders) return sandbox_failure(folders.error());
  morv::SandboxCheck sandbox(sandboxed);
  const morv::AppSettings& settings = morv::app_settings();
  if (!morv::embedded_page_file("/index.html")) {
    std::fprintf(stderr, "creating the application's settings failed: the embedded page is missing\n");
    return kStartupFailure;
  }
  morv::CommandTable commands;
  morv::register_server_ip_commands(commands);
  const morv::Environment environment = morv::Environment::process();

  // GtkApplication would exit(1) on its own without a display; check first.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "running the application failed: cannot open the display\n");
    return kStartupFailure;
  }
  g_set_prgname(std::string(settings.product_name).c_str());
  g_set_application_name(std::string(settings.main_window_title).c_str());
  GdkPixbuf* icon = morv::make_default_icon(settings);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);

  // No application id: every start is an independent process with its own window.
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  Shell shell{settings, commands, environment, sandbox};
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &shell);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  if (shell.failed) return kStartupFailure;
  if (status != 0) {
    std::fprintf(stderr, "running the application failed: exit status %d\n", status);
    return kStartupFailure;
  }
  return 0;
}
