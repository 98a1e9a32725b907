#pragma once

// The real program started as a user starts it, for the tests of the
// whole process.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace morv::e2e {

// One running morv-app with its own home, standard error captured;
// `command` may run it through another program (another user, a namespace).
class App {
 public:
  explicit App(const TestHome& home, std::map<std::string, std::string> overrides = {},
               const std::vector<std::string>& command = {MORV_APP_BINARY}) {
    GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE));
    std::map<std::string, std::string> env{{"HOME", home.root()},
                                           {"XDG_CONFIG_HOME", home.root() + "/.config"},
                                           {"XDG_DATA_HOME", home.root() + "/.local/share"},
                                           {"XDG_CACHE_HOME", home.root() + "/.cache"}};
    for (auto& [name, value] : overrides) env[name] = value;
    for (auto& [name, value] : env) {
      if (value == "<unset>") {
        g_subprocess_launcher_unsetenv(launcher.get(), name.c_str());
      } else {
        g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
      }
    }
    std::vector<const char*> argv;
    for (const auto& part : command) argv.push_back(part.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    process_.reset(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
    if (!process_) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    g_subprocess_communicate_utf8_async(
        process_.get(), nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<App*>(data);
          gchar* err = nullptr;
          g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err, nullptr);
          self->stderr_ = err ? err : "";
          g_free(err);
          self->ended_ = true;
        },
        this);
  }
  ~App() {
    if (process_ && !ended_) {
      g_subprocess_force_exit(process_.get());
      run_until([&] { return ended_; }, 10s);
    }
  }

  bool started() const { return process_ != nullptr; }
  std::string pid() const { return g_subprocess_get_identifier(process_.get()); }

  // Waits for the process to end; its exit status, or -1 after the timeout.
  int wait_exit(std::chrono::milliseconds timeout = 20s) {
    if (!run_until([&] { return ended_; }, timeout)) return -1;
    return g_subprocess_get_if_exited(process_.get()) ? g_subprocess_get_exit_status(process_.get()) : -1;
  }
  const std::string& error_output() const { return stderr_; }

  // Closes `window` through the window manager, as its close button does,
  // and waits for the process to end; its exit status.
  int close(const std::string& window) {
    run_command({"wmctrl", "-i", "-c", window});
    return wait_exit();
  }

  // The visible X windows of this process whose name matches `name`.
  std::vector<std::string> windows(const std::string& name = ".") const {
    const CommandOutput found =
        run_command({"xdotool", "search", "--all", "--onlyvisible", "--pid", pid(), "--name", name});
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
    }
    return ids;
  }

  // The X window of this process that carries the title, once it is mapped.
  std::string wait_window() {
    std::string id;
    run_until(
        [&] {
          if (ended_) return true;  // no window to wait for
          const std::vector<std::string> found = windows("^System Morv$");
          if (!found.empty()) id = found.front();
          return !id.empty();
        },
        30s);
    return id;
  }

 private:
  GObjectPtr<GSubprocess> process_;
  bool ended_ = false;
  std::string stderr_;
};

}  // namespace morv::e2e
