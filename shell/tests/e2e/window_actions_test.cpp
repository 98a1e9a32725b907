// What the window does for framed pages: links that ask for a new window,
// shortcuts typed while a framed page has the focus, recovery after the web
// process crashed, and downloads.

#include <signal.h>

#include <dirent.h>

#include <fstream>
#include <set>

#include "harness.h"

// After the test headers: the X11 headers define macros that clash with them.
#include <gdk/gdkx.h>
#include <gtk/gtkunixprint.h>

namespace morv::e2e {
namespace {

constexpr const char* kServer = "127.0.0.13";

class WindowActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kServer);
    server_.page("/",
                 "<!DOCTYPE html><html><head><meta charset='utf-8'><title>start</title></head>"
                 "<body style='margin:0'>"
                 "<a id='own' target='_blank' href='/second' style='display:block;height:200px'>own</a>"
                 "<a id='other' target='_blank' href='http://127.0.0.14:8000/other' "
                 "style='display:block;height:200px'>other</a>"
                 "<a id='mail' target='_blank' href='mailto:office@example.org' "
                 "style='display:block;height:100px'>mail</a>"
                 "<a id='script' target='_blank' href='javascript:alert(1)' "
                 "style='display:block;height:100px'>script</a></body></html>");
    server_.page("/second", "<!DOCTYPE html><title>second</title>");
    launcher_ = std::make_unique<Launcher>(home_);
    launcher_->wait_loaded();
    launcher_->main_window().navigation().set_uri_opener([this](const std::string& uri) { opened_.push_back(uri); });
    // No folder is set and the home has no user-dirs.dirs: downloads go to
    // ~/Downloads by the launcher's own rule.
    ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.app-iframe').length === 1"));
    // The page has loaded in its frame: its links are there to click.
    ASSERT_TRUE(launcher_->wait_for("tabLoads['tab-1'] && tabLoads['tab-1'].settledAt > -Infinity"));
  }

  Json state() {
    return launcher_->eval(
        "return { tabs: [...document.querySelectorAll('.tab')].map((t) => t.id),"
        " active: (document.querySelector('.tab.active') || {}).id || null,"
        " frames: [...document.querySelectorAll('.app-iframe')].map((f) => f.getAttribute('src')),"
        " saved: localStorage.getItem('morv_saved_tabs'),"
        " alert: document.getElementById('customAlertOverlay').classList.contains('hidden') ? null :"
        "   document.getElementById('customAlertText').textContent };");
  }

  // The point of the window's content area `y` pixels below the tab bar.
  void click_in_frame(int y) { launcher_->click(300, 32 + y); }

  TestHome home_;
  LoopbackServer server_{kServer};
  std::unique_ptr<Launcher> launcher_;
  std::vector<std::string> opened_;
};

// The names of a folder's entries.
std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
    closedir(dir);
  }
  names.erase(".");
  names.erase("..");
  return names;
}

TEST_F(WindowActionsTest, LinksForANewWindowOpenAsTabsOrOutside) {
  const std::string origin = server_.origin();
  click_in_frame(100);  // the server's own page
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.tab').length === 2"));
  // A tab that a page opened is saved once it shows its page.
  ASSERT_TRUE(launcher_->wait_for("JSON.parse(localStorage.getItem('morv_saved_tabs') || '[]').length === 1"));
  Json now = state();
  EXPECT_EQ(now["frames"], Json::array({origin, origin + "/second"}));
  EXPECT_EQ(now["active"], "btn-tab-2");
  EXPECT_EQ(now["saved"], "[{\"title\":\"New Session\",\"url\":\"" + origin + "/second\",\"isClosable\":true}]");

  launcher_->eval("switchTab('tab-1');");
  click_in_frame(300);  // another site
  click_in_frame(450);  // mail
  click_in_frame(550);  // a script URL
  // The mail link again: handed on after whatever the script URL's click did.
  click_in_frame(450);
  ASSERT_TRUE(run_until([&] { return opened_.size() >= 3; }));
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://127.0.0.14:8000/other", "mailto:office@example.org",
                                               "mailto:office@example.org"}));
  EXPECT_EQ(state()["tabs"].size(), 2u);
  EXPECT_EQ(launcher_->eval("return location.href;"), "morv://localhost/index.html");
}

