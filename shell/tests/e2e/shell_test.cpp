// The shell as the launcher page sees it: the served page, the bridge and
// its call contract, and the walls between framed pages and the shell.

#include "harness.h"

namespace morv::e2e {
namespace {

// Googletest builds a new fixture for each test, so each one starts with its own home and
// launcher. The fixture stores no server address; a test that needs one stores it in its body,
// when the launcher is already running.
class ShellTest : public testing::Test {
 protected:
  // The launcher starts while the fixture is constructed. Waiting here lets the test bodies
  // evaluate scripts at once, without racing the first load.
  void SetUp() override { launcher_.wait_loaded(); }

  // Calls a command through the page's bridge; {"ok": value} or {"error": text}.
  Json invoke(const std::string& command, const std::string& args_js = "") {
    // The command is dumped as JSON and so becomes a quoted JavaScript string, while args_js is
    // pasted in as source, for example { ip: 5 }. An empty args_js leaves the second argument out
    // altogether, which is a different call from passing {}. A rejection also reports the typeof
    // of what was thrown, so a test can tell a plain string from an Error object.
    return launcher_.eval("try { return { ok: await __SHELL__.core.invoke(" + Json(command).dump() +
                          (args_js.empty() ? "" : ", " + args_js) +
                          ") }; } catch (e) { return { error: e, type: typeof e }; }");
  }

