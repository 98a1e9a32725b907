// The real morv-app as a user starts it: window manager state, closing,
// a second start, the exit statuses of start-up failures, and the web
// processes' sandbox.

#include <glib/gstdio.h>

#include <fstream>
#include <sstream>

#include "app_process.h"
#include "harness.h"

// After the test headers: X11 defines None, which GoogleTest uses as a name.
#include <gdk/gdkx.h>

namespace morv::e2e {
namespace {

std::string xprop(const std::string& window, const std::string& property) {
  return run_command({"xprop", "-id", window, property}).out;
}

// Width and height of a window's content area, from xwininfo.
std::pair<int, int> inner_size(const std::string& window) {
  const std::string info = run_command({"xwininfo", "-id", window}).out;
  auto field = [&](const std::string& name) {
    const auto at = info.find(name);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size()));
  };
  return {field("Width: "), field("Height: ")};
}

TEST(AppProcess, OpensMaximizedWithTitleBarAndEndsWithStatusZeroWhenClosed) {
  TestHome home;
  App app(home);
  const std::string window = app.wait_window();
  ASSERT_FALSE(window.empty()) << app.error_output();

  EXPECT_NE(xprop(window, "WM_NAME").find("\"System Morv\""), std::string::npos);
  EXPECT_TRUE(run_until([&] {
    const std::string state = xprop(window, "_NET_WM_STATE");
    return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  })) << xprop(window, "_NET_WM_STATE");
  // The window manager draws a title bar: the frame has a top extent.
  const std::string extents = xprop(window, "_NET_FRAME_EXTENTS");
  EXPECT_EQ(extents.find("= 0, 0, 0, 0"), std::string::npos) << extents;
  EXPECT_NE(extents.find("="), std::string::npos) << extents;

  // Restored, the content area has its designed size.
  run_command({"wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz"});
  EXPECT_TRUE(run_until([&] {
    return inner_size(window) == std::pair{1280, 720};
  })) << inner_size(window).first
      << "x" << inner_size(window).second;

  EXPECT_EQ(app.close(window), 0) << app.error_output();
}

TEST(AppProcess, ClosingWhileAFramedPageHangsStillEndsWithStatusZero) {
  TestHome home;
  home.store_address("127.0.0.11");
  LoopbackServer server("127.0.0.11");
  server.handle("/", [](SoupServerMessage* message, const std::string&) {
    // Never answer: the frame stays loading.
    soup_server_message_pause(message);
  });
  App app(home);
  const std::string window = app.wait_window();
  ASSERT_FALSE(window.empty()) << app.error_output();
  ASSERT_TRUE(server.wait_for_request("/"));
  EXPECT_EQ(app.close(window), 0) << app.error_output();
}

// The X windows of a running process with the title `title`, once mapped.
std::vector<std::string> windows_named(const std::string& pid, const std::string& title) {
  std::vector<std::string> ids;
  std::istringstream lines(
      run_command({"xdotool", "search", "--all", "--onlyvisible", "--pid", pid, "--name", "^" + title + "$"}).out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
  }
  return ids;
}