TEST_F(WindowActionsTest, LinksForANewWindowRespectTheTabCap) {
  launcher_->eval("for (let i = 0; i < 9; i++) openNewTab(); switchTab('tab-1');");
  click_in_frame(100);
  ASSERT_TRUE(launcher_->wait_for("!document.getElementById('customAlertOverlay').classList.contains('hidden')"));
  EXPECT_EQ(state()["tabs"].size(), 10u);
}

TEST_F(WindowActionsTest, ShortcutsWorkWhileAFramedPageHasTheFocus) {
  const std::string origin = server_.origin();
  click_in_frame(650);  // focus inside the framed page, on no link
  struct Step {
    std::vector<std::string> keys;
    std::vector<std::string> tabs;
    const char* active;
    std::size_t saved;
  };
  const Step steps[] = {
      {{"ctrl+t"}, {"btn-tab-1", "btn-tab-2"}, "btn-tab-2", 1},
      {{"ctrl+t"}, {"btn-tab-1", "btn-tab-2", "btn-tab-3"}, "btn-tab-3", 2},
      {{"ctrl+1"}, {"btn-tab-1", "btn-tab-2", "btn-tab-3"}, "btn-tab-1", 2},
      {{"ctrl+9"}, {"btn-tab-1", "btn-tab-2", "btn-tab-3"}, "btn-tab-3", 2},
      {{"ctrl+Tab"}, {"btn-tab-1", "btn-tab-2", "btn-tab-3"}, "btn-tab-1", 2},
      {{"ctrl+shift+Tab"}, {"btn-tab-1", "btn-tab-2", "btn-tab-3"}, "btn-tab-3", 2},
      {{"ctrl+Page_Up"}, {"btn-tab-1", "btn-tab-2", "btn-tab-3"}, "btn-tab-2", 2},
      {{"ctrl+w"}, {"btn-tab-1", "btn-tab-3"}, "btn-tab-3", 1},
      {{"ctrl+1", "ctrl+w"}, {"btn-tab-1", "btn-tab-3"}, "btn-tab-1", 1},  // the main tab stays
  };
  for (const auto& step : steps) {
    launcher_->keys(step.keys);
    const std::string expected = Json(step.tabs).dump();
    ASSERT_TRUE(launcher_->wait_for("JSON.stringify([...document.querySelectorAll('.tab')].map((t) => t.id)) === '" +
                                    expected + "' && document.querySelector('.tab.active').id === '" + step.active +
                                    "'"))
        << step.keys.back() << "\n"
        << state().dump();
    EXPECT_EQ(Json::parse(state()["saved"].get<std::string>()).size(), step.saved) << step.keys.back();
  }

  // F5 reloads the active tab's page, not the launcher page.
  launcher_->eval("window.__sameLife = true;");
  const std::size_t before = server_.count_requests("/");
  launcher_->keys({"F5"});
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/") > before; }));
  EXPECT_EQ(launcher_->eval("return window.__sameLife === true;"), true);

  // Zoom changes the whole view.
  launcher_->keys({"ctrl+plus"});
  ASSERT_TRUE(run_until([&] { return webkit_web_view_get_zoom_level(launcher_->web_view()) > 1.05; }));
  launcher_->keys({"ctrl+0"});
  ASSERT_TRUE(run_until([&] { return webkit_web_view_get_zoom_level(launcher_->web_view()) == 1.0; }));
}

