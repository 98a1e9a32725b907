// What a screen reader finds in the real morv-app: the program runs with
// the accessibility bridge on, on an accessibility bus of the test's own
// (a private session bus with at-spi-bus-launcher on it), and the tree is
// read over AT-SPI as assistive technology reads it.

#include <signal.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "harness.h"

namespace morv::e2e {
namespace {

// A program that the test starts; stopped with SIGTERM (so that it can end
// what it started itself) and waited for when it goes.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
          GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE) {
    GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(flags));
    for (const auto& [name, value] : environment) {
      if (value == "<unset>") {
        g_subprocess_launcher_unsetenv(launcher.get(), name.c_str());
      } else {
        g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
      }
    }
    std::vector<const char*> args;
    for (const auto& part : argv) args.push_back(part.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    process_.reset(g_subprocess_launcher_spawnv(launcher.get(), args.data(), &error));
    if (!process_) {
      ADD_FAILURE() << argv[0] << ": " << error->message;
      g_error_free(error);
      return;
    }
    g_subprocess_wait_async(
        process_.get(), nullptr, +[](GObject*, GAsyncResult*, gpointer ended) { *static_cast<bool*>(ended) = true; },
        ended_.get());
  }
  ~Process() {
    if (!process_ || *ended_) return;
    g_subprocess_send_signal(process_.get(), SIGTERM);
    if (!run_until([&] { return *ended_; }, 10s)) g_subprocess_force_exit(process_.get());
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool running() const { return process_ && !*ended_; }
  std::string pid() const { return process_ ? g_subprocess_get_identifier(process_.get()) : ""; }

  // The first line of the program's standard output (given a pipe).
  std::string first_line() {
    GObjectPtr<GDataInputStream> lines(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
    gchar* line = g_data_input_stream_read_line_utf8(lines.get(), nullptr, nullptr, nullptr);
    std::string text = line ? line : "";
    g_free(line);
    return text;
  }

 private:
  GObjectPtr<GSubprocess> process_;
  // Outlives the process object, for a wait that ends after it.
  std::shared_ptr<bool> ended_ = std::make_shared<bool>(false);
};

// A session bus of the test's own with the accessibility bus on it, as a
// desktop session has. The accessibility bus launcher gets no display, so
// that it leaves no address on the shared test display's root window: the
// programs find it through the session bus, as on a desktop.
class AccessibilityBus {
 public:
  AccessibilityBus()
      : session_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, G_SUBPROCESS_FLAGS_STDOUT_PIPE) {
    address_ = session_.first_line();
    if (address_.empty()) {
      ADD_FAILURE() << "the session bus did not start";
      return;
    }
    launcher_ = std::make_unique<Process>(
        std::vector<std::string>{bus_launcher(), "--launch-immediately"},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address_}, {"DISPLAY", "<unset>"}});
    GError* error = nullptr;
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection_) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    const guint watch = g_bus_watch_name_on_connection(
        connection_.get(), "org.a11y.Bus", G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer up) { *static_cast<bool*>(up) = true; }, nullptr,
        &ready_, nullptr);
    ready_ = run_until([&] { return ready_; }, 20s);
    g_bus_unwatch_name(watch);
    EXPECT_TRUE(ready_) << "the accessibility bus did not start";
  }

  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }

 private:
  static std::string bus_launcher() {
    for (const char* path : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
      if (g_file_test(path, G_FILE_TEST_IS_EXECUTABLE)) return path;
    }
    return "at-spi-bus-launcher";
  }

  // Declared in the order they start: they stop in reverse.
  Process session_;
  std::string address_;
  std::unique_ptr<Process> launcher_;
  GObjectPtr<GDBusConnection> connection_;
  bool ready_ = false;
};