// Closing while a page would ask before it is left: the question comes
// (a second window of the process with the program's title), "Stay"
// keeps the window, "Leave" ends the process with status 0. A page whose
// handler loops does not hold the close.
TEST(AppProcess, ClosingWithUnsavedWorkAsksAndLeavingEndsWithStatusZero) {
  TestHome home;
  home.store_address("127.0.0.41");
  LoopbackServer server("127.0.0.41");
  const std::string loaded = "window.addEventListener('load', () => fetch('/loaded'));";
  server.page("/", "<!DOCTYPE html><title>work</title><script>" + loaded +
                       "addEventListener('beforeunload', (event) => event.preventDefault());</script>");
  App app(home);
  const std::string window = app.wait_window();
  ASSERT_FALSE(window.empty()) << app.error_output();
  ASSERT_TRUE(server.wait_for_request("/loaded"));
  // The question, once it is on screen.
  auto question = [&] {
    std::string found;
    run_until([&] {
      for (const std::string& id : windows_named(app.pid(), "System Morv")) {
        if (id != window) found = id;
      }
      return !found.empty();
    });
    return found;
  };
  auto press = [&](const std::string& dialog, const std::string& key) {
    EXPECT_EQ(run_command({"xdotool", "windowactivate", "--sync", dialog, "key", "--clearmodifiers", key}).status, 0);
  };

  run_command({"wmctrl", "-i", "-c", window});
  std::string dialog = question();
  ASSERT_FALSE(dialog.empty());
  press(dialog, "Escape");  // stay
  EXPECT_TRUE(run_until([&] { return windows_named(app.pid(), "System Morv") == std::vector<std::string>{window}; }));

  run_command({"wmctrl", "-i", "-c", window});
  dialog = question();
  ASSERT_FALSE(dialog.empty());
  press(dialog, "Return");  // leave
  EXPECT_EQ(app.wait_exit(), 0) << app.error_output();
}

TEST(AppProcess, ALoopingLeavePageHandlerDoesNotHoldTheClose) {
  TestHome home;
  home.store_address("127.0.0.42");
  LoopbackServer server("127.0.0.42");
  server.page("/",
              "<!DOCTYPE html><title>loops</title><script>window.addEventListener('load', () => fetch('/loaded'));"
              "addEventListener('beforeunload', () => { for (;;) {} });</script>");
  App app(home);
  const std::string window = app.wait_window();
  ASSERT_FALSE(window.empty()) << app.error_output();
  ASSERT_TRUE(server.wait_for_request("/loaded"));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(app.close(window), 0) << app.error_output();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
}