TEST_F(WindowActionsTest, AfterTheWebProcessCrashesThePageComesBackWithItsTabs) {
  launcher_->eval("openNewTab(); openNewTab();");
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.tab').length === 3"));
  const auto victims = descendants_named(getpid(), "WebKitWebProces");
  ASSERT_FALSE(victims.empty());
  for (pid_t pid : victims) kill(pid, SIGKILL);
  // The page is back: a new life, with the main tab and the saved tabs.
  ASSERT_TRUE(run_until(
      [&] {
        std::string error;
        const Json count = launcher_->eval("return document.querySelectorAll('.tab').length;", &error);
        return count == Json(3);
      },
      30s));
  EXPECT_EQ(state()["active"], "btn-tab-1");
}

TEST_F(WindowActionsTest, AttachmentsAreSavedWithoutReplacingFiles) {
  server_.file("/report", "text/plain", "numbers\n",
               {{"Content-Disposition", "attachment; filename=\"../raport.txt\""}});
  const std::string folder = home_.root() + "/Downloads";
  for (const char* expected : {"raport.txt", "raport (1).txt"}) {
    launcher_->eval("document.getElementById('iframe-tab-1').src = '" + server_.origin() + "/report';");
    ASSERT_TRUE(
        launcher_->wait_for("[...document.querySelectorAll('.download-notice p')].some((p) => "
                            "p.textContent.includes(" +
                            Json(expected).dump() + "))"))
        << state().dump();
    EXPECT_EQ(read_file(folder + "/" + expected), "numbers\n") << expected;
  }
  EXPECT_EQ(launcher_->eval("return location.href;"), "morv://localhost/index.html");
}

TEST_F(WindowActionsTest, SameNameDownloadsStartedTogetherKeepAFileEach) {
  // Each answer has bytes of its own under the same suggested name.
  int served = 0;
  std::set<std::string> bodies;
  server_.handle("/acc", [&](SoupServerMessage* message, const std::string&) {
    const std::string body = "account report " + std::to_string(++served) + "\n";
    bodies.insert(body);
    soup_message_headers_append(soup_server_message_get_response_headers(message), "Content-Disposition",
                                "attachment; filename=\"acc-report.bin\"");
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY, body.data(), body.size());
  });
  // Three frames (as many as a page may download without a click) that
  // start loading in the same task, each on a download.
  server_.page("/many",
               "<!DOCTYPE html><title>many</title><script>"
               "window.addEventListener('load', () => { for (let i = 0; i < 3; i++) {"
               " const f = document.createElement('iframe'); f.src = '/acc?n=' + i;"
               " document.body.appendChild(f); } });</script>");
  launcher_->eval(
      "window.__told = []; const show = showDownloadNotice;"
      "showDownloadNotice = (message, ...rest) => { window.__told.push(message); show(message, ...rest); };"
      "document.getElementById('iframe-tab-1').src = '" +
      server_.origin() + "/many';");
  ASSERT_TRUE(launcher_->wait_for("window.__told.length === 3")) << state().dump();

  const std::string folder = home_.root() + "/Downloads";
  const std::vector<std::string> names{"acc-report.bin", "acc-report (1).bin", "acc-report (2).bin"};
  std::set<std::string> told, expected_told, contents;
  for (const Json& message : launcher_->eval("return window.__told;")) told.insert(message.get<std::string>());
  for (const auto& name : names) {
    expected_told.insert("Downloaded: " + name);
    contents.insert(read_file(folder + "/" + name).value_or("missing " + name));
  }
  EXPECT_EQ(told, expected_told);
  EXPECT_EQ(contents, bodies);
  // Nothing else is left in the folder.
  EXPECT_EQ(entries(folder), std::set<std::string>(names.begin(), names.end()));
}