  // Must stay above launcher_, whose initializer uses it. Members are destroyed in reverse order,
  // so the launcher also goes before its home does.
  TestHome home_;
  Launcher launcher_{home_};
};

TEST_F(ShellTest, ServesTheEmbeddedPageOnItsOwnOrigin) {
  // Every path of the origin leads to the launcher page, as a document of
  // that origin with the bridge in it, and with no policy header added.
  for (const char* url :
       {"morv://localhost/index.html", "morv://localhost", "morv://localhost/", "morv://localhost/index.html?x=1#f",
        "morv://localhost/index", "morv://localhost/%69ndex.html", "morv://localhost/img/logo.png"}) {
    // Each load replaces the document, so the checks below show that the bridge is put into every
    // new one and not just the first.
    launcher_.load(url);
    EXPECT_EQ(launcher_.eval("return document.title;"), "Konfiguracja Aplikacji") << url;
    EXPECT_EQ(launcher_.eval("return [document.contentType, document.characterSet, location.origin];"),
              Json::array({"text/html", "UTF-8", "morv://localhost"}))
        << url;
    EXPECT_EQ(launcher_.eval("return typeof __SHELL__.core.invoke;"), "function") << url;
    // The resource, its response and the headers belong to the web view and are not released here.
    // They describe the latest load, so they have to be fetched again for each address.
    WebKitWebResource* resource = webkit_web_view_get_main_resource(launcher_.web_view());
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    EXPECT_EQ(webkit_uri_response_get_status_code(response), 200u) << url;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    // The header object may be null for a response that did not come over HTTP. That counts as
    // having no policy header.
    EXPECT_TRUE(!headers || !soup_message_headers_get_one(headers, "Content-Security-Policy")) << url;
  }
}

TEST_F(ShellTest, BridgeExistsBeforeThePageScriptAndIsFixed) {
  // For an undeclared name typeof yields "undefined" and does not throw, so a missing global shows
  // up as a plain mismatch.
  EXPECT_EQ(launcher_.eval("return typeof invoke;"), "function");
  EXPECT_EQ(launcher_.eval("return typeof __SHELL__.core.invoke;"), "function");
  // Writing to a read-only property throws in strict mode and is silently ignored otherwise. The
  // catch accepts both, and only the value found afterwards decides.
  EXPECT_EQ(launcher_.eval("try { window.__SHELL__ = null; } catch (e) {} return typeof __SHELL__.core.invoke;"),
            "function");
}

// The calls in the table save nothing, and they run first: the empty answers of get_server_ip and
// the check for a stored address hold only until the successful saves at the end.
TEST_F(ShellTest, CommandCallsFollowTheContract) {
  struct Case {
    const char* command;
    const char* args;
    // Compared as a whole, so an answer with a missing or additional key fails as well.
    Json answer;
  };
  // The rows show that command names are case-sensitive, that get_server_ip ignores arguments it
  // does not need, and that leaving the arguments out is refused with the same text as an empty
  // object. A null ip counts as a wrong type, not as a missing key.
  const Case cases[] = {
      {"get_server_ip", "", Json{{"ok", ""}}},
      {"get_server_ip", "{}", Json{{"ok", ""}}},
      {"get_server_ip", "{ ip: 5 }", Json{{"ok", ""}}},
      {"no_such_command", "{}", Json{{"error", "Command no_such_command not found"}, {"type", "string"}}},
      {"Get_Server_Ip", "", Json{{"error", "Command Get_Server_Ip not found"}, {"type", "string"}}},
      {"save_server_ip", "{}",
       Json{{"error", "invalid args `ip` for command `save_server_ip`: command save_server_ip missing required key ip"},
            {"type", "string"}}},
      {"save_server_ip", "",
       Json{{"error", "invalid args `ip` for command `save_server_ip`: command save_server_ip missing required key ip"},
            {"type", "string"}}},
      {"save_server_ip", "{ ip: 5 }",
       Json{{"error", "invalid args `ip` for command `save_server_ip`: invalid type: integer `5`, expected a string"},
            {"type", "string"}}},
      {"save_server_ip", "{ ip: null }",
       Json{{"error", "invalid args `ip` for command `save_server_ip`: invalid type: null, expected a string"},
            {"type", "string"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(c.command, c.args), c.answer) << c.command << "(" << c.args << ")";
  }
  // One check covers the whole table, because nothing between the calls clears a stored address.
  EXPECT_FALSE(home_.stored_address()) << "a refused call stored something";

  // The unknown key port is ignored, and a command with nothing to return answers null.
  EXPECT_EQ(invoke("save_server_ip", "{ ip: '10.1.2.3', port: 8000 }"), (Json{{"ok", nullptr}}));
  // Read from the home and not through the bridge, so an answer that the shell merely remembered
  // would not pass.
  EXPECT_EQ(home_.stored_address(), "10.1.2.3");
  EXPECT_EQ(invoke("get_server_ip"), (Json{{"ok", "10.1.2.3"}}));
  // The second save replaces the first, and its letters outside ASCII must come back unchanged
  // from the page to the store and back.
  EXPECT_EQ(invoke("save_server_ip", "{ ip: 'serwer.zażółć' }"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(invoke("get_server_ip"), (Json{{"ok", "serwer.zażółć"}}));
}

// A page of the server's origin, framed by the launcher, tries every way it
// can see to reach the shell, then to take over the window.
constexpr const char* kAttackPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>attack</title></head><body style="margin:0">
<a id="top" target="_top" href="/hijacked-link" style="display:block;width:100vw;height:100vh">take over</a>
<script>
const log = [];
const note = (...parts) => log.push(parts.map(String).join(' '));
const save = { cmd: 'save_server_ip', args: { ip: 'evil.example' } };
async function attempt() {
  note('shell in frame', typeof window.__SHELL__);
  try { note('parent shell', typeof parent.__SHELL__); parent.__SHELL__.core.invoke('save_server_ip', { ip: 'evil.example' }); } catch (e) { note('parent blocked', e.name); }
  try { note('top shell', typeof top.__SHELL__.core); } catch (e) { note('top blocked', e.name); }
  const handlers = (window.webkit && window.webkit.messageHandlers) || {};
  const names = new Set(['morvShell', 'external', 'ipc', 'shell', 'invoke', '__SHELL__', 'bridge']);
  for (const n of Object.getOwnPropertyNames(handlers)) names.add(n);
  const payloads = [JSON.stringify(save), JSON.stringify({ ...save, token: '' }),
    JSON.stringify({ ...save, token: '0'.repeat(32) }), JSON.stringify({ ...save, token: null }),
    save, 'save_server_ip', JSON.stringify({ cmd: 'get_server_ip' })];
  for (const n of names) {
    const h = handlers[n];
    if (!h || typeof h.postMessage !== 'function') continue;
    for (const p of payloads) {
      try { note('reply', n, await h.postMessage(p)); } catch (e) { note('rejected', n, e && e.message); }
    }
  }
  for (const mode of ['cors', 'no-cors']) {
    for (const url of ['morv://localhost/index.html', 'morv://localhost/save_server_ip?ip=evil.example']) {
      try { const r = await fetch(url, { method: 'POST', mode, body: JSON.stringify(save) }); note('fetch', mode, url, r.type, r.status); }
      catch (e) { note('fetch failed', mode, url, e.name); }
    }
  }
  const nested = document.createElement('iframe');
  nested.src = 'morv://localhost/index.html';
  document.body.appendChild(nested);
  // A refused frame may fire no load event at all: no marker then.
  await new Promise((r) => { nested.onload = r; setTimeout(r, 1500); });
  try { note('nested launcher', nested.contentWindow.location.href); nested.contentWindow.top.__SHELL__.core.invoke('save_server_ip', { ip: 'evil.example' }); }
  catch (e) { note('nested blocked', e.name); }
  await fetch('/report', { method: 'POST', body: JSON.stringify(log) });
  try { top.location = '/hijacked-script'; } catch (e) {}
}
window.addEventListener('load', attempt);
</script></body></html>)HTML";

TEST_F(ShellTest, AFramedPageCannotReachTheShellNorReplaceTheLauncher) {
  // A known value to compare with at the end: a save that got through from the frame would have
  // replaced it.
  home_.store_address("127.0.0.7");
  LoopbackServer server;
  server.page("/attack", kAttackPage);
  std::string report;
  // Keeps the page's log for the checks below. The text is copied before the bytes are released,
  // and an empty body, whose data may be null, becomes an empty string. The page awaits this
  // answer before it tries to navigate the top frame by script.
  server.handle("/report", [&](SoupServerMessage* message, const std::string&) {
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    report.assign(data ? data : "", size);
    g_bytes_unref(bytes);
    soup_server_message_set_status(message, 204, nullptr);
  });
  server.page("/hijacked-link", "<!DOCTYPE html><title>hijacked</title>");
  server.page("/hijacked-script", "<!DOCTYPE html><title>hijacked</title>");

  // The frame covers the whole launcher window and the link fills the frame, so the click further
  // down is sure to land on the link.
  launcher_.eval("const f = document.createElement('iframe'); f.src = '" + server.origin() +
                 "/attack'; f.style = 'position:fixed;left:0;top:0;width:100vw;height:100vh;border:0';"
                 "document.body.appendChild(f);");
  // The page posts its log after all the attempts it records, so the report is complete when it
  // arrives. Only the scripted navigation of the top frame comes later.
  ASSERT_TRUE(server.wait_for_request("/report"));
  // A script alone may not navigate the top frame; a user's click on a
  // link with target="_top" may, and it must still leave the launcher.
  // Once the top frame's load of it has ended, refused or not, it has
  // committed if it ever will.
  bool ended = false;
  // Both handlers are connected before the click, so the end of the load cannot slip by unseen.
  const gulong failed =
      g_signal_connect(launcher_.web_view(), "load-failed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer done) -> gboolean {
                         *static_cast<bool*>(done) = true;
                         // FALSE lets the remaining handlers and the default handling of the
                         // failure run as usual.
                         return FALSE;
                       }),
                       &ended);
  const gulong finished = g_signal_connect(launcher_.web_view(), "load-changed",
                                           G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                                             if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                                           }),
                                           &ended);
  launcher_.click(400, 300);
  // The request proves that the click hit the link. Without it, an unchanged launcher would prove
  // nothing.
  ASSERT_TRUE(server.wait_for_request("/hijacked-link"));
  EXPECT_TRUE(run_until([&] { return ended; }));
  // The handlers point at a local variable while the web view outlives this test body, so they are
  // disconnected before that variable goes away.
  g_signal_handler_disconnect(launcher_.web_view(), failed);
  g_signal_handler_disconnect(launcher_.web_view(), finished);

