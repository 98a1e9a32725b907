// Runs the end-to-end tests. Expects a display with a window manager; the
// test command provides both, inside a network namespace with only loopback.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "rendering.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Draw as the program does on this machine (see main.cpp): the engine
  // reads these once, before its first web view.
  for (const auto& variable : morv::rendering_environment(morv::has_gpu_render_node(), morv::Environment::process())) {
    setenv(variable.name.c_str(), variable.value.c_str(), /*overwrite=*/0);
  }
  // Keep the web engine's own processes hermetic too: they inherit these.
  gchar* home = g_dir_make_tmp("morv-e2e-process-XXXXXX", nullptr);
  if (!home) return 2;
  const std::string root = home;
  g_free(home);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("GIO_USE_VFS", "local", 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "the end-to-end tests need a display\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