// A page of the server or of another site: its first row opens a popup
// window of the same page (with window features), and with "?go" it
// downloads each of its names (a 300-byte one among them) from frames of
// its own. The server's page frames the other site's below the row.
std::string download_page(const std::string& nested) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>downloads</title>"
         "<style>body { margin: 0 } iframe { border: 0; display: block; width: 400px; height: 80px }</style>"
         "</head><body><div style='height: 80px' onclick=\"window.open(location.origin + '/dl?go', 'w' + "
         "Date.now(), 'width=420,height=300')\">open</div>" +
         nested + "<script>const names = " +
         Json::array({".bash_aliases", "../x", "a/b", std::string(296, 'n') + ".pdf", "report.txt"}).dump() +
         ";\nwindow.addEventListener('load', () => fetch('/loaded'));"
         "\nif (location.search === '?go') for (const name of names) {"
         " const f = document.createElement('iframe'); f.src = '/get?' + encodeURIComponent(name);"
         " document.body.appendChild(f); }</script></body></html>";
}

TEST_F(WindowActionsTest, DownloadsOfFramesAndPopupsAllFollowTheLaunchersRules) {
  LoopbackServer other("127.0.0.14");
  server_.page("/dl", download_page("<iframe src='http://127.0.0.14:8000/dl'></iframe>"));
  other.page("/dl", download_page(""));
  serve_attachments(server_);
  serve_attachments(other);
  const std::string folder = home_.root() + "/Downloads";
  ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
  std::ofstream(folder + "/report.txt") << "kept\n";
  const std::set<std::string> home_before = entries(home_.root());
  const auto address_before = home_.stored_address();

  launcher_->eval(
      "window.__told = []; const show = showDownloadNotice;"
      "showDownloadNotice = (message, ...rest) => { if (rest[1] !== false) window.__told.push(message);"
      " show(message, ...rest); };");
  PopupWindows& popups = launcher_->main_window().popups();
  // Each round's notices; they hold up no click.
  auto wait_told = [&](std::size_t count) {
    return launcher_->wait_for("window.__told.length >= " + std::to_string(count));
  };
  // A page may download three files without a click: the user allows the rest.
  auto allow_the_rest = [&] {
    ASSERT_TRUE(
        launcher_->wait_for("document.querySelector('.download-question') &&"
                            " !document.querySelector('.download-notice-waiting')"));
    launcher_->eval("document.querySelector('.download-question .download-allow').click();");
  };

  // From the server's framed page itself, in the main window.
  launcher_->eval("document.getElementById('iframe-tab-1').src = '" + server_.origin() + "/dl?go';");
  allow_the_rest();
  ASSERT_TRUE(wait_told(5)) << state().dump();
  ASSERT_TRUE(other.wait_for_request("/loaded"));  // the nested frame, ready for its click
  // A popup that the other site's frame nested in it opens downloads
  // nothing without a click in it.
  click_in_frame(120);
  ASSERT_TRUE(run_until([&] { return popups.shown().size() == 1; }));
  ASSERT_TRUE(run_until([&] { return other.count_requests("/get") == 5; }));
  ASSERT_TRUE(run_until([&] { return launcher_->main_window().downloads().watched() == 0; }));
  EXPECT_STREQ(webkit_web_view_get_uri(popups.shown()[0].view), (other.origin() + "/dl?go").c_str());
  eval_in(popups.shown()[0].view, "window.close();");
  ASSERT_TRUE(run_until([&] { return popups.shown().empty(); }));
  // From a popup of the server's page, and from that popup's own popup.
  click_in_frame(40);
  ASSERT_TRUE(run_until([&] { return popups.shown().size() == 1; }));
  allow_the_rest();
  ASSERT_TRUE(wait_told(10)) << launcher_->eval("return window.__told;").dump();
  click_window(popups.shown()[0].window, 100, 40);
  ASSERT_TRUE(run_until([&] { return popups.shown().size() == 2; }));
  allow_the_rest();
  ASSERT_TRUE(wait_told(15)) << launcher_->eval("return window.__told;").dump();

  // Each round took the next free number; the long name is shortened,
  // keeping its extension and number, to 244 bytes: with the ".wkdownload"
  // that the engine adds while it downloads, the file system's 255.
  std::set<std::string> expected_files{"report.txt"}, expected_told;
  for (int round = 0; round < 3; ++round) {
    const std::string number = round == 0 ? "" : " (" + std::to_string(round) + ")";
    const std::string long_name = std::string(244 - 4 - number.size(), 'n') + number + ".pdf";
    const std::string names[] = {"bash_aliases" + number, "x" + number, "b" + number, long_name,
                                 "report (" + std::to_string(round + 1) + ").txt"};
    for (const auto& name : names) {
      expected_files.insert(name);
      EXPECT_EQ(read_file(folder + "/" + name), "saved bytes\n") << name;
    }
    for (const auto& name : {names[0], names[1], names[2], names[4]}) expected_told.insert("Downloaded: " + name);
    // The message shows the long name cut in the middle.
    expected_told.insert("Downloaded: " + std::string(59, 'n') + "\u2026" + long_name.substr(long_name.size() - 20));
  }
  std::set<std::string> told;
  for (const Json& message : launcher_->eval("return window.__told;")) told.insert(message.get<std::string>());
  EXPECT_EQ(told, expected_told);
  EXPECT_EQ(entries(folder), expected_files);
  EXPECT_EQ(read_file(folder + "/report.txt"), "kept\n");
  EXPECT_EQ(entries(home_.root()), home_before);
  EXPECT_EQ(home_.stored_address(), address_before);
}

}  // namespace
}  // namespace morv::e2e