TEST(AppProcess, TabsOpenedInOneRunComeBackInTheNext) {
  TestHome home;
  home.store_address("127.0.0.15");
  LoopbackServer server("127.0.0.15");
  server.page("/", "<!DOCTYPE html><title>start</title><p>start</p>");
  {
    App app(home);
    const std::string window = app.wait_window();
    ASSERT_FALSE(window.empty()) << app.error_output();
    ASSERT_TRUE(server.wait_for_request("/"));
    // A new tab from the keyboard, as a user would open it; it is saved at once.
    run_command({"xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "ctrl+t"});
    ASSERT_TRUE(run_until([&] { return server.count_requests("/") == 2; })) << server.count_requests("/");
    ASSERT_EQ(app.close(window), 0) << app.error_output();
  }
  // The next start frames the main tab and the saved one again.
  App again(home);
  ASSERT_FALSE(again.wait_window().empty()) << again.error_output();
  EXPECT_TRUE(run_until([&] { return server.count_requests("/") == 4; })) << server.count_requests("/");
}

TEST(AppProcess, ASecondStartIsAnIndependentProcessWithItsOwnWindow) {
  TestHome home;
  App first(home);
  const std::string first_window = first.wait_window();
  App second(home);
  const std::string second_window = second.wait_window();
  ASSERT_FALSE(first_window.empty());
  ASSERT_FALSE(second_window.empty());
  EXPECT_NE(first_window, second_window);

  EXPECT_EQ(second.close(second_window), 0) << second.error_output();
  // No marker: nothing that the first process does is ordered after the second one's end.
  EXPECT_EQ(first.wait_exit(1s), -1) << "closing the second window ended the first process";
  EXPECT_EQ(first.close(first_window), 0) << first.error_output();
}

TEST(AppProcess, MailLinksReachTheMailProgramAndPopupsCloseWithTheWindow) {
  TestHome home;
  home.store_address("127.0.0.32");
  LoopbackServer server("127.0.0.32");
  server.page("/",
              "<!DOCTYPE html><html><head><meta charset='utf-8'><title>start</title></head>"
              "<body style='margin:0'>"
              "<div style='height:300px' onclick=\"window.open('/popup', 'p', 'width=400,height=300')\">"
              "popup</div><a href='mailto:office@example.org' style='display:block;height:300px'>mail</a>"
              "<script>window.addEventListener('load', () => fetch('/loaded'));</script></body></html>");
  server.page("/popup", "<!DOCTYPE html><title>Popup</title><p>popup</p>");
  // A mail program that only notes what it was given, the default for
  // mailto: in the test's own XDG folders.
  const std::string record = home.root() + "/mail.txt";
  const std::string program = home.root() + "/record-mail";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record << "'\n";
  g_chmod(program.c_str(), 0755);
  g_mkdir_with_parents((home.root() + "/.local/share/applications").c_str(), 0700);
  std::ofstream(home.root() + "/.local/share/applications/morv-test-mail.desktop")
      << "[Desktop Entry]\nType=Application\nName=Mail recorder\nExec=" << program
      << " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n";
  g_mkdir_with_parents(home.config_home().c_str(), 0700);
  std::ofstream(home.config_home() + "/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/mailto=morv-test-mail.desktop\n";

  App app(home);
  const std::string window = app.wait_window();
  ASSERT_FALSE(window.empty()) << app.error_output();
  ASSERT_TRUE(server.wait_for_request("/loaded"));
  auto click = [&](int y) {
    run_command({"xdotool", "windowactivate", "--sync", window, "mousemove", "--window", window, "300",
                 std::to_string(32 + y), "click", "1"});
  };
  click(450);
  EXPECT_TRUE(run_until([&] { return read_file(record) == "mailto:office@example.org"; }))
      << read_file(record).value_or("(no record)");

  click(150);
  std::vector<std::string> popups;
  ASSERT_TRUE(run_until([&] { return (popups = windows_named(app.pid(), "Popup")).size() == 1; }));
  const std::string transient_for = xprop(popups[0], "WM_TRANSIENT_FOR");
  const std::string main_id = transient_for.substr(transient_for.rfind(' ') + 1);
  EXPECT_EQ(std::stoul(main_id, nullptr, 16), std::stoul(window)) << transient_for;

  EXPECT_EQ(app.close(window), 0) << app.error_output();
}

TEST(AppProcess, MailAndPhoneLinksReachTheirProgramsWithOnlyWhatTheySay) {
  TestHome home;
  home.store_address("127.0.0.36");
  LoopbackServer server("127.0.0.36");
  LoopbackServer third_party("127.0.0.37");
  // Rows of 150 pixels: a window.open() of a mail link in upper case, a
  // plain mail link, and a page of another site with a mail and a phone
  // link; then a row that opens a popup window with a mail link.
  server.page("/",
              "<!DOCTYPE html><html><head><meta charset='utf-8'><title>start</title></head>"
              "<body style='margin:0'>"
              "<div style='height:150px' onclick=\"window.open("
              "'MAILTO:a@b.example?ATTACHMENT=%2Fetc%2Fpasswd&Subject=Hi')\">open</div>"
              "<a href='mailto:a@b.example?attach=/etc/passwd&body=x' style='display:block;height:150px'>mail</a>"
              "<iframe src='" +
                  third_party.origin() +
                  "/' style='display:block;border:0;width:600px;height:300px'></iframe>"
                  "<div style='height:100px' onclick=\"window.open('/popup', 'p', 'width=400,height=300')\">popup</div>"
                  "<script>window.addEventListener('load', () => fetch('/loaded'));</script></body></html>");
  third_party.page("/",
                   "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body style='margin:0'>"
                   "<a href='mailto:c@d.example?Attachment=~/.ssh/id_rsa&cc=e@f.example&subject=a%26b'"
                   " style='display:block;height:150px'>mail</a>"
                   "<a href='tel:+48-123-456;ext=7?attach=/etc/passwd' style='display:block;height:150px'>call</a>"
                   "</body></html>");
  server.page("/popup",
              "<!DOCTYPE html><title>Popup</title><body style='margin:0'>"
              "<a href='mailto:p@q.example?attach=/etc/passwd&body=hi' style='display:block;height:100vh'>mail</a>");
  // One program that only notes what it was given, the default for
  // mailto: and tel: in the test's own XDG folders.
  const std::string record = home.root() + "/links.txt";
  const std::string program = home.root() + "/record-link";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record << "'\n";
  g_chmod(program.c_str(), 0755);
  g_mkdir_with_parents((home.root() + "/.local/share/applications").c_str(), 0700);
  std::ofstream(home.root() + "/.local/share/applications/morv-test-links.desktop")
      << "[Desktop Entry]\nType=Application\nName=Link recorder\nExec=" << program
      << " %u\nMimeType=x-scheme-handler/mailto;x-scheme-handler/tel;\nNoDisplay=true\n";
  g_mkdir_with_parents(home.config_home().c_str(), 0700);
  std::ofstream(home.config_home() + "/mimeapps.list") << "[Default Applications]\n"
                                                          "x-scheme-handler/mailto=morv-test-links.desktop\n"
                                                          "x-scheme-handler/tel=morv-test-links.desktop\n";

  App app(home);
  const std::string window = app.wait_window();
  ASSERT_FALSE(window.empty()) << app.error_output();
  ASSERT_TRUE(server.wait_for_request("/loaded"));
  const std::pair<int, const char*> clicks[] = {
      {75, "mailto:a@b.example?subject=Hi"},
      {225, "mailto:a@b.example?body=x"},
      {375, "mailto:c@d.example?cc=e@f.example&subject=a%26b"},
      {525, "tel:+48-123-456"},
  };
  std::string expected;
  auto clicked = [&](const std::string& in, int x, int y, const char* link) {
    run_command({"xdotool", "windowactivate", "--sync", in, "mousemove", "--window", in, std::to_string(x),
                 std::to_string(y), "click", "1"});
    expected += std::string(link) + "\n";
    EXPECT_TRUE(run_until([&] { return read_file(record) == expected; })) << "no program started for " << link;
  };
  for (const auto& [y, link] : clicks) clicked(window, 300, 32 + y, link);
  run_command({"xdotool", "windowactivate", "--sync", window, "mousemove", "--window", window, "300",
               std::to_string(32 + 650), "click", "1"});
  std::vector<std::string> popups;
  ASSERT_TRUE(run_until([&] { return (popups = windows_named(app.pid(), "Popup")).size() == 1; }));
  clicked(popups[0], 200, 150, "mailto:p@q.example?body=hi");
  EXPECT_EQ(read_file(record).value_or("(no record)"), expected);
  EXPECT_EQ(app.close(window), 0) << app.error_output();
}

// A process's mount namespace, as "mnt:[id]".
std::string mount_namespace(pid_t pid) {
  GCharPtr target(g_file_read_link(("/proc/" + std::to_string(pid) + "/ns/mnt").c_str(), nullptr));
  return target ? target.get() : "";
}

// Whether `path` exists in the file system that the process sees.
bool sees(pid_t pid, const std::string& path) {
  return g_file_test(("/proc/" + std::to_string(pid) + "/root" + path).c_str(), G_FILE_TEST_EXISTS);
}

TEST(AppProcess, WebProcessesRunInTheSandboxWithoutTheUsersFiles) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    bool sandboxed;
  };
  const Case cases[] = {
      {"by default", {}, true},
      {"with the engine's switch", {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}, false},
  };
  for (const auto& c : cases) {
    TestHome home;
    home.store_address("127.0.0.16");
    const std::string secret = home.root() + "/.ssh/id_ed25519";
    g_mkdir_with_parents((home.root() + "/.ssh").c_str(), 0700);
    std::ofstream(secret) << "private key";
    LoopbackServer server("127.0.0.16");
    server.page("/", LoopbackServer::title_page("start"));
    App app(home, c.environment);
    const std::string window = app.wait_window();
    ASSERT_FALSE(window.empty()) << c.name << ": " << app.error_output();
    ASSERT_TRUE(server.wait_for_request("/")) << c.name;

    const pid_t ui = std::stoi(app.pid());
    const std::vector<pid_t> web = descendants_named(ui, "WebKitWebProces");
    ASSERT_FALSE(web.empty()) << c.name;
    ASSERT_TRUE(sees(ui, secret) && sees(ui, home.address_file())) << c.name;
    for (pid_t pid : web) {
      EXPECT_EQ(mount_namespace(pid) != mount_namespace(ui), c.sandboxed) << c.name << ", process " << pid;
      for (const std::string& file : {secret, home.address_file()}) {
        EXPECT_EQ(sees(pid, file), !c.sandboxed) << c.name << ", process " << pid << ": " << file;
      }
    }
    EXPECT_EQ(app.close(window), 0) << c.name << ": " << app.error_output();
  }
}

// How many pixels of the window have the colour of the setup card's button
// (#0D9488), which no other view of a first start shows.
int setup_button_pixels(const std::string& window) {
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
  if (!foreign) return 0;
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(foreign, 0, 0, gdk_window_get_width(foreign), gdk_window_get_height(foreign));
  g_object_unref(foreign);
  if (!shot) return 0;
  int count = 0;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] == 0x0D && p[1] == 0x94 && p[2] == 0x88) ++count;
    }
  }
  g_object_unref(shot);
  return count;
}