struct Node {
  int depth = 0;
  std::string role, name, description;
  std::vector<std::string> states;
  bool has(const std::string& state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
};

// The program's tree as the helper script reads it; empty until the
// program is on the bus.
std::vector<Node> read_tree(const AccessibilityBus& bus, const std::string& pid) {
  const CommandOutput output = run_command({"env", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "timeout", "20",
                                            "/usr/bin/python3", MORV_ATSPI_TREE_SCRIPT, pid});
  std::vector<Node> nodes;
  std::istringstream lines(output.out);
  for (std::string line; std::getline(lines, line);) {
    const Json entry = Json::parse(line, nullptr, false);
    if (!entry.is_object()) continue;
    nodes.push_back({entry.value("depth", 0), entry.value("role", ""), entry.value("name", ""),
                     entry.value("description", ""), entry.value("states", std::vector<std::string>{})});
  }
  return nodes;
}

// The children of the first node of `role`, each as "role: name", with its
// description in brackets when it has one and "(selected)" when it is.
std::vector<std::string> children_of(const std::vector<Node>& tree, const std::string& role) {
  std::vector<std::string> children;
  auto parent = std::find_if(tree.begin(), tree.end(), [&](const Node& node) { return node.role == role; });
  if (parent == tree.end()) return children;
  for (auto node = parent + 1; node != tree.end() && node->depth > parent->depth; ++node) {
    if (node->depth != parent->depth + 1) continue;
    std::string text = node->role + ": " + node->name;
    if (!node->description.empty()) text += " [" + node->description + "]";
    if (node->has("selected")) text += " (selected)";
    children.push_back(text);
  }
  return children;
}

const Node* find_node(const std::vector<Node>& tree, const std::string& role, const std::string& name = "") {
  for (const Node& node : tree) {
    if (node.role == role && (name.empty() || node.name == name)) return &node;
  }
  return nullptr;
}

// The visible window of a process with the launcher's title.
std::string window_of(const std::string& pid) {
  std::string id;
  run_until(
      [&] {
        std::istringstream lines(
            run_command({"xdotool", "search", "--all", "--onlyvisible", "--pid", pid, "--name", "^System Morv$"}).out);
        std::getline(lines, id);
        return !id.empty();
      },
      30s);
  return id;
}

struct Language {
  const char* lang;
  const char* tab_list;
  const char* new_tab;
  const char* close_tab;
  const char* tab_limit;
};

void PrintTo(const Language& language, std::ostream* out) { *out << language.lang; }

class ScreenReaderView : public ::testing::TestWithParam<Language> {};

TEST_P(ScreenReaderView, TabBarIsATabListOfNamedTabsAndTheAlertIsAnAlertDialog) {
  const Language& language = GetParam();
  if (std::string(language.lang) != "C.UTF-8" &&
      run_command({"locale", "-a"}).out.find("pl_PL.utf8") == std::string::npos) {
    GTEST_SKIP() << "the locale pl_PL.UTF-8 is not generated here (scripts/setup --test generates it)";
  }
  AccessibilityBus bus;
  ASSERT_TRUE(bus.ready());

  // The user's server: each page names its tab, each tab another name.
  const std::vector<std::string> titles{"Dashboard", "Notes", "Reports"};
  std::size_t served = 0;
  LoopbackServer server("192.0.2.2");
  server.handle("/", [&](SoupServerMessage* message, const std::string&) {
    const std::string html = LoopbackServer::title_page(served < titles.size() ? titles[served] : "More");
    ++served;
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY, html.data(), html.size());
  });
  TestHome home;
  home.store_address(server.address());