namespace morv::e2e {
namespace {

constexpr const char* kKeysServer = "127.0.0.73";
constexpr const char* kKeysOtherSite = "127.0.0.74";

// A page that reports every key it gets to the launcher page, and takes
// (preventDefault) every key once told {take: true}. The server's page
// holds a text field and, below it, the same page of another site.
std::string key_page(const std::string& name, const std::string& nested) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>" + name +
         "</title></head><body style='margin:0'>"
         "<input style='display:block;width:100%;height:80px;border:0'>" +
         nested +
         "<script>let take = false;"
         "addEventListener('message', (e) => { if (e.data && 'take' in e.data) {"
         " take = e.data.take; for (let i = 0; i < frames.length; i++) frames[i].postMessage(e.data, '*');"
         " top.postMessage({ type: 'TAKING', name: " +
         Json(name).dump() +
         ", take }, '*'); } });"
         "addEventListener('keydown', (e) => { if (take) e.preventDefault();"
         " top.postMessage({ type: 'KEY', name: " +
         Json(name).dump() +
         ", key: e.key, ctrl: e.ctrlKey }, '*'); });"
         "addEventListener('load', () => top.postMessage({ type: 'READY', name: " +
         Json(name).dump() + " }, '*'));</script></body></html>";
}

class PageKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kKeysServer);
    server_.page("/", key_page("tab", "<iframe src='" + other_.origin() +
                                          "/nested' style='display:block;border:0;width:100%;height:150px'></iframe>"));
    server_.page("/hidden", key_page("hidden", ""));
    other_.page("/nested", key_page("nested", ""));
    launcher_ = std::make_unique<Launcher>(home_);
    launcher_->wait_loaded();
    launcher_->eval(
        "window.__seen = []; window.__hiddenKeys = []; addEventListener('message', (e) => {"
        " if (!e.data || !e.data.type) return; window.__seen.push(e.data);"
        " if (e.data.type === 'KEY' && e.data.name === 'hidden') window.__hiddenKeys.push(e.data.key); });");
    ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.app-iframe').length === 1"));
    ASSERT_TRUE(loaded());
    print_hook_ = g_signal_add_emission_hook(
        g_signal_lookup("print", WEBKIT_TYPE_WEB_VIEW), 0,
        +[](GSignalInvocationHint*, guint, const GValue*, gpointer self) -> gboolean {
          ++static_cast<PageKeysTest*>(self)->prints_;
          return TRUE;
        },
        this, nullptr);
    // A print dialog that the launcher opens is counted and cancelled at once.
    dialog_watch_ = g_timeout_add(
        50,
        +[](gpointer self) -> gboolean {
          GList* windows = gtk_window_list_toplevels();
          for (GList* it = windows; it; it = it->next) {
            if (GTK_IS_PRINT_UNIX_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data))) {
              gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_CANCEL);
              ++static_cast<PageKeysTest*>(self)->print_dialogs_;
            }
          }
          g_list_free(windows);
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  void TearDown() override {
    g_source_remove(dialog_watch_);
    g_signal_remove_emission_hook(g_signal_lookup("print", WEBKIT_TYPE_WEB_VIEW), print_hook_);
  }

  // The frames of the shown tab, loaded, taking every key or none, with the
  // focus in the text field of `where` ("tab" or "nested").
  void prepare(const std::string& where, bool take) {
    launcher_->eval("__seen = []; document.querySelector('.app-iframe.active').contentWindow.postMessage({ take: " +
                    Json(take).dump() + " }, '*');");
    ASSERT_TRUE(launcher_->wait_for("__seen.filter((m) => m.type === 'TAKING').length === 2"))
        << launcher_->eval("return __seen;").dump();
    launcher_->click(300, 32 + (where == "tab" ? 40 : 160));
    marker();
  }

  // The shown tab's page and the page nested in it have loaded since the
  // last prepare().
  bool loaded() {
    return launcher_->wait_for(
        "__seen.some((m) => m.type === 'READY' && m.name === 'tab') && "
        "__seen.some((m) => m.type === 'READY' && m.name === 'nested')");
  }

  // A plain key typed after the others: once the focused page has seen it,
  // the launcher has done whatever it does for the keys before it.
  void marker() {
    const int before = launcher_->eval("return __seen.filter((m) => m.type === 'KEY' && m.key === 'q').length;");
    launcher_->keys({"q"});
    ASSERT_TRUE(launcher_->wait_for("__seen.filter((m) => m.type === 'KEY' && m.key === 'q').length > " +
                                    std::to_string(before)));
  }

  // The keys that the pages saw, as "page:key", less the markers.
  std::vector<std::string> keys_seen() {
    std::vector<std::string> seen;
    for (const Json& m : launcher_->eval("return __seen.filter((m) => m.type === 'KEY' && m.key !== 'q' && "
                                         "!['Control', 'Shift', 'Alt'].includes(m.key));")) {
      seen.push_back(m["name"].get<std::string>() + ":" + m["key"].get<std::string>());
    }
    return seen;
  }

  double zoom() const { return webkit_web_view_get_zoom_level(launcher_->web_view()); }
  FindBar& bar() const { return launcher_->main_window().find_bar(); }

  TestHome home_;
  LoopbackServer server_{kKeysServer};
  LoopbackServer other_{kKeysOtherSite};
  std::unique_ptr<Launcher> launcher_;
  gulong print_hook_ = 0;
  guint dialog_watch_ = 0;
  int prints_ = 0;
  int print_dialogs_ = 0;
};