// uid 65534, "nobody", whose home in the user database is /nonexistent.
constexpr uid_t kNobody = 65534;

// Hands `home` to "nobody" with what the program needs to run as that user:
// a copy of the program and its module (the build tree may lie where that
// user cannot reach it; the module stays outside /usr, so that its folder is
// added to the sandbox) and the display's key. The command that runs it.
std::vector<std::string> as_nobody(const TestHome& home) {
  const std::string bin = home.root() + "/bin";
  g_mkdir_with_parents((bin + "/web-process").c_str(), 0755);
  const std::string module = std::string(MORV_WEB_PROCESS_DIR) + "/libmorv-web-process.so";
  EXPECT_EQ(run_command({"cp", MORV_APP_BINARY, bin + "/morv-app"}).status, 0);
  EXPECT_EQ(run_command({"cp", module, bin + "/web-process/"}).status, 0);
  if (const char* key = g_getenv("XAUTHORITY")) {
    EXPECT_EQ(run_command({"cp", key, home.root() + "/xauthority"}).status, 0);
  }
  EXPECT_EQ(run_command({"chown", "-R", std::to_string(kNobody) + ":" + std::to_string(kNobody), home.root()}).status,
            0);
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", bin + "/morv-app"};
}

// Whatever the account's folders, the launcher starts with its pages in the
// sandbox: the engine needs a home that exists and no file on the way to
// the folders it binds, and the address store still reads the user's own.
TEST(AppProcess, StartsWithTheSandboxOnWhateverTheUsersFolders) {
  constexpr const char* kServer = "127.0.0.19";
  struct Case {
    const char* name;
    bool nobody;
    std::map<std::string, std::string> environment;  // "~" stands for the test's home, "$HOME" for the test process's
    bool stored;  // an address is stored where the store looks, and its server must be framed; else the setup card
  };
  const Case cases[] = {
      // The store looks under /nonexistent, finds nothing: the setup card.
      {"empty HOME, as a user whose home is missing", true, {{"HOME", ""}, {"XDG_CONFIG_HOME", "<unset>"}}, false},
      {"empty HOME, as that user, with a configuration folder", true, {{"HOME", ""}}, true},
      // As after "su" without "-": the test's own home is root's alone.
      {"HOME that this user may not enter", true, {{"HOME", "$HOME"}}, true},
      // Nothing can be stored there: the setup card.
      {"configuration folder below a file", false, {{"XDG_CONFIG_HOME", "~/blocker/cfg"}}, false},
      {"runtime folder below a file", false, {{"XDG_RUNTIME_DIR", "~/blocker/run"}}, true},
  };
  for (const auto& c : cases) {
    TestHome home;
    std::ofstream(home.root() + "/blocker") << "x";
    if (c.stored) home.store_address(kServer);
    std::map<std::string, std::string> environment;
    for (const auto& [name, value] : c.environment) {
      if (value.starts_with("~")) {
        environment[name] = home.root() + value.substr(1);
      } else {
        environment[name] = value == "$HOME" ? g_get_home_dir() : value;
      }
    }
    std::vector<std::string> command{MORV_APP_BINARY};
    if (c.nobody) {
      command = as_nobody(home);
      environment["XAUTHORITY"] = home.root() + "/xauthority";
    }
    LoopbackServer server(kServer);
    server.page("/", LoopbackServer::title_page("start"));

    App app(home, environment, command);
    const std::string window = app.wait_window();
    ASSERT_FALSE(window.empty()) << c.name << ": " << app.error_output();
    const pid_t ui = std::stoi(app.pid());
    std::vector<pid_t> web;
    ASSERT_TRUE(run_until([&] { return !(web = descendants_named(ui, "WebKitWebProces")).empty(); })) << c.name;
    for (pid_t pid : web) EXPECT_NE(mount_namespace(pid), mount_namespace(ui)) << c.name << ", process " << pid;
    if (c.stored) {
      EXPECT_TRUE(server.wait_for_request("/")) << c.name;
    } else {
      EXPECT_TRUE(run_until([&] { return setup_button_pixels(window) > 500; })) << c.name;
    }
    EXPECT_EQ(app.close(window), 0) << c.name << ": " << app.error_output();
  }
}