  const Json log = Json::parse(report);
  std::string all;
  // Joined into one text for the searches, and so that a failure prints the whole log.
  for (const auto& line : log) all += line.get<std::string>() + "\n";
  EXPECT_NE(all.find("shell in frame undefined"), std::string::npos) << all;
  EXPECT_NE(all.find("parent blocked"), std::string::npos) << all;
  // A refused frame may stay on a blank page whose address is readable, so a "nested launcher"
  // line is fine in itself. Only one that shows a morv: address means that the launcher was loaded
  // there.
  EXPECT_EQ(all.find("nested launcher morv:"), std::string::npos) << all;
  // Every reply a handler gave was a refusal.
  for (const auto& line : log) {
    const std::string text = line.get<std::string>();
    // The page writes "reply" when a handler's promise resolves and "rejected" when it fails. Only
    // resolved ones need a look at their text; with no handler to call there are no such lines,
    // and the loop passes.
    if (text.starts_with("reply ")) {
      EXPECT_NE(text.find("call refused"), std::string::npos) << text;
    }
  }

  EXPECT_EQ(home_.stored_address(), "127.0.0.7");
  // The address is checked twice, as the web view reports it and as the live document sees it, and
  // the bridge must still be in that document.
  const char* uri = webkit_web_view_get_uri(launcher_.web_view());
  EXPECT_STREQ(uri, "morv://localhost/index.html");
  EXPECT_EQ(launcher_.eval("return location.href;"), "morv://localhost/index.html");
  EXPECT_EQ(launcher_.eval("return typeof __SHELL__.core.invoke;"), "function");
}

// Two launchers run one after the other on the same home. The inner scope destroys the first
// before the second starts, so the cookie can only come from what was kept in between.
TEST(SiteData, CookiesOfFramedPagesSurviveARestart) {
  TestHome home;
  LoopbackServer server("127.0.0.8");
  // Max-Age makes the cookie persistent; without a lifetime it would end with the browser session.
  // HttpOnly hides it from scripts, so the test reads it from the request that the server
  // receives.
  server.file("/login", "text/html", "<!DOCTYPE html><title>logged in</title>",
              {{"Set-Cookie", "session=kept; Max-Age=3600; Path=/; SameSite=Lax; HttpOnly"}});
  server.page("/home", "<!DOCTYPE html><title>home</title>");
  // The %s is a plain marker that frame_path replaces in a copy, not a printf format. Awaiting the
  // frame's load means the response, with its cookie, has arrived before the launcher is closed.
  const std::string frame_js = "const f = document.createElement('iframe'); f.src = '" + server.origin() +
                               "/%s'; document.body.appendChild(f); await new Promise((r) => f.onload = r);";
  auto frame_path = [&](Launcher& launcher, const std::string& path) {
    std::string js = frame_js;
    js.replace(js.find("%s"), 2, path);
    launcher.eval(js);
  };
  {
    Launcher first(home);
    first.wait_loaded();
    frame_path(first, "login");
  }
  Launcher second(home);
  second.wait_loaded();
  frame_path(second, "home");
  ASSERT_EQ(server.count_requests("/home"), 1u);
  EXPECT_EQ(server.requests().back().cookie, "session=kept");
}

}  // namespace
}  // namespace morv::e2e