TEST_F(PageKeysTest, APageTakesFindPrintReloadAndZoomFirstAndTheLauncherActsOnTheRest) {
  // A second tab that had the keys before it was hidden.
  launcher_->eval("openTab('hidden', " + Json(server_.origin() + "/hidden").dump() + ", true, false);");
  ASSERT_TRUE(launcher_->wait_for("__seen.some((m) => m.type === 'READY' && m.name === 'hidden')"));
  launcher_->click(300, 32 + 40);
  launcher_->keys({"ctrl+1"});
  ASSERT_TRUE(launcher_->wait_for("document.querySelector('.tab.active').id === 'btn-tab-1'"));
  // Its Control key came while it was shown.
  launcher_->eval("__hiddenKeys = [];");

  struct Key {
    const char* name;
    const char* seen;  // e.key in the page
  };
  const Key keys[] = {{"ctrl+f", "f"},     {"ctrl+p", "p"},          {"ctrl+plus", "+"},
                      {"ctrl+equal", "="}, {"ctrl+underscore", "_"}, {"ctrl+minus", "-"},
                      {"ctrl+0", "0"},     {"ctrl+r", "r"},          {"F5", "F5"}};
  for (const char* where : {"tab", "nested"}) {
    for (const bool take : {true, false}) {
      SCOPED_TRACE(std::string(where) + (take ? ", taking the keys" : ", leaving them"));
      for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        prepare(where, take);
        const double zoom_before = zoom();
        const int prints_before = prints_;
        const std::size_t loads_before = server_.count_requests("/");
        launcher_->keys({key.name});
        const std::string name = key.name;
        bool acted = false;
        if (name == "ctrl+f") {
          // Opened, the find bar has the keys; taken, the page keeps them.
          if (take) {
            marker();
            acted = bar().is_open();
          } else {
            acted = run_until([&] { return bar().is_open(); });
            launcher_->keys({"Escape"});
            ASSERT_TRUE(run_until([&] { return !bar().is_open(); }));
          }
        } else if (name == "ctrl+r" || name == "F5") {
          // Reloaded, the page has lost its focus and forgotten the key.
          if (take) {
            marker();
            acted = server_.count_requests("/") != loads_before;
          } else {
            acted = run_until([&] { return server_.count_requests("/") > loads_before; });
          }
        } else {
          marker();
          if (name == "ctrl+p") {
            acted = take ? prints_ != prints_before : run_until([&] { return prints_ > prints_before; });
          } else {
            const double expected = name == "ctrl+0"                                    ? 1.0
                                    : name == "ctrl+minus" || name == "ctrl+underscore" ? zoom_before / 1.1
                                                                                        : zoom_before * 1.1;
            acted = take ? zoom() != zoom_before : run_until([&] { return std::abs(zoom() - expected) < 1e-9; });
          }
        }
        EXPECT_EQ(keys_seen(), std::vector<std::string>{std::string(where) + ":" + key.seen});
        if (acted && (name == "ctrl+r" || name == "F5")) {
          ASSERT_TRUE(loaded());
        }
        EXPECT_EQ(acted, !take);
      }
    }
  }

  EXPECT_EQ(launcher_->eval("return __hiddenKeys;"), Json::array()) << "a hidden tab's page got keys";

  // The keys that move between tabs are the launcher's, whatever the page.
  prepare("nested", true);
  launcher_->keys({"ctrl+t"});
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.tab').length === 3"));
  launcher_->keys({"ctrl+w", "ctrl+Page_Down", "ctrl+shift+Tab", "ctrl+Tab", "ctrl+Page_Up", "ctrl+9", "ctrl+1"});
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.tab').length === 2"));
  marker();
  EXPECT_EQ(launcher_->eval("return document.querySelector('.tab.active').id;"), "btn-tab-1");
  EXPECT_EQ(keys_seen(), std::vector<std::string>{});
}