  Process app({MORV_APP_BINARY}, {{"HOME", home.root()},
                                  {"XDG_CONFIG_HOME", home.root() + "/.config"},
                                  {"XDG_DATA_HOME", home.root() + "/.local/share"},
                                  {"XDG_CACHE_HOME", home.root() + "/.cache"},
                                  {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                  {"NO_AT_BRIDGE", "<unset>"},
                                  {"LANGUAGE", "<unset>"},
                                  {"LC_ALL", "<unset>"},
                                  {"LC_MESSAGES", "<unset>"},
                                  {"LANG", language.lang}});
  const std::string window = window_of(app.pid());
  ASSERT_FALSE(window.empty());
  // The pages run in the web engine's sandbox, which the tree must pass.
  EXPECT_FALSE(descendants_named(std::stoi(app.pid()), "bwrap").empty());

  auto keys = [&](const std::string& names) {
    run_command({"xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", names});
  };
  ASSERT_TRUE(server.wait_for_request("/"));
  keys("ctrl+t");
  ASSERT_TRUE(run_until([&] { return served == 2; }));
  keys("ctrl+t");
  ASSERT_TRUE(run_until([&] { return served == 3; }));

  const std::string close_tab = language.close_tab;
  const std::vector<std::string> three_tabs{"page tab: Dashboard", "page tab: Notes",
                                            "push button: " + close_tab + " [Notes]", "page tab: Reports (selected)",
                                            "push button: " + close_tab + " [Reports]"};
  std::vector<Node> tree;
  EXPECT_TRUE(run_until(
      [&] {
        tree = read_tree(bus, app.pid());
        return children_of(tree, "page tab list") == three_tabs;
      },
      30s))
      << ::testing::PrintToString(children_of(tree, "page tab list"));
  const Node* list = find_node(tree, "page tab list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->name, language.tab_list);
  EXPECT_NE(find_node(tree, "push button", language.new_tab), nullptr) << "no button named " << language.new_tab;

  // The selection follows the shown tab.
  keys("ctrl+1");
  EXPECT_TRUE(run_until(
      [&] {
        tree = read_tree(bus, app.pid());
        const auto tabs = children_of(tree, "page tab list");
        return !tabs.empty() && tabs.front() == "page tab: Dashboard (selected)" &&
               std::count_if(tabs.begin(), tabs.end(),
                             [](const std::string& tab) { return tab.ends_with("(selected)"); }) == 1;
      },
      30s))
      << ::testing::PrintToString(children_of(tree, "page tab list"));

  // Ten tabs, then one more: the alert says why no tab opened.
  for (int tab = 4; tab <= 10; ++tab) keys("ctrl+t");
  ASSERT_TRUE(run_until([&] { return served == 10; })) << served;
  keys("ctrl+t");
  const Node* alert = nullptr;
  const Node* ok = nullptr;
  EXPECT_TRUE(run_until(
      [&] {
        tree = read_tree(bus, app.pid());
        alert = find_node(tree, "alert", "System Morv");
        ok = find_node(tree, "push button", "OK");
        return alert != nullptr && ok != nullptr && ok->has("focused");
      },
      30s));
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->description, language.tab_limit);
  EXPECT_TRUE(alert->has("modal"));
  EXPECT_TRUE(alert->has("showing"));
  // A screen reader reads the dialog out as the keyboard focus enters it.
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->has("focused"));

  // Gone from the tree once closed; the workspace reads as before.
  keys("Escape");
  EXPECT_TRUE(run_until(
      [&] {
        tree = read_tree(bus, app.pid());
        return find_node(tree, "alert") == nullptr && children_of(tree, "page tab list").size() == 1 + 2 * 9;
      },
      30s))
      << ::testing::PrintToString(children_of(tree, "page tab list"));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenReaderView,
                         ::testing::Values(Language{"pl_PL.UTF-8", "Zakładki", "Nowa zakładka", "Zamknij zakładkę",
                                                    "Można otworzyć najwyżej 10 zakładek."},
                                           Language{"C.UTF-8", "Tabs", "New tab", "Close tab",
                                                    "At most 10 tabs can be open."}),
                         [](const ::testing::TestParamInfo<Language>& param) {
                           return std::string(param.param.lang) == "C.UTF-8" ? "English" : "Polish";
                         });

}  // namespace
}  // namespace morv::e2e