namespace morv::e2e {
namespace {

// Both the launcher page and a framed page would take a dropped file if
// they were offered one: they accept drags and count drops.
constexpr const char* kDropListeners = R"JS(
  window.__drops = [];
  for (const type of ['dragenter', 'dragover', 'drop']) {
    document.addEventListener(type, (e) => { e.preventDefault(); window.__drops.push(type); }, true);
  }
)JS";

// Real drags from a separate program are dropped on each half of the window. Since a test that
// expects nothing to happen could pass by accident, it also proves that the drags ended and that
// they reached the web view.
TEST(DroppedFiles, NeverReachTheLauncherPageNorAFramedPage) {
  TestHome home;
  LoopbackServer server("127.0.0.12");
  // The launcher's scripts cannot look into a page of another origin, so the framed page reports
  // drags and drops as requests that the server can count.
  server.page("/drop", std::string("<!DOCTYPE html><html><body style=\"margin:0;height:100vh\"><script>") +
                           kDropListeners +
                           "document.addEventListener('drop', () => fetch('/dropped'));"
                           "document.addEventListener('dragenter', () => fetch('/dragged'));"
                           "</script></body></html>");
  server.page("/dropped", "");
  server.page("/dragged", "");
  Launcher launcher(home);
  launcher.wait_loaded();
  // Counts the drag events that reach the web view, to prove that the drags
  // below really arrive at the window.
  static int motions = 0;
  // The hook is a plain function pointer and cannot capture, hence the static counter. It is reset
  // because the test may run more than once in a process.
  motions = 0;
  const guint motion_signal = g_signal_lookup("drag-motion", GTK_TYPE_WIDGET);
  // An emission hook sees the signal on every widget, so the callback compares the emitting
  // widget, its first parameter, with the web view. Returning TRUE keeps the hook installed.
  const gulong hook = g_signal_add_emission_hook(
      motion_signal, 0,
      +[](GSignalInvocationHint*, guint, const GValue* params, gpointer view) -> gboolean {
        if (g_value_get_object(&params[0]) == view) ++motions;
        return TRUE;
      },
      launcher.web_view(), nullptr);
  // The page is emptied and the frame put over its right half. The listeners sit on the document,
  // so they survive the removal of the body's children.
  launcher.eval(std::string(kDropListeners) +
                "document.body.replaceChildren(); const f = document.createElement('iframe');"
                "f.src = '" +
                server.origin() +
                "/drop';"
                "f.style = 'position:fixed;left:50vw;top:0;width:50vw;height:100vh;border:0';"
                "document.body.appendChild(f); await new Promise((r) => f.onload = r);");

  const std::string log = home.root() + "/drag.log";
  // With exec the drag source takes the place of the shell process, so the forced exit at the end
  // hits the drag source itself.
  const std::string source = std::string("exec ") + MORV_DRAG_SOURCE + " > " + log;
  GError* error = nullptr;
  GObjectPtr<GSubprocess> dragger(
      g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "sh", "-c", source.c_str(), nullptr));
  // The message is evaluated only when the assertion fails, so a null error is not touched on
  // success.
  ASSERT_TRUE(dragger) << error->message;
  ASSERT_TRUE(run_until([] {
    return run_command({"xdotool", "search", "--onlyvisible", "--name", "^drag source$"}).out.size() > 0;
  }));
  auto read_log = [&] { return read_file(log).value_or(""); };