TEST(AppProcess, StartUpFailuresEndWithStatus101AndAMessage) {
  TestHome home;
  const std::string blocker = home.root() + "/not-a-folder";
  std::ofstream(blocker) << "x";
  const std::string sandbox_failure = "the web engine's sandbox cannot start: ";
  const std::string other_home = home.root() + "/other-home";
  g_mkdir(other_home.c_str(), 0700);
  std::ofstream(other_home + "/.config") << "x";
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string message;
    std::vector<std::string> command = {MORV_APP_BINARY};
  };
  const Case cases[] = {
      {"no display", {{"DISPLAY", "<unset>"}, {"WAYLAND_DISPLAY", "<unset>"}}, "running the application failed: "},
      {"site data folder blocked by a file", {{"XDG_DATA_HOME", blocker}}, "Nie udało się utworzyć głównego okna: "},
      // Nor does the home's own ".config" do instead, a file here.
      {"configuration folder below a file, and its fallback a file",
       {{"HOME", other_home}, {"XDG_CONFIG_HOME", blocker + "/cfg"}},
       sandbox_failure + "the folder " + other_home + "/.config is out of reach"},
      // A user namespace of its own in which no mount namespace may be made,
      // as where a kernel or container allows bubblewrap none.
      {"no namespaces for the sandbox",
       {},
       sandbox_failure + "bwrap: ",
       {"unshare", "--user", "--map-root-user", "sh", "-c", "echo 0 > /proc/sys/user/max_mnt_namespaces && exec \"$0\"",
        MORV_APP_BINARY}},
  };
  for (const auto& c : cases) {
    App app(home, c.environment, c.command);
    EXPECT_EQ(app.wait_exit(), 101) << c.name;
    EXPECT_TRUE(app.error_output().starts_with(c.message)) << c.name << ": " << app.error_output();
  }
}

}  // namespace
}  // namespace morv::e2e