// The window manager's state of `window`: _NET_WM_STATE_FULLSCREEN and
// the like.
std::string window_state(GtkWindow* window) {
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
  return run_command({"xprop", "-id", xid, "_NET_WM_STATE"}).out;
}

bool has_state(GtkWindow* window, const std::string& state) {
  return window_state(window).find("_NET_WM_STATE_" + state) != std::string::npos;
}

TEST_F(PageKeysTest, F11TurnsFullScreenOnAndOffWithTheTabBarShownAndItIsNotKept) {
  prepare("tab", true);
  ASSERT_TRUE(run_until([&] { return has_state(launcher_->window(), "MAXIMIZED_VERT"); }));
  launcher_->keys({"F11"});
  ASSERT_TRUE(run_until([&] { return has_state(launcher_->window(), "FULLSCREEN"); }))
      << window_state(launcher_->window());
  // The whole screen, with the tab bar at its top, above the page.
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  GtkWidget* view = GTK_WIDGET(launcher_->web_view());
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_allocated_height(view) == screen.height; }));
  EXPECT_EQ(gtk_widget_get_allocated_width(view), screen.width);
  EXPECT_EQ(launcher_->eval("const r = document.querySelector('.tab-bar').getBoundingClientRect();"
                            "return [r.top, r.height, getComputedStyle(document.getElementById('appView')).display];"),
            Json::array({0, 32, "flex"}));
  // Other keys still reach the page, which never hears of F11.
  marker();
  EXPECT_EQ(keys_seen(), std::vector<std::string>{});

  launcher_->keys({"F11"});
  ASSERT_TRUE(run_until([&] { return !has_state(launcher_->window(), "FULLSCREEN"); }));
  EXPECT_TRUE(has_state(launcher_->window(), "MAXIMIZED_VERT")) << window_state(launcher_->window());

  // Left in full screen, the next start is maximized again.
  launcher_->keys({"F11"});
  ASSERT_TRUE(run_until([&] { return has_state(launcher_->window(), "FULLSCREEN"); }));
  launcher_.reset();
  launcher_ = std::make_unique<Launcher>(home_);
  launcher_->wait_loaded();
  ASSERT_TRUE(run_until([&] { return has_state(launcher_->window(), "MAXIMIZED_VERT"); }))
      << window_state(launcher_->window());
  EXPECT_FALSE(has_state(launcher_->window(), "FULLSCREEN"));
}