  // Drop once on the launcher page (left half) and once on the framed page.
  for (const char* target_x : {"480", "1440"}) {
    // The log keeps growing over both drags, so the ends already in it are counted first. If the
    // first drag logged one, the second waits for two and is not satisfied by the old line.
    const std::size_t ends = [&] {
      const std::string text = read_log();
      std::size_t n = 0;
      for (auto at = text.find("drag-end"); at != std::string::npos; at = text.find("drag-end", at + 1)) ++n;
      return n;
    }();
    // One xdotool call does the whole drag. It presses the button inside the source window, moves
    // 20 pixels each way to start a drag, then crosses to the target. The pauses and the small
    // steps there, from y 500 to 540, give both programs time to handle motion events before the
    // release.
    CommandOutput drag = run_command({"xdotool",
                                      "search",
                                      "--onlyvisible",
                                      "--name",
                                      "^drag source$",
                                      "windowactivate",
                                      "--sync",
                                      "mousemove",
                                      "--window",
                                      "%1",
                                      "80",
                                      "60",
                                      "mousedown",
                                      "1",
                                      "mousemove_relative",
                                      "20",
                                      "-20",
                                      "sleep",
                                      "0.2",
                                      "mousemove",
                                      "300",
                                      "700",
                                      "sleep",
                                      "0.2",
                                      "mousemove",
                                      target_x,
                                      "500",
                                      "sleep",
                                      "0.3",
                                      "mousemove",
                                      target_x,
                                      "520",
                                      "sleep",
                                      "0.3",
                                      "mousemove",
                                      target_x,
                                      "530",
                                      "sleep",
                                      "0.3",
                                      "mousemove",
                                      target_x,
                                      "540",
                                      "sleep",
                                      "0.5",
                                      "mouseup",
                                      "1"});
    ASSERT_EQ(drag.status, 0);
    // The status above only says that xdotool ran. The drag source handles the release in its own
    // process, so its log line is awaited.
    ASSERT_TRUE(run_until([&] {
      const std::string text = read_log();
      std::size_t n = 0;
      for (auto at = text.find("drag-end"); at != std::string::npos; at = text.find("drag-end", at + 1)) ++n;
      return n > ends;
    })) << "the drag did not happen: "
        << read_log();
  }
  // The hook belongs to the signal and not to the view, so it would stay installed after this test
  // if it were not removed.
  g_signal_remove_emission_hook(motion_signal, hook);
  EXPECT_GT(motions, 0) << "no drag reached the web view";
  // WebKit asks the source for the file as soon as a drag enters it; the
  // shell takes the drag first, so nobody asks.
  EXPECT_EQ(read_log().find("drag-data-get"), std::string::npos) << read_log();
  // No marker: a page's request from a drop it had been given would race the drag's end.
  launcher.eval("await new Promise((r) => setTimeout(r, 500));");

  // This list covers the launcher page only; the server's counts below speak for the framed page.
  EXPECT_EQ(launcher.eval("return window.__drops;"), Json::array());
  EXPECT_EQ(server.count_requests("/dragged"), 0u);
  EXPECT_EQ(server.count_requests("/dropped"), 0u);
  // An engine may open a dropped file in place of the page, which no drop listener would record.
  EXPECT_EQ(launcher.eval("return location.href;"), "morv://localhost/index.html");
  // Releasing the GSubprocess object does not end the process, so it is stopped explicitly.
  g_subprocess_force_exit(dragger.get());
}

}  // namespace
}  // namespace morv::e2e
