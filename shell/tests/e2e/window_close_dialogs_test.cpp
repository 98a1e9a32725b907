// The real morv-app closed through the window manager while a page's
// dialog or the print dialog is up over its window: it ends, status 0.

#include <sstream>

#include "harness.h"

namespace morv::e2e {
namespace {

// The running program, its standard error kept for the failure message.
class RunningApp {
 public:
  explicit RunningApp(const TestHome& home) {
    GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE));
    g_subprocess_launcher_setenv(launcher.get(), "HOME", home.root().c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "XDG_CONFIG_HOME", (home.root() + "/.config").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "XDG_DATA_HOME", (home.root() + "/.local/share").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "XDG_CACHE_HOME", (home.root() + "/.cache").c_str(), TRUE);
    const char* argv[] = {MORV_APP_BINARY, nullptr};
    process_.reset(g_subprocess_launcher_spawnv(launcher.get(), argv, nullptr));
    if (!process_) return;
    g_subprocess_communicate_utf8_async(
        process_.get(), nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<RunningApp*>(data);
          gchar* err = nullptr;
          g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err, nullptr);
          self->stderr_ = err ? err : "";
          g_free(err);
          self->ended_ = true;
        },
        this);
  }
  ~RunningApp() {
    if (process_ && !ended_) {
      g_subprocess_force_exit(process_.get());
      run_until([&] { return ended_; }, 10s);
    }
  }
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  bool started() const { return process_ != nullptr; }
  const std::string& error_output() const { return stderr_; }

  // The visible X windows of the process whose name matches `name`.
  std::vector<std::string> windows(const std::string& name = ".") const {
    const CommandOutput found = run_command({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                             g_subprocess_get_identifier(process_.get()), "--name", name});
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) ids.push_back(line);
    }
    return ids;
  }

  // Closes `window` through the window manager, as its close button does;
  // the exit status, or -1 when the process did not end.
  int close(const std::string& window) {
    run_command({"wmctrl", "-i", "-c", window});
    if (!run_until([&] { return ended_; }, 20s)) return -1;
    return g_subprocess_get_if_exited(process_.get()) ? g_subprocess_get_exit_status(process_.get()) : -1;
  }

 private:
  GObjectPtr<GSubprocess> process_;
  bool ended_ = false;
  std::string stderr_;
};

TEST(WindowCloseWithDialogs, TheWindowManagersCloseEndsTheProgramWhileADialogIsUp) {
  struct Case {
    const char* name;
    const char* script;  // what the tab's page does when it has loaded
  };
  const Case cases[] = {{"alert", "alert('Wait')"}, {"print", "print()"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHome home;
    home.store_address("127.0.0.46");
    LoopbackServer server("127.0.0.46");
    server.page("/", std::string("<!DOCTYPE html><title>start</title><script>addEventListener('load', () => ") +
                         c.script + ");</script>");
    RunningApp app(home);
    ASSERT_TRUE(app.started());
    std::string window;
    ASSERT_TRUE(run_until(
        [&] {
          const auto main = app.windows("^System Morv$");
          if (!main.empty()) window = main[0];
          return !window.empty();
        },
        30s))
        << app.error_output();
    ASSERT_TRUE(server.wait_for_request("/"));
    // The dialog is on screen over the window.
    ASSERT_TRUE(run_until([&] { return app.windows().size() >= 2; }, 30s)) << app.error_output();
    EXPECT_EQ(app.close(window), 0) << app.error_output();
  }
}

}  // namespace
}  // namespace morv::e2e