TEST_F(PageKeysTest, APopupsPageKeepsThePrintKeyItTakes) {
  server_.page("/opener",
               "<!DOCTYPE html><body style='margin:0'><div style='height:300px' onclick=\"window.open('/popup', 'p', "
               "'width=400,height=300')\">open</div></body>");
  server_.page("/popup", key_page("popup", ""));
  launcher_->eval("document.getElementById('iframe-tab-1').src = " + Json(server_.origin() + "/opener").dump() + ";");
  ASSERT_TRUE(server_.wait_for_request("/opener"));
  PopupWindows& popups = launcher_->main_window().popups();
  ASSERT_TRUE(run_until([&] {
    launcher_->click(200, 32 + 100);
    return run_until([&] { return popups.shown().size() == 1; }, 2s);
  }));
  WebKitWebView* popup = popups.shown()[0].view;
  GtkWindow* window = popups.shown()[0].window;
  ASSERT_TRUE(run_until([&] {
    std::string error;
    return eval_in(popup, "return document.readyState === 'complete' && typeof take === 'boolean';", &error) ==
           Json(true);
  }));
  eval_in(popup,
          "window.__seen = []; addEventListener('message', (e) => { if (e.data.type === 'KEY') "
          "__seen.push(e.data.key); });");
  click_window(window, 100, 200);
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
  auto press = [&](const char* key) {
    ASSERT_EQ(run_command({"xdotool", "windowactivate", "--sync", xid, "key", "--clearmodifiers", key}).status, 0);
  };
  for (const bool take : {true, false}) {
    SCOPED_TRACE(take ? "taken" : "left alone");
    eval_in(popup, std::string("take = ") + (take ? "true" : "false") + "; __seen = [];");
    const int dialogs_before = print_dialogs_;
    press("ctrl+p");
    // Left alone, the key opens the print dialog (cancelled at once) first.
    if (!take) {
      EXPECT_TRUE(run_until([&] { return print_dialogs_ > dialogs_before; }));
    }
    press("q");
    ASSERT_TRUE(run_until([&] { return eval_in(popup, "return __seen.includes('q');") == Json(true); }));
    EXPECT_EQ(eval_in(popup, "return __seen.filter((k) => k !== 'Control');"), Json::array({"p", "q"}));
    if (take) {
      EXPECT_EQ(print_dialogs_, dialogs_before);
    }
  }
}

}  // namespace
}  // namespace morv::e2e
